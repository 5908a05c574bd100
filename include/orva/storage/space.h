/** @file
 *  Storage spaces as the system records them: the space record, its filter and predicates, and the enumeration. */
#ifndef ORVA_STORAGE_SPACE_H
#define ORVA_STORAGE_SPACE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

struct LVMVgInfo;
struct RAIDInfo;
struct RAIDList;

/** What kind of space a record is, one bit; filters OR the bits into masks. */
typedef enum SpaceType {
  SPACE_TYPE_VOLUME = 1,     /**< a file system on the space, or a pool's volume; reference "/volume%d" */
  SPACE_TYPE_LUN = 2,        /**< an iSCSI LUN; reference the LUN's name */
  SPACE_TYPE_POOL = 4,       /**< a storage pool: a volume group whose logical volumes are volumes and LUNs */
  SPACE_TYPE_SSD_CACHE = 8,  /**< an SSD cache; reference the UUID of the space it serves */
  SPACE_TYPE_UNUSED = 16,    /**< arrays kept for later use; reference "@unused" */
  SPACE_TYPES_ALL = 31,      /**< every kind */
  SPACE_TYPES_NO_CACHE = 23, /**< every kind but SSD caches */
  SPACE_TYPES_VOLUME_LUN_POOL = 7,
  SPACE_TYPES_POOL_CACHE_UNUSED = 28,
  SPACE_TYPES_VOLUME_LUN = 3,
} SpaceType;

/** How a space is built. 0 and values above 6 are invalid. */
typedef enum SpaceDeviceType {
  SPACE_DEVICE_JVX = 1,         /**< the hybrid RAID: several arrays over unequal disks, joined by a volume group */
  SPACE_DEVICE_RAID_GROUP = 2,  /**< one array of the level the user chose */
  SPACE_DEVICE_SINGLE = 3,      /**< a single disk or device without md */
  SPACE_DEVICE_EUNIT_OLD = 4,   /**< RAID of an old expansion unit (listed, never created) */
  SPACE_DEVICE_EUNIT_OLD_2 = 5, /**< as 4 */
  SPACE_DEVICE_RAID_GROUPS = 6, /**< several RAID groups under one volume group */
} SpaceDeviceType;

/** The task a space runs or is asked to run. 17, 20, 21, 24 and 29 to 32 name no task. */
typedef enum SpaceTaskType {
  SPACE_TASK_NONE = 0,
  SPACE_TASK_CREATE = 1,
  SPACE_TASK_TRANSIENT = 2, /**< a transient state that only outside callers write */
  SPACE_TASK_DELETE = 3,
  SPACE_TASK_REPAIR = 4,
  SPACE_TASK_DISK_REPLACE = 5,
  SPACE_TASK_EXPAND_WITH_DISKS = 6,
  SPACE_TASK_EXPAND_UNALLOCATED = 7,
  SPACE_TASK_TO_RAID1 = 8,
  SPACE_TASK_RAID1_TO_RAID5 = 9,
  SPACE_TASK_RAID5_TO_RAID6 = 10,
  SPACE_TASK_ADD_MIRROR = 11,
  SPACE_TASK_TO_RAID5_SPARE = 12,
  SPACE_TASK_RAID1_SYNC = 13,
  SPACE_TASK_PARITY_SYNC = 14,      /**< RAID5, RAID6, RAID10 or RAID Q4 */
  SPACE_TASK_OTHER_SYNC = 15,       /**< RAID0, linear or one member, or the full-device pass */
  SPACE_TASK_TRANSIENT_DELETE = 16, /**< transient; marks its space like a deletion */
  SPACE_TASK_TRANSIENT_OTHER = 18,
  SPACE_TASK_DELETING = 19,
  SPACE_TASK_DATA_SCRUBBING = 22,
  SPACE_TASK_FINISH_JVX_EXPAND = 23,
  SPACE_TASK_DISK_REPLACE_COLD = 25,
  SPACE_TASK_CONVERT_JVX_TO_POOL = 26,
  SPACE_TASK_JVX_TWO_DISK_REDUNDANCY = 27,
  SPACE_TASK_FREE_SPACE_TREE = 28, /**< the btrfs free-space tree build of the file-system layer */
} SpaceTaskType;

