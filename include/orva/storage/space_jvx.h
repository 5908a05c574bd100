/** @file
 *  The hybrid RAID (JVX): disks join it only through ORVASpaceJVXAddDisk, which partitions them like the members,
 *  plans the RAID steps (space_action.h) and runs them; and the small queries that the capability checks ask. */
#ifndef ORVA_STORAGE_SPACE_JVX_H
#define ORVA_STORAGE_SPACE_JVX_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

/** Modes of ORVASpaceJVXAddDisk; any other value is taken as SPACE_JVX_ADD_EXPAND. */
enum SpaceJVXAddMode {
  SPACE_JVX_ADD_EXPAND = 1,   /**< expansion and repair: task 6 */
  SPACE_JVX_ADD_TWO_DISK = 2, /**< one-disk to two-disk protection: task 27 */
  SPACE_JVX_ADD_REPLACE = 3,  /**< disk replacement: task 5; the input must name the replaced disk */
};

/** Partitions the input's new disks like the members of a hybrid space, plans the RAID steps and runs them. Blocks
 *  until the rebuilds end. Answers 0, or -1. */
int ORVASpaceJVXAddDisk(const AddDiskInput* pInput, int mode);

/** Runs a plan of RAID steps on a hybrid space, kind by kind in a fixed order of passes, reporting progress, waiting
 *  for the rebuilds (a failed wait fails the run) and checking the members afterwards; a failure reverts every
 *  hot-replacement step. A RAID1 that becomes a RAID5 keeps its in-sync members, with its volumes paused when its
 *  member size is not 64 KiB aligned. The groups are not used. An empty plan is refused. Answers 0, or -1. */
int ORVASpaceJVXAddPartition(const AddDiskInput* pInput, SpacePartitionList* pGroups, RAIDAction* pActions);

/** The member disks an array of a level and designed count can lose: RAID6 2, RAID5 1, RAID1 1 with two or more
 *  designed members and 0 otherwise; any other level -1. */
int ORVASpaceJVXDiskProtectGetByRaidLevel(RAIDLevelMask level, int designedCount);
/** The same for the first array of a space; -1 for a NULL space or one without arrays. */
int ORVASpaceJVXDiskProtectGet(const SpaceInfo* pSpace);

/** Groups the partitions (numbered 5 and above) of a top-level hybrid space's member disks and of the extra disks
 *  that are no member of the array of their number yet and have its reference partition's start and size, one group
 *  per partition number in increasing order, into *ppOut; numbers 15 and above carry no tier and are skipped. Other
 *  spaces answer 0 and leave *ppOut alone. Answers 0, or -1. */
int ORVASpaceJVXUnusedPartitionGet(const SpaceInfo* pSpace, const OLIBCSzList* pslExtraDisks,
                                   const OLIBCSzList* pslPartitions, SpacePartitionList** ppOut);

/** 1 when a JVX space that reports healthy has failing disks that still carry normal members, else 0. The optional
 *  count receives the number of such disks. */
int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo* pSpace, int* pFailedDisks);

/** The fewest disks that moving a JVX space to two-disk redundancy needs; 0 for a space without arrays. */
int ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(const SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
