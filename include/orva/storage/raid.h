/** @file
 *  md arrays as the system reads them: the records of an array, of its members and of a list of arrays, the bit sets
 *  that classify them, and the readers that fill them from the kernel and from md sysfs. Records are read live on
 *  every call; nothing is kept between calls. */
#ifndef ORVA_STORAGE_RAID_H
#define ORVA_STORAGE_RAID_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** RAID levels, one bit each; used in every record, argument and filter of the RAID layer. */
typedef enum RAIDLevelMask {
  RAID_LEVEL_NONE = 0,
  RAID_LEVEL_RAID0 = 0x01,      /**< kernel level 0, mdadm "raid0" */
  RAID_LEVEL_RAID1 = 0x02,      /**< kernel level 1, "raid1" */
  RAID_LEVEL_RAID5 = 0x04,      /**< kernel level 5, "raid5" */
  RAID_LEVEL_RAID6 = 0x08,      /**< kernel level 6, "raid6" */
  RAID_LEVEL_RAID10 = 0x10,     /**< kernel level 10, "raid10" */
  RAID_LEVEL_LINEAR = 0x20,     /**< kernel level -1, "linear" */
  RAID_LEVEL_RAIDQ4 = 0x40,     /**< kernel level 45, "raidQ4" */
  RAID_LEVELS_PARITY = 0x4C,    /**< RAID5, RAID6, RAID Q4 */
  RAID_LEVELS_REDUNDANT = 0x5E, /**< RAID1, RAID5, RAID6, RAID10, RAID Q4 */
} RAIDLevelMask;

/** The state of a member, one bit. */
typedef enum RAIDDiskState {
  RAID_DISK_IN_SYNC = 0x01,
  RAID_DISK_FAULTY = 0x02,
  RAID_DISK_ERROR = 0x04,
  RAID_DISK_REBUILDING = 0x08, /**< a spare that already holds a slot */
  RAID_DISK_HOT_SPARE = 0x10,  /**< a spare whose slot is "none" */
} RAIDDiskState;

/** The md sync_action word, one bit. */
typedef enum RAIDSyncState {
  RAID_SYNC_IDLE = 0x01,
  RAID_SYNC_FROZEN = 0x02,
  RAID_SYNC_RESHAPE = 0x04,
  RAID_SYNC_RESYNC = 0x08,
  RAID_SYNC_CHECK = 0x10,
  RAID_SYNC_REPAIR = 0x20,
  RAID_SYNC_RECOVER = 0x40,
} RAIDSyncState;

/** The status of an array (RAIDInfo.status); a status mask of the waits combines them. */
enum RAIDStatus {
  RAID_STATUS_NORMAL = 1,
  RAID_STATUS_DEGRADED = 2,
  RAID_STATUS_CRASHED = 4,
};

/** RAIDRebuildStatus.state. */
enum RAIDRebuildState {
  RAID_REBUILD_IDLE = 0,    /**< no sync runs */
  RAID_REBUILD_RUNNING = 1, /**< a sync runs and its position is known */
  RAID_REBUILD_STARTED = 2, /**< a sync runs, its position still 0 */
};

/** The progress of an array's sync. */
typedef struct RAIDRebuildStatus {
  uint32_t state;          /**< a RAIDRebuildState */
  uint64_t ullDone;        /**< sectors already synchronised */
  uint64_t ullTotal;       /**< sectors to synchronise */
  uint64_t ullSecondsLeft; /**< at the current sync_speed; 0 when unknown and in state 2 */
} RAIDRebuildStatus;

/** One member of an array. */
typedef struct RAIDDisk {
  char szPath[128]; /**< "/dev/<name>", the name after "dev-" in md sysfs */
  uint32_t state;   /**< one RAIDDiskState bit */
  int32_t slot;     /**< the member's slot; -1 for "none" */
  struct RAIDDisk* pNext;
} RAIDDisk;

