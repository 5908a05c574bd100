/** @file
 *  Waiting for md syncs, the "raid" hook events, the newest repair progress file of an array, and the system arrays
 *  /dev/md0 (root) and /dev/md1 (swap).
 *
 *  The waits sleep in poll() on the array's sync_action, which md changes when a sync starts or ends, and read the
 *  array again after each change or every 30 seconds. They have no overall time limit. Their status mask is a set of
 *  RAIDStatus bits of which the array must show one at the end; 0 accepts any status. */
#ifndef ORVA_STORAGE_RAID_WAIT_H
#define ORVA_STORAGE_RAID_WAIT_H

#include <poll.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/platform/hooks.h>
#include <orva/storage/raid.h>

ORVA_BEGIN_DECLS

/** The state of a disk in a system array: a RAIDDiskState, or this value. */
enum RAIDSystemDiskState {
  RAID_SYSTEM_DISK_ABSENT = 0x20, /**< the disk has no member in this array */
};

/** The pair of system arrays; the caller holds it, normally on its stack, zeroed. */
typedef struct RAIDSystem {
  RAIDInfo* pRoot; /**< /dev/md0; set by every successful RAIDSystemGet */
  RAIDInfo* pSwap; /**< /dev/md1, or NULL when that array does not exist */
} RAIDSystem;

/* Polling an md attribute. A record whose fd is -1 is not open. */

/** Opens /sys/block/<md>/md/<attr> for polling and stores the descriptor (event fields cleared). Answers 0 opened; 1
 *  no such attribute (record untouched); -1 for NULL arguments, a path without md name or a failed open. */
int RAIDSysfsPollOpen(const char* szMdPath, const char* szAttr, struct pollfd* pRecord);
/** Waits up to timeoutMs for md to signal a change of the attribute. Answers 0 changed, 1 time-out, negative when poll
 *  fails; -1 for a NULL or not-open record. */
int RAIDSysfsPollDataAvail(struct pollfd* pRecord, int timeoutMs);
/** Reads the attribute's value from its start (at most 511 characters), trimmed, into the buffer, which re-arms the
 *  change notification. Answers the value's length; 0 for a NULL or not-open record, a NULL buffer or a size below
 *  512. */
int RAIDSysfsPollReadAttr(struct pollfd* pRecord, char* szBuffer, size_t cbBuffer);
/** Closes an open record and leaves it not open; NULL and not-open records are left alone. */
void RAIDSysfsPollClose(struct pollfd* pRecord);

/* Waits; each blocks the calling process. */

/** Waits until no sync runs on the array, then checks its status against the mask. A degraded, idle array whose
 *  spare has not started its recovery is looked at seven times before the wait ends. Five failed reads of the array
 *  are tolerated in all. Answers 0, or -1 (NULL path, a sixth failed read, a status outside a non-zero mask). An
 *  array that ends idle and degraded answers 0: callers check its members. */
int RAIDRebuildingWait(const char* szMdPath, int32_t statusMask);
/** Waits until a sync runs on the array. Answers 0 as soon as it does, -1 after five checks without one (up to 30 s
 *  apart) or for a NULL path. */
int RAIDWaitRebuildingStart(const char* szMdPath);
/** Waits for the repair of an array: its sync, and for a RAID Q4 repaired in two passes also the second pass, which
 *  counts as done when it does not start. Both waits use the status mask 3; the third argument is not consulted.
 *  Answers 0, or -1 (NULL info, a failed wait). */
int RAIDRepairWait(const RAIDInfo* info, uint8_t twoStage, int32_t statusMask);
/** RAIDRebuildingWait(path, 3) for each path in list order. Answers 0 (also for an empty list), or -1 at the first
 *  failure; NULL list: 0x0D00, -1. */
int RAIDRebuildingMultiWait(const OLIBCSzList* mdPaths);
/** RAIDRepairWait for every array of the first list that is not normal (one pass), then for those of the second (two
 *  passes). Answers 0, or -1: a NULL list (0x0D00; the second is found NULL only after the first was waited for), an
 *  array that cannot be read, a failed wait. */
