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
  RAID_LEVEL_RAID0 = 0x01,  /**< kernel level 0, mdadm "raid0" */
  RAID_LEVEL_RAID1 = 0x02,  /**< kernel level 1, "raid1" */
  RAID_LEVEL_RAID5 = 0x04,  /**< kernel level 5, "raid5" */
  RAID_LEVEL_RAID6 = 0x08,  /**< kernel level 6, "raid6" */
  RAID_LEVEL_RAID10 = 0x10, /**< kernel level 10, "raid10" */
  RAID_LEVEL_LINEAR = 0x20, /**< kernel level -1, "linear" */
  RAID_LEVEL_RAIDQ4 = 0x40, /**< kernel level 45, "raidQ4" */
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
  uint32_t state;           /**< a RAIDRebuildState */
  uint64_t ullDone;         /**< sectors already synchronised */
  uint64_t ullTotal;        /**< sectors to synchronise */
  uint64_t ullSecondsLeft;  /**< at the current sync_speed; 0 when unknown and in state 2 */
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
  int32_t mdNumber;      /**< N of /dev/md<N> */
  char szPath[128];      /**< "/dev/md<N>" */
  char szUUID[64];       /**< the array UUID in text; left empty by RAIDInfoGet */
  uint32_t level;        /**< a RAIDLevelMask bit; 0 for a level outside the seven */
  int32_t sbMajor;       /**< superblock major version */
  int32_t sbMinor;       /**< superblock minor version */
  uint32_t status;       /**< a RAIDStatus */
  RAIDRebuildStatus rebuild;
  uint64_t ullArraySize; /**< bytes */
  uint64_t ullDevSize;   /**< bytes each member contributes; 0 for RAID0 and linear */
  int32_t raidDisks;
  int32_t activeDisks;
  int32_t spareDisks;
  RAIDDisk* pDisks;      /**< the members */
  uint32_t crashReason;  /**< 1 or 2 when the status is crashed, else 0 */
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

ORVA_END_DECLS

#endif
