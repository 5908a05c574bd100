/** @file
 *  The numbered storage locks that keep processes apart, the service lock that decides who stops and who starts the
 *  storage services, and the bridges to the storage-management library's pool batch locks and operation targets.
 *
 *  A storage lock is a SysV semaphore set of one semaphore, keyed by ftok(<lock file>, 0), mode 0666, value 1 when
 *  free. It is taken with SEM_UNDO, so the kernel gives the lock of a holder that exits or dies back. The lock files
 *  live in /run/space/lock and their names are shared with other programs that take the same locks. Locks separate
 *  processes, not threads. */
#ifndef ORVA_STORAGE_LOCK_H
#define ORVA_STORAGE_LOCK_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

struct SpaceInfo;

/** The ids of the storage locks. Ids 0, 3, 4, 5, 6, 12 and 13 are taken only by other programs. */
enum SpaceLockId {
  SPACE_LOCK_BATCH = 0,
  SPACE_LOCK_LVM_VG = 1,  /**< pool logical volumes, LVM growth, RAID1 to two-device migration */
  SPACE_LOCK_SERVICE = 2, /**< the service lock */
  SPACE_LOCK_GET_SEQ = 3,
  SPACE_LOCK_VIRTUAL_REPO_CONF = 4,
  SPACE_LOCK_VIRTUAL_DISK_CONF = 5,
  SPACE_LOCK_ISCSI_ALL_CONF = 6,
  SPACE_LOCK_DATA_SCRUBBING_CONF = 7,       /**< the scrubbing configuration and status */
  SPACE_LOCK_RAID_SETTING_CONF = 8,         /**< raid_setting.conf */
  SPACE_LOCK_DATA_SCRUBBING_TMP_CONF = 9,   /**< the md list of the scrubbing files; taken only under lock 7 */
  SPACE_LOCK_RESOURCE_CONF = 10,            /**< the resource-id registry */
  SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE = 11, /**< removal of a stripe-cache setting; takes lock 8 inside */
  SPACE_LOCK_OPERATION_TARGET_CHECK = 12,
  SPACE_LOCK_RAID_BITMAP_ACTION = 13,
};

/** Waits of ORVASpaceLock, in seconds. */
enum SpaceLockWait {
  SPACE_LOCK_WAIT_FOREVER = -1, /**< any negative wait: without a bound */
  SPACE_LOCK_WAIT_TRY = 0,      /**< try once */
  SPACE_LOCK_WAIT_DEFAULT = 10, /**< what the library waits for every lock but the service lock */
  SPACE_LOCK_WAIT_SERVICE = 180,
};

/** A row of the lock table: a lock id and its lock file. */
typedef struct SpaceLockFile {
  int id;
  const char* szPath;
} SpaceLockFile;

/** The lock table, in a fixed order, ended by the row {0, NULL}. */
extern const SpaceLockFile rgLockFile[];

/** The lock file of a lock id (of its first row in rgLockFile), or NULL for an unknown id. */
const char* ORVALockFileGet(int id);

/** Takes a storage lock, waiting up to the given whole seconds (0 tries once, a negative wait has no bound). Creates
 *  /run/space (0755), its lock directory (01777: every user may take a lock; only a file's owner may remove it), the
 *  lock file and the semaphore when missing; a lock directory found with other modes is given these. The process's
 *  umask is not changed. Answers the lock handle (the semaphore id, 0 or more), or -1: unknown id (0x0D00); wait
 *  expired (0x2E00, not logged); the lock file, key or semaphore cannot be made (logged). */
int ORVASpaceLock(int id, int waitSeconds);

/** Releases a lock taken by this process. A negative handle sets 0x0D00 and changes nothing, so the -1 of a lock
 *  never obtained may be passed. */
void ORVASpaceUnLock(int handle);

/** Releases several locks, from the last handle to the first, skipping negative ones. A NULL array or a count below
 *  1 sets 0x0D00. */
void ORVASpaceUnLockMulti(const int* pHandles, int count);

/** The state of a lock's semaphore. */
typedef struct SpaceLockInfo {
  int value;   /**< 1 free, 0 held */
  int pid;     /**< the process that operated on it last */
  int waiters; /**< processes waiting to take it */
} SpaceLockInfo;

/** Reads the state of the lock behind an existing lock file, making its semaphore when missing. Answers 0, or -1:
 *  NULL arguments (0x0D00), no lock file (0x0700), another failure (0x8100). */
int ORVASpaceLockGet(const char* szLockFile, SpaceLockInfo* pInfo);

/** Removes the semaphore behind a lock file (created first when missing, with its file); the file stays. Answers 0,
 *  or -1 (NULL path: 0x0D00). */
int ORVASpaceLockDel(const char* szLockFile);

/** What a caller of the service lock asks for. */
enum SpaceServiceAction {
  SPACE_SERVICE_START = 1,
  SPACE_SERVICE_STOP = 2,
};

/** What the service lock decides. */
enum SpaceServiceDecision {
  SPACE_SERVICE_DO_IT = 1,         /**< the caller must now stop (or start) the storage services itself */
  SPACE_SERVICE_NOTHING_TO_DO = 2, /**< other live processes keep the services stopped */
};

/** Takes the service lock (lock 2, waiting up to SPACE_LOCK_WAIT_SERVICE) and decides, from the pids recorded in
 *  /run/space/lock/service_action, whether the caller must stop or start the storage services. A stop records the
 *  caller's pid; the first stopper is told to stop them, later ones that nothing is to do. A start is told to start
 *  them only when it is the one live stopper left; while other stoppers live, nothing is to do. Stop and start come
 *  from one process that stays alive in between: after its death a start answers -1. The caller does the work while
 *  holding the lock and then calls ORVASpaceServiceUnLock with the handle and the same action, on every path.
 *  Answers the handle of lock 2, still held, and the decision (pDecision may be NULL); -1 when the lock is not
 *  obtained, the record cannot be read, a stop cannot be recorded, no live stopper is left for a start, or the action
 *  is unknown (the lock is then not held). */
int ORVASpaceLockService(int action, int* pDecision);

/** Ends a service action: records that the services are stopped (after a stop) or, after a start, drops the caller's
 *  pid and marks them started once no stopper is left; then releases lock 2. A negative handle sets 0x0D00 and
 *  nothing else happens. */
void ORVASpaceServiceUnLock(int handle, int action);

/** Registers a disk as the target of an operation with the storage-management library; both words are passed on
 *  unchanged. Answers that library's result, or -1 when it or the symbol cannot be loaded (logged). */
int ORVASpaceOperationTargetRegisterDisk(void* pFirst, void* pSecond);
/** As ORVASpaceOperationTargetRegisterDisk, for a list of disks. */
int ORVASpaceOperationTargetRegisterDiskList(void* pFirst, void* pSecond);
/** Releases an operation-target registration; the word is passed on unchanged. */
void ORVASpaceOperationTargetRelease(void* pTarget);

/** Takes the storage-management library's batch lock of a pool into the caller's batch-lock record, whose layout
 *  belongs to that library. Answers its result (0 or more when taken, below 0 when not), or -1 when the library or
 *  the symbol cannot be loaded (logged). */
int ORVASpacePoolBatchLock(void* pLock, const struct SpaceInfo* pPool);
/** As ORVASpacePoolBatchLock, for the pool with that reuse id, passed on unchanged. */
int ORVASpacePoolBatchLockByReuseId(void* pLock, const char* szReuseId);
/** Releases a pool batch lock; the record pointer is the one given to the lock. */
void ORVASpacePoolBatchUnlock(void* pLock);

ORVA_END_DECLS

#endif
