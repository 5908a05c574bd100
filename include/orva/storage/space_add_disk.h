/** @file
 *  Shared internals of the operations that add disks to a space. */
#ifndef ORVA_STORAGE_SPACE_ADD_DISK_H
#define ORVA_STORAGE_SPACE_ADD_DISK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

struct SpaceMeta;
struct RAIDInfo;

/** The request of every operation that adds disks to a space (expansion, repair, migration, disk replacement). The
 *  operations work on a copy and never write the caller's record. */
typedef struct AddDiskInput {
  SpaceInfo* pSpace;                  /**< required */
  struct RAIDInfo* pTargetRAID;       /**< the array to grow or migrate, or NULL */
  OLIBCSzList* pslDisks;              /**< the new disks */
  const char* szReplacedDisk;         /**< the disk (or one of its partitions) to retire, or NULL */
  uint64_t ullNewSizeMB;              /**< the new size of a pool's logical volume */
  SpaceMultiDiskGroupIn* pDiskGroups; /**< the disk groups of a request on device type 2 or 6 */
  AddDiskProgressFn pfnProgress;      /**< may be NULL */
  uint32_t reserved;                  /**< copied along, read by nobody */
  uint32_t blNoGrow;                  /**< non-zero: only repair and replace steps */
  uint32_t blFastRepair;              /**< 1: a repair of missing slots asks md for a requested resync */
} AddDiskInput;

/** Appends partitions to *ppOut (a list made when NULL) after the entries it holds, which stay ahead of them. Among
 *  themselves the one on the disk with the least remaining life comes first: each new least goes to the head of the
 *  appended partitions, the others keep their order (a figure that cannot be read counts as almost unworn). Answers
 *  0, or -1 for NULL arguments. */
int ReorderDevListByLife(const OLIBCSzList* pslPartitions, OLIBCSzList** ppOut);

/** Takes a new pool reuse id ("reuse_<N>") from the resource registry into the buffer. Answers 0, or -1. */
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer);

/** Stores the descriptions and reuse id of a space where they live (its space block, or its pool's metadata for a
 *  pool's logical volume) and in the space meta registry; with no entry, removes them. Answers 0, or -1. */
int SpaceMetaSetEx(const SpaceInfo* pSpace, const struct SpaceMeta* pMeta);

ORVA_END_DECLS

#endif