int RAIDRepairMultiWait(const OLIBCSzList* oneStagePaths, const OLIBCSzList* twoStagePaths);

/** Writes the path of the array's newest repair progress file, /etc/raid/progress_repair/<md name>_<time>, into the
 *  buffer (cut to its size). Answers 1, or 0 when there is none or the folder cannot be read. */
int RAIDProgressFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/* Hooks of category "raid": only the after action runs, not blocking, with RESULT the operation's result. */

/** Opens the "raid/add" hook. Answers as OLIBPluginSDKInit; -1 for NULL. */
int RAIDPluginAddInit(OLIBPluginHandle* pHandle);
/** Opens the "raid/assemble" hook. Answers as OLIBPluginSDKInit; -1 for NULL. */
int RAIDPluginAssembleInit(OLIBPluginHandle* pHandle);
/** Opens the "raid/stop" hook. Answers as OLIBPluginSDKInit; -1 for NULL. */
int RAIDPluginStopInit(OLIBPluginHandle* pHandle);
/** Sets RAID_PATH, RAID_ID (N of /dev/md<N>) and RAID_UUID of the array. An array whose UUID cannot be read (its
 *  members all unreadable, say) gets an empty RAID_UUID. Answers 0, or -1: the handle is not open, no path, the array
 *  cannot be read, or a set fails (the hook is then switched off). */
int RAIDPluginSetRaidInfoArgs(OLIBPluginHandle handle, const char* szMdPath);
/** The arguments of RAIDPluginSetRaidInfoArgs, then ADD_DEV, the partition being added. Answers 0 or -1 as it. */
int RAIDPluginSetRaidAddDiskArgs(OLIBPluginHandle handle, const char* szMdPath, const char* szPartition);
/** Runs an action with RESULT set to result and the blocking mode. Answers OLIBPluginActionEx's answer, or -1 when
 *  the handle is not open or an argument cannot be set. */
int RAIDPluginAction(int action, OLIBPluginHandle handle, int result, int blocking);

/* The system arrays. Model settings come from /etc.defaults/orvainfo.conf: "no_disk_system" = "yes" (data disks are
 * not in md0), "disk_swap" = "no" (not in md1) or "static" (a disk added to the system joins md1 too),
 * "isolated_disk_system" = "yes" (the system lives on disks whose names contain "sysd"). */

/** Reads both system arrays into the pair (fields cleared first). Answers 0, or -1: NULL (0x0D00); md0 is missing or
 *  cannot be read, or md1 exists and cannot be read (0x8100; both fields NULL). Free it with RAIDSystemFree. */
int RAIDSystemGet(RAIDSystem* pSystem);
/** Frees both records and clears the fields; NULL is allowed. */
void RAIDSystemFree(RAIDSystem* pSystem);
/** Adds the disk's partition 1 to md0 and, with "disk_swap" = "static", its partition 2 to md1. Answers 0 or -1. */
int RAIDSystemAdd(const char* szDisk);
/** The raw states of the disk's members in md0 and md1 (RAIDDiskState, or RAID_SYSTEM_DISK_ABSENT). Answers 1 when the
 *  disk is in either array, 0 in neither, -1 on error (0x0D00 for a NULL argument or a pair without root). */
int RAIDSystemDiskRawStatusGet(const RAIDSystem* pSystem, const char* szDisk, uint32_t* pRootState,
                               uint32_t* pSwapState);
/** As RAIDSystemDiskRawStatusGet with the model's settings applied: errors read as faulty (2), a setting that keeps
 *  data disks out of an array reads as in sync (1), and an isolated system disk in neither array reads root state 2.
 *  Either out pointer may be NULL. */
int RAIDSystemDiskStatusGet(const RAIDSystem* pSystem, const char* szDisk, uint32_t* pRootState, uint32_t* pSwapState);
/** Puts the disk's system partitions back into md0 (unless "no_disk_system") and md1 (when it exists), leaving a
 *  healthy member alone. Answers 0 or -1. */
int RAIDSystemRepair(const RAIDSystem* pSystem, const char* szDisk);

ORVA_END_DECLS

#endif