/** Health bits of SpaceStatus.health; 0 is healthy. */
enum SpaceHealth {
  SPACE_HEALTH_CRASHED = 1,
  SPACE_HEALTH_DEGRADED = 2,
  SPACE_HEALTH_VG_NOT_NORMAL = 4,
  SPACE_HEALTH_DELETING = 8,
  SPACE_HEALTH_COUNTED_CRASHED = 16,
  SPACE_HEALTH_VG_MISSING_ARRAY = 32,
};

/** SpaceStatus.activity. */
enum SpaceActivity {
  SPACE_ACTIVITY_IDLE = 1,
  SPACE_ACTIVITY_BACKGROUND = 2, /**< an md sync or data scrubbing */
  SPACE_ACTIVITY_ACTING = 3,     /**< an operation announced by a build file */
};

/** The status block of a space. */
typedef struct SpaceStatus {
  int32_t health;       /**< SpaceHealth bits */
  uint32_t activity;    /**< a SpaceActivity */
  int32_t action;       /**< the SpaceTaskType running; -1 none */
  uint32_t step;        /**< the operation's step, from its build file */
  uint32_t currentStep; /**< from the build file; 0 otherwise */
  uint32_t totalSteps;  /**< from the build file; 0 otherwise */
  uint64_t ullDone;     /**< progress, in the unit of the running work */
  uint64_t ullTotal;
  uint64_t ullSecondsLeft; /**< the largest estimate among the space's running md syncs; 0 when none or unknown */
  uint32_t builderPid;     /**< the process that announced the operation */
} SpaceStatus;

/** One storage space; a list of them is linked through pNext. A top-level record is one whose path equals its
 *  parent. */
typedef struct SpaceInfo {
  char szPath[128];      /**< /dev/md<N>, /dev/vg<N>, /dev/vg<N>/lv, a pool's /dev/vg<N>/<lv>, or a device */
  char szReference[257]; /**< see SpaceType */
  char szParent[128];    /**< the pool's path for a pool's logical volume; else the path itself */
  char szSnapOriginDev[128];
  char szTopDev[128];  /**< the device of the top layer; use it instead of the path when not empty */
  uint32_t deviceType; /**< a SpaceDeviceType */
  int32_t driveType;   /**< 0 hard disks, 1 SSDs, 2 both, -1 unknown */
  SpaceStatus status;
  uint32_t containerType;     /**< 1 across units, 2 internal, 4 expansion unit */
  uint32_t type;              /**< a SpaceType */
  int32_t minRedundancy;      /**< the fewest parity disks over the space's arrays */
  uint64_t ullSize;           /**< bytes */
  struct LVMVgInfo* pVgInfo;  /**< its volume group, or NULL; shared by the records of one pool */
  struct RAIDList* pRaidList; /**< its arrays, or NULL; shared by the records of one pool */
  struct SpaceInfo* pNext;
  int32_t raidGroupLimit; /**< 6, 12, 24, or -1 */
  char szUUID[256];
} SpaceInfo;

/** What a listing keeps. Zero the record, then set what to select by; a NULL pointer or a 0 flag selects any
 *  value. A record is kept when it passes every selector that is set. */
typedef struct SpaceFilter {
  const char* szReference;   /**< the reference path equals this (records of a bad SpaceType never match) */
  const char* szPath;        /**< the space path equals this; in a listing also a layer device of the space */
  const char* szDisk;        /**< a member sits on this disk (partition numbers ignored) */
  const char* szVgPath;      /**< the record's volume group has this path */
  const char* szVgUUID;      /**< the record's volume group has this UUID */
  const char* szMdPath;      /**< one of the record's arrays has this path */
  const char* szParent;      /**< the record is a pool's logical volume and the pool has this path */
  const uint32_t* pActivity; /**< the status block's activity equals this SpaceActivity */
  const uint32_t* pTypeMask; /**< the record's SpaceType has a bit of this mask */
  const char* szUUID;        /**< the space's UUID equals this */
  uint32_t blTopLevel;       /**< 1: only records whose path equals their parent */
} SpaceFilter;