/** One md array. */
typedef struct RAIDInfo {
  int32_t mdNumber; /**< N of /dev/md<N> */
  char szPath[128]; /**< "/dev/md<N>" */
  char szUUID[64];  /**< the array UUID in text; left empty by RAIDInfoGet */
  uint32_t level;   /**< a RAIDLevelMask bit; 0 for a level outside the seven */
  int32_t sbMajor;  /**< superblock major version */
  int32_t sbMinor;  /**< superblock minor version */
  uint32_t status;  /**< a RAIDStatus */
  RAIDRebuildStatus rebuild;
  uint64_t ullArraySize; /**< bytes */
  uint64_t ullDevSize;   /**< bytes each member contributes; 0 for RAID0 and linear */
  int32_t raidDisks;
  int32_t activeDisks;
  int32_t spareDisks;
  RAIDDisk* pDisks;     /**< the members */
  uint32_t crashReason; /**< 1 or 2 when the status is crashed, else 0 */
} RAIDInfo;

/** A list of arrays. An empty list is a NULL head; a pushed record goes right after the head. */
typedef struct RAIDList {
  RAIDInfo* pInfo;
  struct RAIDList* pNext;
  int32_t refCount; /**< extra holders of the whole list; used only in the head node */
} RAIDList;

/** Modes of RAIDListFilter. */
enum RAIDListFilterMode {
  RAID_FILTER_BY_MD_PATH = 1,   /**< the key is an md path */
  RAID_FILTER_BY_PARTITION = 2, /**< the key is a member partition */
};

/** What RAIDListSearch selects by; every pointer may be NULL. */
typedef struct RAIDListFilter {
  const char* szKey;       /**< md path or member partition path */
  const int32_t* pRebuild; /**< 0: no sync runs; 1: a redundant array syncs */
  const int32_t* pPartNo;  /**< a member with this partition number */
  int32_t mode;            /**< a RAIDListFilterMode */
} RAIDListFilter;

/** The kernel's array-information record (mdu_array_info_t of <linux/raid/md_u.h>). */
struct mdu_array_info_s;

/* Records and lists. */

/** A zeroed array record. Answers NULL with "Failed to alloc node name, errno=%m" when memory runs out (0x0200). */
RAIDInfo* RAIDInfoAlloc(void);
/** Frees an array record with its member list; NULL is allowed. */
void RAIDInfoFree(RAIDInfo* info);
ORVA_FREED_BY(RAIDInfo, RAIDInfoFree)
/** A deep copy of a record, the UUID included; the copy's members are in the reverse order of the source's. Answers
 *  NULL for NULL or when memory runs out ("failed to alloc, errno=%m", 0x0200). Free it with RAIDInfoFree. */
RAIDInfo* RAIDInfoDup(const RAIDInfo* info);
/** Reads the array at "/dev/md<N>" into a new record (levels, sizes, disk counts, status, rebuild progress, members;
 *  the UUID is left empty). Answers 1 and hands the record out; 0 when there is no such node or no array runs in it
 *  (0x0600); -1: NULL arguments (0x0D00), a path that is not "/dev/md<N>" (0xBE00), the node cannot be opened
 *  (0x0900), an md read failed (0x8000, or 0xA700 when interrupted: callers may retry once). Free the record with
 *  RAIDInfoFree. */
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo);
/** Reads every running array into a new list (NULL when there is none; *ppList is overwritten). Arrays that vanish
 *  while they are read are passed over. Answers the number of arrays listed and read, or -1 (0x0D00 for NULL, or the
 *  code of the failed read). Free the list with RAIDListFree. */
int RAIDInfoEnum(RAIDList** ppList);

/** Pushes a record into a list: into an empty list as its head (holder count 1), otherwise right after the head. The
 *  list takes the record. Answers 0, or -1: NULL arguments (0x0D00), no memory (0x0200, the record stays the
 *  caller's). */
int RAIDListPush(RAIDList** ppHead, RAIDInfo* info);
/** The number of nodes that hold a record; -1 (0x0D00) for a NULL head. */
int RAIDListCount(const RAIDList* head);
/** Lets go of a list: with a holder count below 2 every node and record is freed; otherwise the count is lowered by
 *  one and nothing is freed. A holder that shares a list raises the head's count. NULL is allowed. */
