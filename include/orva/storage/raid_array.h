/** @file
 *  Making, starting, changing and removing md arrays: creation and assembly, adding, replacing, failing and
 *  removing members, growing an array, stopping and removing arrays for good, deactivating a whole disk, and the size
 *  questions that space operations ask.
 *
 *  Every command is /sbin/mdadm run through the command runner or the platform's pipe, with its command line and
 *  output in the log. Files:
 *  - /tmp/no_sync: a regular file (not a link) owned by root or by the calling user makes new parity arrays skip
 *    their initial resync;
 *  - /tmp/volume.<N>: a regular file (not a link) owned by root or by the calling user, N decimal, caps new arrays
 *    at N GiB per member;
 *  - /etc/raid/bkp_reshape/md<N>_<YYYYmmdd_HHMMSS>: reshape backup files; assembly passes the newest back;
 *  - /etc/raid/progress_repair/md<N>_<YYYYmmdd_HHMMSS>: progress files of the differential repair;
 *  - /run/orvastorage/disks/<disk>/deactivated: the flag of a deactivated disk. */
#ifndef ORVA_STORAGE_RAID_ARRAY_H
#define ORVA_STORAGE_RAID_ARRAY_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>

ORVA_BEGIN_DECLS

/** A superblock version, as mdadm's "-e <major>.<minor>". */
typedef struct RAIDMetaVersion {
  int32_t major;
  int32_t minor;
} RAIDMetaVersion;

/** What RAIDCreate builds; filled by the caller. */
typedef struct RAIDCreateArgs {
  const char* szMdPath;            /**< "/dev/md<N>", required; N chosen by the caller */
  const RAIDMetaVersion* pVersion; /**< NULL means 1.2 */
  uint32_t level;                  /**< one RAIDLevelMask bit */
  int32_t spares;                  /**< how many of the members are hot spares, at least 0 */
  int32_t raidDevices;             /**< active slots, at least 1; slots beyond the members start "missing" */
  uint64_t ullSize;                /**< bytes per member; 0: the smallest member, or the /tmp/volume.<N> cap */
  const OLIBCSzList* pMembers;     /**< partition paths in mdadm's order, required */
  int32_t resync;                  /**< 0: a RAID1 or RAID10 starts without its initial resync */
} RAIDCreateArgs;

/** Layout updates of an assembly. */
enum RAIDAssembleLayout {
  RAID_ASSEMBLE_LAYOUT_NONE = 0,
  RAID_ASSEMBLE_LAYOUT_ORIGINAL = 1,  /**< --update=layout-original */
  RAID_ASSEMBLE_LAYOUT_ALTERNATE = 2, /**< --update=layout-alternate; any other value is none */
};

/** What RAIDAssemble starts; filled by the caller. */
typedef struct RAIDAssembleArgs {
  const char* szMdPath;        /**< required */
  const char* szUUID;          /**< the array UUID, NULL for none */
  int32_t force;               /**< 1: mdadm -f */
  int32_t invalidBackup;       /**< 1: --invalid-backup */
  const OLIBCSzList* pMembers; /**< at least one partition path, required */
  int32_t layout;              /**< a RAIDAssembleLayout */
} RAIDAssembleArgs;

/** The room that callers add to a member's size when they check whether a partition or a disk is large enough. */
enum RAIDReservedSize {
  RAID_RESERVED_SIZE = 0x10000, /**< no unit of its own: callers add it to sectors or to bytes */
};

/* Creation and assembly. */

/** Creates the array with mdadm -C, then refreshes the members' superblock caches, assigns the md id to the new
 *  array's UUID, writes the scrubbing section "md<N>" of a redundant array, sets the read-modify-write flag of a
 *  parity array that resyncs, and applies the tuning policy; those steps only log their failures. The md id is
 *  reserved first; a reservation made by this call is released when creation fails, and an id held by another
 *  array or creator is left alone. When mdadm fails, only an array that this call started is stopped, and only
 *  members whose superblock this call wrote (their array UUID new or changed) are wiped, so an old array stays
 *  assemblable. Answers 0, or -1: bad arguments (missing path or members, spares below 0 or not below the member
 *  count, raid devices below 1 or below the members that are not spares, a level mask that names no single
 *  level), the id cannot be reserved, mdadm failed. */
int RAIDCreate(const RAIDCreateArgs* args);

/** Starts an existing array: mdadm -A [-f] [-u uuid] --run [--backup-file newest] [--update=layout-...] members
 *  [--invalid-backup]. On success the tuning policy is applied and the "raid/assemble" hook runs (its failures only
 *  logged). Answers 0;
 *  mdadm's exit code when it is not 0; -1 for bad arguments, when mdadm cannot be started or was killed. */
int RAIDAssemble(const RAIDAssembleArgs* args);

