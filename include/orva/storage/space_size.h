/** @file
 *  Size limits and estimates of spaces. */
#ifndef ORVA_STORAGE_SPACE_SIZE_H
#define ORVA_STORAGE_SPACE_SIZE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

/** The request of a size estimate; it is only read, but for the device type written into the space record. */
typedef struct SizeEstimateInput {
  char szSpacePath[128];              /**< an existing space, looked up when no record is given; empty: none */
  char szReplacedDisk[64];            /**< task 5: the member disk being replaced */
  int redundancy;                     /**< creation: disks that may fail, 0, 1 or 2 */
  int task;                           /**< the SpaceTaskType to estimate */
  int devType;                        /**< 0: the space's own; else a SpaceDeviceType written into the space record */
  int raidLevel;                      /**< creation: the RAIDLevelMask to create */
  OLIBCSzList* pslDisks;              /**< the new disks */
  SpaceInfo* pSpace;                  /**< the space, or NULL to look it up by path */
  SpaceMultiDiskGroupIn* pDiskGroups; /**< the disk groups of a space of device type 6 */
} SizeEstimateInput;

/** Change flags of an estimate. */
enum SizeEstimateFlag {
  SIZE_ESTIMATE_GROWS = 1,          /**< the usable size grows, or is computed from new members */
  SIZE_ESTIMATE_RAID1_TO_RAID5 = 2, /**< the plan changes a RAID1 to RAID5 */
  SIZE_ESTIMATE_REPLACES_DISK = 4,  /**< a member disk is replaced */
};

/** The usable size in bytes that a task would give a space (or a space not made yet), planned as the operation
 *  plans it without touching a disk, and its change flags (optional; written on every answer after the lookup).
 *  Answers 0, or -1 with the size unwritten: also for a task on a space without one, an array or plan that cannot be
 *  had, and a level or redundancy whose parity is unknown. */
int ORVASpaceSizeEstimate(SizeEstimateInput* pInput, uint64_t* pullSize, uint32_t* pFlags);

/** The usable size in bytes of an SSD cache of the whole SSDs at a level; SSDs that cannot be read are left out,
 *  and a level whose parity is unknown gives 0. Answers 0; -1 only for a NULL output. */
int ORVASpaceCacheSizeEstimate(const OLIBCSzList* pslSSDs, RAIDLevelMask level, uint64_t* pullSize);

/** 1 when the size that the HA setting allows is used up, else 0. */
int ORVASpaceIsSpaceSizeFull(void);

/** The largest space size allowed, in bytes: 0 (no limit) unless the HA service runs. */
uint64_t ORVASpaceSizeLimitGet(void);

ORVA_END_DECLS

#endif