/** While this file exists every listing is empty, whoever made it: the switch that hides all spaces. */
#define SPACE_NO_VOLUME_MARKER "/tmp/.no_volume"

/** Room for the word that ORVASpaceSummaryStatusGet writes, with its NUL. */
enum SpaceSummaryStatusSize {
  SPACE_SUMMARY_STATUS_SIZE = 16,
};

/* Records and lists. A list is linked through pNext; a pushed record goes at the tail. */

/** A zeroed record, or NULL when memory runs out (logged at LOG_DEBUG). Free it with ORVASpaceInfoFree. */
SpaceInfo* ORVASpaceInfoAlloc(void);
/** Frees every record of a list with what it holds: its volume group and its array list are let go through their
 *  own free functions, so a group or list that the records of one pool share is freed with its last holder. NULL is
 *  allowed. */
void ORVASpaceInfoFree(SpaceInfo* list);
ORVA_FREED_BY(SpaceInfo, ORVASpaceInfoFree)

/** Appends a record at the tail of a list. Into an empty list the record becomes the head and keeps its own pNext,
 *  so a chain hanging from it joins the list; onto a non-empty list its pNext is cleared. Answers 0, or -1 for NULL
 *  arguments ("Bad parameters", 0x0D00). */
int ORVASpaceInfoPush(SpaceInfo** ppHead, SpaceInfo* pSpace);
/** Hangs a whole list behind the tail of another (which may be empty). Answers 0, or -1 for NULL arguments
 *  (0x0D00). */
int ORVASpaceInfoListConcat(SpaceInfo** ppHead, SpaceInfo* pList);
/** Unlinks a record from one list and appends it to another. Answers as ORVASpaceInfoPush; -1 when the source list
 *  is empty or does not hold the record, or for NULL arguments (0x0D00). */
int ORVASpaceInfoMove(SpaceInfo** ppTo, SpaceInfo** ppFrom, SpaceInfo* pSpace);
/** Unlinks a record from a list and clears its pNext. Answers the record; NULL when the list is empty or does not
 *  hold it, or for NULL arguments ("bad parameters"). */
SpaceInfo* ORVASpaceSplitFromList(SpaceInfo** ppHead, SpaceInfo* pSpace);
/** Finds the first record of a list that the filter keeps (ORVASpaceFilterMatch); ppFound may be NULL. Answers 1
 *  found, 0 none (also for an empty list), -1 for a NULL filter ("Bad parameters"). The record stays in the list. */
int ORVASpaceInfoSearch(SpaceInfo* pHead, const SpaceFilter* pFilter, SpaceInfo** ppFound);
/** 1 when the filter keeps the record, else 0 (also for NULL arguments). The selectors are tested in this order:
 *  type mask, md path, reference, space path, UUID, parent, volume-group UUID, member disk, activity, volume-group
 *  path, top level. A member disk is looked for among the arrays' members for device types 1, 2, 4, 5 and 6, and in
 *  the space path of device type 3; other device types never match it. */
int ORVASpaceFilterMatch(const SpaceFilter* pFilter, const SpaceInfo* pSpace);
/** A new copy of the record's UUID text (free it with free()), or NULL for NULL or when memory runs out. */
char* ORVASpaceUUIDGet(const SpaceInfo* pSpace);

/* Listings. Each reads the space map file, which the boot sequence writes (ORVASpaceMapFileDump) once the data
 * arrays are assembled and the volume groups activated: without it nothing is listed. Out-pointers must hold NULL
 * on entry; the caller frees the list with ORVASpaceInfoFree. */