/** RAIDAssemble of the array of a record that carries its UUID, with its members in record order, no force, no
 *  invalid backup, no layout update. Answers 0 when the array was assembled; -1 ("Failed to assemble %s") on any
 *  failure, or for NULL. */
int RAIDAssembleByInfo(const RAIDInfo* info);

/** 1 when the array's array_state reads "clean", "active" or "active-idle"; 0 for any other state; -1 when the path is
 *  NULL (0x0D00) or the attribute is missing or unreadable. */
int OLIBRaidCheckActive(const char* szMdPath);

/** Writes "1" (enable 1) or "0" to the md attribute auto_remap. 0 when written; -1 for NULL, or when the attribute is
 *  missing (as on stock kernels) or the write fails. */
int RAIDBadSectorRemap(const char* szMdPath, int enable);

/** Wipes one partition's md superblock (mdadm --zero-superblock) and drops its superblock cache file. 0, or -1 when
 *  mdadm fails (the cache file stays) or for NULL. */
int RAIDSBClean(const char* szPartition);

/* Adding and growing. */

/** Adds a partition: mdadm <md> -a <part> for redundant levels, mdadm --grow <md> -a <part> for linear, refused for
 *  RAID0 and other levels. Runs the "raid/add" hook around it. 0, or -1: the array cannot be read, the hook cannot be
 *  opened or given its arguments, a bad level, mdadm failed. */
int RAIDAdd(const char* szMdPath, const char* szPartition);

/** RAIDAdd after checking that the partition holds at least (member bytes + 256 bytes) / 512 sectors. -1 with
 *  0x0600 (array or partition not found), 0x8100 (unreadable, or the add failed) or 0x2900 (too small). */
int RAIDAddRobustCheck(const char* szMdPath, const char* szPartition);

/** Adds count active slots (mdadm --grow -n), with a reshape backup file for parity levels and up to 3 tries, each
 *  failed one followed by a 3 s pause (about 9 s in all before giving up). 0; -1 for bad arguments or an
 *  unreadable array; otherwise the last mdadm exit code. */
int RAIDDevCountChange(const char* szMdPath, int count);

/** Turns a RAID5 into a RAID6: adds the partitions, then reshapes with a backup file. 0; -1 for bad arguments or a
 *  failed add; otherwise mdadm's exit code. */
int RAIDMigrate2RAID6(const RAIDInfo* info, const OLIBCSzList* pPartitions);

/** Grows each member's used size to sizeKiB, or to the largest possible with 0 (mdadm --grow -z). A non-zero size below
 *  the current member size is refused, since mdadm would shrink the array under its data. Answers mdadm's exit code
 *  (0 ok), or -1: NULL, the array cannot be read, a shrink. */
int RAIDExpand(const char* szMdPath, uint64_t sizeKiB);

/** RAIDExpansibleWithOutReplacedDisk without a replaced disk. */
int RAIDExpansible(const RAIDInfo* info, uint64_t* pullNewSizeKiB);

/** Whether the members of a redundant array can give it more than 2048 KiB more per member: the smallest member
 *  (not on the replaced disk), capped by /tmp/volume.<N>. 1 with the new member size in KiB; 0 when not, or for
 *  RAID0 and linear; -1 for NULL or a disk name that cannot be stripped. */
int RAIDExpansibleWithOutReplacedDisk(const RAIDInfo* info, uint64_t* pullNewSizeKiB, const char* szReplacedDisk);

/** 1 when the array can grow, with the array size it would reach in bytes; 0 with its current size; -1 for NULL. */
int RAIDSizeUnallocGet(const RAIDInfo* info, uint64_t* pullBytes);

/** The test size cap: 1 with N GiB in KiB when /tmp/volume.<N> exists (the first in name order of the files that
 *  count, see the file comment); 0 with 0 when none, or for NULL. */
int RAIDSizeLimitGet(uint64_t* pullCapKiB);

/** The room callers add to a member size: RAID_RESERVED_SIZE, whatever the record. */
uint64_t RAIDReservedSizeGet(const RAIDInfo* info);

/* Replacing and repairing. */

/** Hot replacement: adds the new partition, then mdadm --replace <old> --with <new>; a failed replace takes the new
 *  partition out again. The "raid/add" hook runs around it. 0, or -1 (0x0D00 for NULL). */
int RAIDDiskReplace(const char* szMdPath, const char* szOldPartition, const char* szNewPartition);

/** The appliance mdadm's differential repair (--orva-repair) with a new progress file; fails where mdadm lacks it.
 *  0 or -1. */
int RAIDDiffRAIDRepair(const char* szMdPath, const char* szAge, const char* szByPartition);

/** The appliance mdadm's differential replace (--orva-replace) with a new progress file; 0 or -1. */
int RAIDDiffRAIDReplace(const char* szMdPath, const char* szAge, const char* szByPartition,
                        const char* szReplacedPartition, const char* szFirst);

