/** @file
 *  Preparing disks for a space: planning the data partitions, making them, the system partitions of data disks and
 *  their place in the system arrays, and small checks of disk lists. */
#ifndef ORVA_STORAGE_SPACE_DISK_INIT_H
#define ORVA_STORAGE_SPACE_DISK_INIT_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

struct RAIDInfo;

/** The request of the data-partition planner. */
typedef struct SpaceDataPartitionPlanIn {
  uint32_t redundancy;              /**< hybrid layout of a new space: disks that may fail, 0, 1 or 2 */
  uint32_t devType;                 /**< SpaceDeviceType of the space; decides the layout */
  const char* szExcludeDisk;        /**< a member disk left out of the member rows (the disk being replaced), or NULL */
  OLIBCSzList* pslDisks;            /**< the new disks; must not be empty */
  const SpaceInfo* pSpace;          /**< the space the disks join, or NULL for a new space */
  const struct RAIDInfo* pRAIDInfo; /**< an array whose members the new partitions must be able to replace, or NULL */
  uint32_t layoutVersion;           /**< partition-layout version of the disks, 1 to 8 */
  uint32_t blUseRemaining;          /**< non-zero: no size balancing, each partition takes what its disk offers */
} SpaceDataPartitionPlanIn;

/** Plan modes. */
enum SpaceDataPartitionMode {
  SPACE_PARTITION_PRIMARY = 1, /**< one primary data partition (number 3) per disk */
  SPACE_PARTITION_HYBRID = 2,  /**< tiers of logical partitions (numbers 5 and up) */
  SPACE_PARTITION_NONE = 3,    /**< nothing to make */
};

/** Where one array of an existing space lies on its members, in sectors. */
typedef struct SpaceDataPartitionLayout {
  int32_t partNo;    /**< the array's partition number on its members: 3, or 5 and up */
  uint64_t ullStart; /**< first sector */
  uint64_t ullEnd;   /**< last sector: start + size - 1 */
  uint64_t ullSize;  /**< sectors */
} SpaceDataPartitionLayout;

/** Plans the data partitions of new disks into a new list (free it with ORVASpacePartitionListFree) and its mode.
 *  Every planned size lies within its disk's room. A hybrid plan in which no tier fits (fewer disks with room than
 *  its redundancy needs) is empty: 0 with a NULL list. Answers 0, or -1 (a partition that would have no positive size
 *  fails the plan; nothing is handed out). */
int ORVASpaceDiskDataPartitionPlan(const SpaceDataPartitionPlanIn* pInput, SpacePartitionList** ppList, int* pMode);
/** The plan mode of a device type: hybrid for type 1, primary for every other. Answers 0; NULL: -1. */
int ORVASpaceDiskDataPartitionTypeGet(uint32_t devType, int* pMode);
/** Where each array of a space lies (entry 0 partition 3, entry n - 5 partition n) into a new array that the caller
 *  frees with ORVASpaceDiskDataPartitionLayoutFree. Each entry belongs to exactly one array: two arrays on one
 *  partition number fail. Answers the number of entries, or -1. */
int ORVASpaceDiskDataPartitionLayoutGet(const SpaceInfo* pSpace, SpaceDataPartitionLayout** ppLayout);
/** Frees what ORVASpaceDiskDataPartitionLayoutGet handed out; NULL is nothing to do. */
void ORVASpaceDiskDataPartitionLayoutFree(SpaceDataPartitionLayout* pLayout);
ORVA_FREED_BY(SpaceDataPartitionLayout, ORVASpaceDiskDataPartitionLayoutFree)

/** Makes the data partitions of a plan, one worker per disk, partition number by number from 0 to 14. Mode 3 does
 *  nothing. Answers 0, or -1 (a number outside 0 to 14 anywhere in the plan: 0x0D00, before any disk is touched; no
 *  memory for the table of jobs: 0x0100). */
