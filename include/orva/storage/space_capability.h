/** @file
 *  Whether a space can run a task now and how many disks it takes; data-scrubbing and write-cache checks; the size
 *  still allocatable under high availability. Nothing here changes state. */
#ifndef ORVA_STORAGE_SPACE_CAPABILITY_H
#define ORVA_STORAGE_SPACE_CAPABILITY_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct RAIDInfo;

/** SpaceDiskLimit.maxDisks when any number of disks may be added. */
#define SPACE_DISK_COUNT_UNLIMITED 9999

/** How many disks a task takes and how large they must be. The capability checks fill it, the member-count limits of
 *  a level fill it, and the disk-list check reads it: one record passed from one to the next. */
typedef struct SpaceDiskLimit {
  /** the most disks that may be added; SPACE_DISK_COUNT_UNLIMITED, or -1 from the level limits: no limit */
  int32_t maxDisks;
  int32_t minDisks; /**< the fewest disks that must be added; negative: none */
  uint64_t ullSize; /**< bytes each new disk must offer (an array's member size); 0: no minimum */
} SpaceDiskLimit;

/** 1 when the array can run the task now, else 0. Past the first checks (NULL array, a member in error) the optional
 *  limit is written also when the answer is 0: counts as the task allows, and the array's member size. */
int ORVASpaceIsRAIDCanDo(SpaceTaskType task, const struct RAIDInfo* pRaid, SpaceDiskLimit* pLimit);

/** 1 when the space can run the task now, 0 when not, -1 for a NULL space ("Bad parameters for task: %d"). The
 *  optional limit gets the disk counts; where the answer comes from one of the space's arrays, that array's answer
 *  (with its member size) is handed through. Only JVX spaces answer deletion (task 3) with yes. */
int ORVASpaceCanDo(SpaceTaskType task, const SpaceInfo* pSpace, SpaceDiskLimit* pLimit);

/** What ORVASpaceCanDoDataScrubbing answers. */
typedef struct SpaceScrubbingAnswer {
  char szPath[128];  /**< the space path */
  uint8_t supported; /**< 1 when the space can be scrubbed at all */
  uint8_t canRun;    /**< 1 when a scrubbing may start (or runs) now */
  char szReason[12]; /**< "not_support", "abnormal" or "busy"; written only when canRun is 0 */
} SpaceScrubbingAnswer;

/** 1 when the space can be scrubbed: an array of RAID5, RAID6 or RAID Q4, a volume space holding btrfs, or a
 *  btrfs volume among the logical volumes of its volume group; 0 otherwise and for NULL ("Scrubbing:Bad Parameter"). */
int ORVASpaceSupportDataScrubbing(const SpaceInfo* pSpace);

/** Whether data scrubbing can run on the space now. Answers 0 with the answer filled, or -1 (NULL arguments
 *  "Scrubbing:Bad Parameter"; "Scrubbing:Failed to get status of space %s"). A space already scrubbing is runnable. */
int ORVASpaceCanDoDataScrubbing(const SpaceInfo* pSpace, SpaceScrubbingAnswer* pAnswer);

/** 1 when a write cache may be enabled on the space, else 0; -1 for NULL ("Bad parameters"). On models with the key
 *  "support_write_cache" the answer is 0 when the flash-cache library cannot be loaded, or when the space's cache
 *  configuration (by its reference path) is in write-back mode while its cache space is missing. */
int ORVASpaceCanEnable(const SpaceInfo* pSpace);

/** Under high availability with a space size limit: the bytes still allocatable (the limit less the sizes of all
 *  volumes and LUNs, 0 when they exceed it) into *pullBytes, answer 1. Otherwise 0, and *pullBytes is untouched. -1
 *  on error (NULL: "Bad parameters", 0x0D00; "Failed to get total pool size"). */
int ORVASpaceAllocatableSizeGet(uint64_t* pullBytes);

ORVA_END_DECLS

#endif