/** Puts a partition back into an array: nothing when a member on its disk is in sync, rebuilding or a spare; a
 *  faulty member there is removed first; then RAIDAddRobustCheck. 0 or -1. */
int RAIDRepair(const RAIDInfo* info, const char* szPartition);

/** Names a new repair progress file "/etc/raid/progress_repair/<md name>_<YYYYmmdd_HHMMSS>" and makes its folder.
 *  0, or -1 for NULL, a name that does not fit, or a folder that cannot be made. */
int PrepareProgressPath(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/* Failing, removing and stopping. */

/** Takes a member out: with failFirst, mdadm -f and a wait of up to 5 s for the kernel to let it go; then mdadm
 *  --remove, and its superblock cache file is dropped. 0; -1; -2 when the fail step failed (or NULL with failFirst).
 *  Ask RAIDDiskIsDeactivationSafe first: on the last needed member mdadm -f fails, yet the array turns "broken". */
int RAIDRemoveDisk(const char* szMdPath, const char* szPartition, int failFirst);

/** Marks a partition faulty only when the array is normal and the partition an in-sync or rebuilding member carrying
 *  this array's superblock. 0 or -1. */
int ORVAStgCoreRAIDSetPartFail(const char* szMdPath, const char* szPartition);

/** Stops the array (mdadm -S) inside the "raid/stop" hook. 0, or -1: mdadm failed, or the hook cannot be opened or
 *  given its arguments (the array is then not stopped). */
int RAIDStop(const char* szMdPath);

/** RAIDRemoveUsingHash(info, 1, NULL). */
int RAIDRemove(const RAIDInfo* info);

/** Removes an array for good: stops it (with stopFirst: up to 3 tries, a 1 s pause after each failed one), wipes
 *  every partition whose superblock carries its UUID (a failed wipe is ignored, so that a space with a dying disk
 *  stays deletable), releases its md id and drops its scrubbing section (not for /dev/md0 and /dev/md1). The hash
 *  from partition to UUID may be NULL. 0, or -1 for NULL or when the array cannot be stopped. */
int RAIDRemoveUsingHash(const RAIDInfo* info, int stopFirst, const OLIBCSzHash* pUUIDHash);

/** Removes several arrays at once: stops each, then one child per array wipes it. Waits for every child started.
 *  0, or -1 for NULL, a failed fork, or a child that failed or was killed. */
int RAIDRemoveMultiple(const OLIBCSzList* pMdPaths);

/** Takes the disk's members out of /dev/md0 and /dev/md1, refusing to take the last active one. 0 or -1 (0x0D00 for
 *  NULL). */
int ORVAStgRaidRemoveDiskFromSystem(const char* szDisk);

/* Whole-disk deactivation. */

/** 1 when the disk has members in at least one array of the list and every such array can lose its member on the
 *  disk; 0 otherwise, also for NULL. The last array found with a member on the disk goes to *ppInfo when given (the
 *  list keeps owning it). */
int RAIDDiskIsDeactivationSafe(RAIDList* pList, const char* szDisk, RAIDInfo** ppInfo);

/** Fails and removes the disk's members in every array of the list, makes /run/orvastorage/disks/<disk>/ and touches
 *  its deactivated flag, and writes event 0x116000FB with the serial number. Makes no safety check: ask
 *  RAIDDiskIsDeactivationSafe first. 0, or -1: the disk is not "/dev/<name>" with a name free of "/" and not "."
 *  or "..", a fail step failed, the flag or the serial number cannot be had. */
int RAIDDiskDeactivate(RAIDList* pList, const char* szDisk);

/** 1 when the disk's deactivated flag exists, else 0 (also for a disk that is not "/dev/<name>" as above). */
int RAIDDiskIsDeactivatedFlagTouched(const char* szDisk);

/** 1 when the disk is a block device, its flag exists, and it is neither a member of a space nor in the system
 *  arrays' way (disk status bits 1 and 4 clear); 0 otherwise. */
int RAIDDiskIsDeactivated(const char* szDisk);

/** 1 with the md number when partition 3 or 5 of the disk carries an array member, or, on a disk without the system's
 *  partition layouts, the whole disk carries a member of an array numbered 101 or above; 0 otherwise; -1 for NULL. */
int RAIDDiskIsUsedByRAID(const char* szDisk, int* pMdNumber);

/* Fast rebuild and hints. */

/** Writes "1" (enable exactly 1) or "0" to md_mod's enable_fast_rebuild. 0, or -1 when the parameter is missing (as on
 *  stock kernels) or the write fails. */
int RAIDEnableFastRebuild(int enable);

/** The array's hints_limit as a decimal number (text that is no number reads as 0); -1 for NULL (0x0D00) or a missing
 *  or unreadable attribute. Above 0: the array takes unused-block hints. */
int RAIDFastRepairHintLimitGet(const char* szMdPath);

ORVA_END_DECLS

#endif