int ORVASpaceDiskDataPartitionCreate(int mode, const SpacePartitionList* pList);
/** Deletes the data partitions (3 to 128) of a node's disks. Answers 0, or -1. */
int ORVASpaceDiskDataPartitionClean(const SpacePartitionList* pNode);
/** Prepares new disks for a space: plans (setting the request's layout version), makes their system partitions,
 *  cleans and makes their data partitions, and hands back the partition names and the plan (each optional; device
 *  types 2 and 6 get one merged node). Only the request's new disks are cleaned. A plan with nothing to make fails
 *  before any disk is touched. Answers 0, or -1. */
int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList** ppNames, SpacePartitionList** ppList);

/** Checks a disk list against a RAID level's limits: the disks whose size can be read and is at least the minimum
 *  size count. Answers 0 when the list fits, else -1. */
int ORVASpaceDiskLimitCheck(const OLIBCSzList* pslDisks, const SpaceDiskLimit* pLimit);
/** A disk's status in the system arrays, from the given pair or one read for the call. Answers what
 *  RAIDSystemDiskStatusGet answers, or -1. */
int ORVASpaceDiskCheckSystemStatus(const char* szDisk, const RAIDSystem* pSystem, uint32_t* pRootState,
                                   uint32_t* pSwapState);
/** The number of disks a space spans: a hybrid space its largest array's member count, a single-disk space 1, any
 *  other the sum over its arrays. Answers it, or -1 for NULL. */
int ORVASpaceDiskTotalCountGet(const SpaceInfo* pSpace);

/** 1 when new disks must join the system arrays: a RAID model that is not dual-head and does not adjust its system
 *  arrays itself; else 0.
 *
 *  Whatever reads /dev/md0 and /dev/md1 to change them (the join, the add and the repair below) holds one lock
 *  between processes, a flock on /run/space/lock/system_raid.lock, from that read to its last change, waiting up to
 *  300 seconds for it; making system partitions does not take it. */
int IsModelNeedDiskJoinSystem(void);
/** Makes the system partitions of the disks that need them, then joins them to the system arrays. Answers 0, or -1
 *  (a NULL list or a version below 1: 0x0D00). */
int ORVASpaceDiskSysPartitionCreateAndJoin(const OLIBCSzList* pslDisks, int layoutVersion);
/** Grows the system arrays to the model's system-disk count and, where the model asks for it, adds the disks'
 *  system partitions, all under the lock of the system arrays. Answers 0, or -1 (a NULL list: 0x0D00). */
int ORVASpaceDiskSysPartitionJoin(const OLIBCSzList* pslDisks);
/** Makes the system partitions of the listed disks: on a RAID model those in neither system array (clearing an old
 *  md superblock from partition 1), elsewhere all but the system disk. Answers 0, or -1 (a NULL list: 0x0D00). */
int SpaceSysDiskPartitionCreateByList(const OLIBCSzList* pslDisks, int layoutVersion);
/** SpaceSysDiskPartitionCreateByList for one disk. 0 or -1. */
int SpaceSysDiskPartitionCreateByPath(const char* szDiskPath, int layoutVersion);
/** Adds the system partitions of the listed disks to md0 and md1 where they are missing or failed, under the lock of
 *  the system arrays; the first disk that cannot be added ends the list. A disk is skipped when its path does not
 *  parse or, except on a dual-head model, when it is not on the disks that carry the system (the internal disks, or
 *  the isolated system disks with "isolated_disk_system"). Answers the number of disks skipped, or -1 (a NULL list:
 *  0x0D00; a model without RAID: 0xD900). */
int SpaceSysDiskAddByList(const OLIBCSzList* pslDisks);
/** SpaceSysDiskAddByList for one disk. */
int SpaceSysDiskAddByPath(const char* szDiskPath);
/** Puts back into the system arrays the system partitions of every disk that carries the system and needs it, under
 *  the lock of the system arrays; a disk whose status cannot be read is passed over. Answers 0, or -1 (a dual-head
 *  model: 0xD900). */
int ORVAStgCoreSpaceSystemRaidRepair(void);
/** Not supported on this system: -1. */
int ORVASpaceDiskSysPartitionSelectAndCreate(void);
/** Not supported on this system: -1. */
int ORVASysRaidAdjust(void);

ORVA_END_DECLS

#endif
