/** @file
 *  Conversion of a hybrid (JVX) volume space into a storage pool that keeps the volume as a pool logical volume,
 *  optionally growing by new disks at the same time. */
#ifndef ORVA_STORAGE_SPACE_CONVERT_H
#define ORVA_STORAGE_SPACE_CONVERT_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>

ORVA_BEGIN_DECLS

/** Told the new volume-group path, the space's UUID and the volume group's UUID once the renaming is done. */
typedef void (*JVXPoolRenameFn)(const char* szNewVgPath, const char* szSpaceUuid, const char* szVgUuid);
/** Told the space after the volume pause; a negative answer is only logged. */
typedef int (*JVXPoolPostPauseFn)(SpaceInfo* pSpace);

/** The request of a conversion. */
typedef struct JVXPoolConvertInput {
  SpaceInfo* pSpace;               /**< the hybrid volume space; required */
  OLIBCSzList* pslDisks;           /**< disks to add while converting; required, may be empty */
  AddDiskProgressFn pfnProgress;   /**< required; handed to the expansion */
  JVXPoolRenameFn pfnRename;       /**< optional */
  JVXPoolPostPauseFn pfnPostPause; /**< optional */
} JVXPoolConvertInput;

/** Turns a hybrid volume space into a pool: the volume's "lv" and the volume group get pool names (with the volume
 *  paused), the ids, space blocks, pool metadata and scrubbing section follow, the pool grows by the disks, and the
 *  space meta and SSD-cache record move to the pool volume. Answers 0, or -1. */
int ORVAStgCoreSpaceConvertJVXVolumeToPool(const JVXPoolConvertInput* pInput);

ORVA_END_DECLS

#endif