void RAIDListFree(RAIDList* head);
ORVA_FREED_BY(RAIDList, RAIDListFree)
/** Frees the nodes of a list but not their records, which belong to another owner. NULL is allowed. */
void RAIDListFreeKeepRAIDInfo(RAIDList* head);
/** Finds the first record that the filter selects: by md path (mode 1; another path is never selected), by a member
 *  on the disk of the key partition (mode 2), by a member with the partition number, or by the rebuild selector (0:
 *  no sync runs; 1: a RAID1, RAID5, RAID6 or RAID Q4 syncs). The record stays in the list; ppInfo may be NULL.
 *  Answers 1 found, 0 none (also for a NULL head), -1 (0x0D00) for a NULL filter. */
int RAIDListSearch(RAIDList* head, const RAIDListFilter* filter, RAIDInfo** ppInfo);

/** A zeroed member record. NULL with "Failed to alloc disk list, errno = %m" when memory runs out (0x0200). */
RAIDDisk* RAIDDiskListAlloc(void);
/** Frees a whole chain of members; NULL is allowed. */
void RAIDDiskListFree(RAIDDisk* head);
ORVA_FREED_BY(RAIDDisk, RAIDDiskListFree)
/** Puts a member at the head of a chain. Answers 0, or -1 (0x0D00) for NULL arguments. */
int RAIDDiskListPush(RAIDDisk** ppHead, RAIDDisk* disk);
/** Finds a member on the same disk as the partition (partition numbers ignored). ppDisk may be NULL. Answers 1 found,
 *  0 none, -1 (0x0D00) for a NULL partition. */
int RAIDDiskListSearch(RAIDDisk* head, const char* szPartition, RAIDDisk** ppDisk);
/** The number of members whose state has a bit of the mask; 0 with 0x0D00 for a NULL list. */
int RAIDDiskCount(const RAIDDisk* head, uint32_t stateMask);
/** Reads the members of an array from md sysfs ("dev-*", in reverse name order). Answers 0, the chain handed out
 *  (*ppHead is untouched when there is no member); -1: a path that is not "/dev/md<N>" (0xBE00), NULL arguments
 *  (0x0D00), the directory cannot be listed (0x8000). A member that cannot be read is left out. */
int RAIDDiskListGet(const char* szMdPath, RAIDDisk** ppHead);
/** Reads one member from its sysfs directory ".../dev-<name>": path, state and slot. Answers 0 and a new record, or -1
 *  (0x0D00 NULL, 0x9A00 no "dev-" in the name, 0x0A00 the state or slot cannot be read). */
int RAIDDiskCreate(const char* szDir, RAIDDisk** ppDisk);
/** 1 when the member whose path is the partition is in sync or rebuilding, else 0. */
int RAIDIsPartNormal(const RAIDInfo* info, const char* szPartition);

/* Kernel readers, on an open descriptor of /dev/md<N>. ENODEV (no array runs there) sets 0x0600, EINTR 0xA700, other
 * failures 0x8000. */

/** GET_ARRAY_INFO into the kernel's record. Answers 0 or -1. */
int RAIDIoctlInfo(int fd, struct mdu_array_info_s* pArrayInfo);
/** The size of the array in bytes (zeroed first). Answers 0 or -1. */
int RAIDIoctlSize(int fd, uint64_t* pullBytes);
/** The array's status, a RAIDStatus, and its crash reason (1 when crashed, else 0), from md sysfs: a slot is lost
 *  unless a member holding it is "in_sync", not "faulty", and its block device is there; the array is crashed when it
 *  is "broken" or "inactive" or more slots are lost than its level survives, degraded when any is lost. Answers 0 or
 *  -1 (0xD900 for a level md sysfs cannot judge). */