/** Lists the spaces that the filter keeps (NULL: every space) into a new list, NULL when none is kept. Each record
 *  holds its arrays as they run now and its status block: health from the arrays and the volume group, background
 *  work from the md syncs and data scrubbing, and an operation announced by a live build file (activity 3). A storage
 *  pool is listed after one record per logical volume of it (its volumes and LUNs, in the volume group's order),
 *  which share the pool's volume group and arrays; a listed pool's reference is its own path. A space under
 *  construction that the map does not list yet appears while its build file's task is transient (1, 2, 16 or 18). A
 *  mapped array that no longer runs is left out of the record and counts in its health: bit 32 with a volume group,
 *  bit 1 without. While SPACE_NO_VOLUME_MARKER exists nothing is listed. Answers the number of records; -1 for a
 *  *ppList that is not NULL ("Bad parameters", 0x0D00), or when the map file or the build files cannot be read. */
int ORVASpaceInfoFilter(const SpaceFilter* pFilter, SpaceInfo** ppList);
/** Lists the spaces whose SpaceType has a bit of the mask into a new list (NULL when none; *list must be NULL).
 *  Answers their number, or -1. Free the list with ORVASpaceInfoFree. */
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list);
/** Lists the top-level volume, LUN, pool and unused spaces into a new list (NULL when none; *ppList must be NULL).
 *  Answers their number, or -1. Free the list with ORVASpaceInfoFree. */
int ORVASpacePoolInfoEnum(SpaceInfo** ppList);
/** Lists every top-level space, SSD caches included, as ORVASpacePoolInfoEnum does. */
int ORVASpacePoolCacheInfoEnum(SpaceInfo** ppList);
/** Lists the records whose space path is szPath (normally one). Answers 1 with the list, 0 when there is none, -1
 *  for NULL arguments or a *ppList that is not NULL ("Bad parameters") and when the listing fails (logged at
 *  LOG_DEBUG). */
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList);
/** Lists the records whose UUID is szUUID. Answers 1 with the list; 0 when there is none and also when the listing
 *  fails; -1 for NULL arguments or a *ppList that is not NULL. */
int ORVASpaceInfoGetByUUID(const char* szUUID, SpaceInfo** ppList);
/** Computes a record's status block from its arrays and volumes: health (crashed 1 and degraded 2 from the arrays,
 *  4 and 32 from the volume group), activity (2 while an md sync or data scrubbing runs, else 1), the action (13, 14
 *  or 15 for a sync after the level of the first array, 22 for scrubbing, else -1), progress and seconds left; both
 *  step counts become 0, step and builder pid are left as they were. Answers 0, or -1 for NULL arguments ("Bad
 *  parameters"). */
int ORVASpaceInfoRawStatusGet(const SpaceInfo* pSpace, SpaceStatus* pStatus);

/* Predicates on a record's status block; each answers 0 for NULL unless it says otherwise. A space migrates while
 * its action is 8, 9, 10, 11 or 27 and is deleted while it is 3 or 19. */

/** 1 when an operation announced by a build file runs (activity 3); pAction, when not NULL, receives the action. */
int ORVASpaceIsActing(const SpaceInfo* pSpace, int32_t* pAction);
/** 1 when an md sync or data scrubbing runs (activity 2). */
int ORVASpaceIsBuildingBackground(const SpaceInfo* pSpace);
/** 1 for NULL; 1 when the health has a bit of 1, 4, 8, 16 or 32, so a space being deleted reads as crashed; for an
 *  SSD cache also when the cache is in crashed mode (CacheSpaceIsCrashedMode); else 0. */
int ORVASpaceIsCrashed(const SpaceInfo* pSpace);
/** 1 when the flash-cache library holds a configuration for this SSD-cache space (asked by its space path) whose
 *  mode is 4 or 5; 0 when it holds none or cannot be asked ("Fail to get cache config"), and for NULL ("Incorrect
 *  parameters"). */
int CacheSpaceIsCrashedMode(const SpaceInfo* pSpace);
/** 1 when the health is exactly 2 (degraded) and the space is not migrating (so a degraded space that migrates does
 *  not read as degraded); an SSD cache must also not be in crashed mode. */
