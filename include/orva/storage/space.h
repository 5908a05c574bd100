/** @file
 *  Storage spaces as the system records them: the space record, its filter and predicates, and the enumeration. */
#ifndef ORVA_STORAGE_SPACE_H
#define ORVA_STORAGE_SPACE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

struct LVMVgInfo;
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

/** Lists the spaces whose SpaceType has a bit of the mask into a new list (NULL when none; *list must be NULL).
 *  Answers their number, or -1. Free the list with ORVASpaceInfoFree. */
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list);
/** Frees a list of space records; NULL is allowed. */
void ORVASpaceInfoFree(SpaceInfo* list);
ORVA_FREED_BY(SpaceInfo, ORVASpaceInfoFree)

/** 1 when the space is in a transient state (action 1, 2, 16 or 18), else 0 (also for NULL). */
int ORVASpaceIsTransientState(const SpaceInfo* pSpace);

/** Creates the system partitions of one disk with a partition-layout version. Answers 0, or -1. */
int SpaceSysDiskPartitionCreateByPath(const char* szDiskPath, int layoutVersion);

/** Lists the top-level volume, LUN, pool and unused spaces into a new list (NULL when none; *ppList must be NULL).
 *  Answers their number, or -1. Free the list with ORVASpaceInfoFree. */
int ORVASpacePoolInfoEnum(SpaceInfo** ppList);

/** Lists the SSD-cache spaces that serve the volumes and LUNs of a pool into a new list (*ppList must be NULL).
 *  Answers their number (a list is handed out only above 0), 0 when none, or -1 (NULL arguments, a failed filter).
 *  Free the list with ORVASpaceInfoFree. */
int ORVASpaceSSDCacheInfoGetByPoolPath(const char* szPoolPath, SpaceInfo** ppList);

ORVA_END_DECLS

#endif