int RAIDIoctlStatus(int fd, uint32_t* pStatus, uint32_t* pCrashReason);
/** Answers 1 when an array runs in the node, 0 when none does, -1 when the node cannot be opened (0x0900) or read. */
int RAIDIsDetected(const char* szPath);
/** The progress of the array's sync, from md sysfs: state 0 and all zero when none runs; else done and total sectors,
 *  state 1 with the seconds left at the current sync_speed, or state 2 while done is 0 (also while md reports the
 *  position as "delayed" or "none": total is then the member size). Answers 0, or -1 (0x0900 no node, 0x0D00 NULL). */
int RAIDRebuildStatusGet(const char* szPath, RAIDRebuildStatus* pRebuild);
/** Sums the progress of a list of md paths into pSum: done over arrays in state 1, total over arrays in state 1 or 2,
 *  seconds left the largest of those; the state word is not written. Answers 0, or -1 at the first failed read. */
int RAIDRebuildProgressCalculate(const OLIBCSzList* mdPaths, RAIDRebuildStatus* pSum);
/** The RAIDSyncState bit of the array's sync_action. Answers 0 read (an unknown word leaves the value), 1 when there
 *  is no such attribute (value unchanged), -1 for a NULL path or a failed read. */
int RAIDSyncStatusGet(const char* szMdPath, uint32_t* pSyncState);
/** The array's size per member in 512-byte sectors, from md sysfs component_size; 0 when it cannot be read. */
uint64_t get_component_size(int fd);
/** Appends "/dev/md<N>" of every running array (md500 never) to the caller's list (made when *ppList is NULL), in
 *  sorted name order. Answers 0, or -1 (0x0D00 NULL, 0x8000 /sys/block cannot be listed). */
int RAIDPathEnum(OLIBCSzList** ppList);
/** The full stripe width in KiB (data disks times chunk_size); 0 for RAID1 and linear. Answers -1 for RAID10 and other
 *  levels ("unknown raid type [%d]"), an array that cannot be read (0x0D00), or no chunk_size. */
int RAIDMdStripeSizeGet(const char* szMdPath);
/** The number of members' worth of redundancy of a level over that many devices; -1 for another mask. */
int RAIDParityDiskCount(uint32_t level, int devices);
/** 1 when a degraded array cannot lose another member, else 0 (also for NULL and other statuses). */
int RAIDIsMaxDegrade(const RAIDInfo* info);
/** 1 when partition partNo of the disk (below 1: the partition number of the array's first member) carries a
 *  superblock of this array; fills the record's UUID. 0 otherwise, also for NULL arguments, a record without
 *  members or a UUID that cannot be read. */
int RAIDIsDiskBelongTo(RAIDInfo* info, int partNo, const char* szDisk);

/* md sysfs. */

/** Reads the first line of /sys/block/<md>/md/<attr> (at most size - 1 characters), trimmed. Answers 0 read, 1 no such
 *  attribute (buffer untouched), -1 on a failure (logged). */
int RAIDSysfsGet(const char* szMdPath, const char* szAttr, char* szBuffer, size_t cbBuffer);
/** As RAIDSysfsGet on a full path. */
int ORVAGetSysfs(const char* szPath, char* szBuffer, size_t cbBuffer);
/** Writes a value to /sys/block/<md>/md/<attr> with SysFileUpdate. Answers as it does. */
int RAIDSysfsSet(const char* szMdPath, const char* szAttr, const char* szValue);
/** Writes a value to /sys/block/<md>/md/dev-<member>/<attr> with SysFileUpdate. Answers as it does. */
int RAIDDevSysfsSet(const char* szMdPath, const char* szMember, const char* szAttr, const char* szValue);
/** Writes the whole value in one write to an existing file (not created, not truncated). Answers 0 written, 1 no such
 *  file, -1 when open or write fails (logged). */
int SysFileUpdate(const char* szPath, const char* szValue);
/** As SysFileUpdate, but the file is truncated first. */
int ORVASetSysfs(const char* szPath, const char* szValue);
/** Frees the buffer the holder points to, then the holder (both from malloc); NULL is allowed. */
void RAIDScanFree(char** ppHolder);

ORVA_END_DECLS

#endif