int ORVASpaceIsDegrade(const SpaceInfo* pSpace);
/** 1 when the health is 0, or when the space reads neither as degraded nor as crashed. */
int ORVASpaceIsNormal(const SpaceInfo* pSpace);
/** 1 when the action is 3 or 19 (NULL logs "Bad parameters"). */
int ORVASpaceIsDeleting(const SpaceInfo* pSpace);
/** 1 when the space is in a transient state (action 1, 2, 16 or 18), else 0 (also for NULL). */
int ORVASpaceIsTransientState(const SpaceInfo* pSpace);
/** 1 when the space migrates; a pool's logical volume answers for its pool, which is listed by the parent path (0
 *  when the pool is not found). NULL answers 0 with 0x0D00. */
int ORVASpaceIsMigrating(const SpaceInfo* pSpace);
/** 1 for a one-group space (device type 2) whose first array is a normal RAID5 with a spare and which is not
 *  replacing a disk (action 5). NULL logs "Bad parameter". */
int ORVASpaceIsRaid5PlusSpare(const SpaceInfo* pSpace);
/** 1 when the member disks sit across the host and an expansion unit; 0 otherwise and when that cannot be read
 *  ("Failed to get disk container type"). */
int ORVASpaceIsCrossEBox(const SpaceInfo* pSpace);
/** 1 when some member of the record's arrays sits on a disk whose SMART overview is unhealthy. */
int ORVASpaceIsWithDiskUnhealthy(const SpaceInfo* pSpace);
/** 1 for a storage pool whose volume group has at most 10 GiB free and carries exactly one volume and no LUN. */
int ORVASpaceHasFullChildVolume(const SpaceInfo* pSpace);
/** Over the volume, LUN and pool spaces: 1 when some space is not idle, 0 when every one is idle or there is none,
 *  -1 when they cannot be listed. */
int RAIDBuildStatusAllNormal(void);

/** Counts the members of an array whose disk has a cached SMART overview status of 3 or 4 (unhealthy). The worst
 *  status seen is raised to each greater status found, and then that member's path is copied into the buffer; set
 *  *pWorstStatus to 0 to hear of every kind. Answers the count, or -1 for a NULL record, buffer or worst status, or
 *  a size below 1. */
int ORVASpaceRaidDiskUnhealthyGet(const struct RAIDInfo* pInfo, char* szBuffer, int cbBuffer, int* pWorstStatus);

/* Services on a record. */

/** Writes one word that sums up a space: "crashed", "degrade" (degraded and idle, or a hybrid RAID whose failing
 *  disks still carry normal members), "attention" (a volume, or an idle volume of the space, whose file system is
 *  not found or reports state 2, or an SSD cache in mode 5), else "normal". Answers 0; -1 for NULL arguments, a
 *  buffer that cannot hold the word, or a pool volume that cannot be listed ("Failed to get space info of %s"). */
int ORVASpaceSummaryStatusGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);
/** Stops using a space: a volume space's volume is unmounted without its hooks (not being mounted is no failure),
 *  then every layer over the space is unloaded. Answers 0, or -1 ("Fail to unmount [%s]", "Fail to unload virtual
 *  space of [%s]"; NULL sets 0x0D00). */
int ORVASpaceStop(SpaceInfo* pSpace);
/** The volume record of the virtual-machine edition on a model without RAID: a single-device volume space on the
 *  first partition of the device (path and parent szDevicePrefix followed by "1"), internal, with the given
 *  reference. Answers a new record, or NULL on other systems, for NULL arguments and when memory runs out ("Failed
 *  to alloc space file obj"). */
SpaceInfo* ORVASpaceVKOVVolAlloc(const char* szDevicePrefix, const char* szReference);

/** Lists the SSD-cache spaces that serve the volumes and LUNs of a pool into a new list (*ppList must be NULL).
 *  Answers their number (a list is handed out only above 0), 0 when none, or -1 (NULL arguments, a failed filter).
 *  Free the list with ORVASpaceInfoFree. */
int ORVASpaceSSDCacheInfoGetByPoolPath(const char* szPoolPath, SpaceInfo** ppList);

ORVA_END_DECLS

#endif
