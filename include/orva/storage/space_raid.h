/** @file
 *  Services on the arrays of a space: adding partitions with the space block kept in step, the per-pool stripe-cache
 *  size of raid_setting.conf ("StripeCacheSize", keyed by the pool's reuse id), the model's RAID-group split unit and
 *  a manual md repair pass. */
#ifndef ORVA_STORAGE_SPACE_RAID_H
#define ORVA_STORAGE_SPACE_RAID_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** Bounds of a stored stripe-cache size; 0 means no setting. */
enum SpaceStripeCacheBound { SPACE_STRIPE_CACHE_MIN = 17, SPACE_STRIPE_CACHE_MAX = 32768 };

/** Adds the partitions to one of the space's arrays and rewrites the space block with their disks. Answers 0, or
 *  -1. */
int ORVASpaceRAIDAddDisk(const SpaceInfo* pSpace, const char* szMdPath, const OLIBCSzList* pslParts);

/** The pool's stored stripe-cache size (kept within the bounds), or 0 when none applies. Storing a size does not
 *  apply it: the caller runs ORVARAIDStripeCacheTune. */
int ORVASpaceRAIDStripeCacheSizeGetFromConfig(const SpaceInfo* pSpace);
/** Stores a size (0, or within the bounds) for a pool with a parity array. Answers 0, or -1. */
int ORVASpaceRAIDStripeCacheSizeSetToConfig(const SpaceInfo* pSpace, int size);
/** Removes the pool's setting; the caller does so before deleting the pool. Answers 0, or -1. */
int ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(const SpaceInfo* pSpace);

/** The model's RAID-group split unit (12 when the model does not say). */
int ORVASpaceRAIDGroupSplitUnit(void);

/** Starts an md repair pass on every array of the space and switches read-modify-write on for them. Answers 0; -1
 *  for a NULL space. */
int ORVASpaceRebuildTrigger(const SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
