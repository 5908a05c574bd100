/** @file
 *  The storage-management library "liborvastoragemgmt.so", which the storage core loads at run time: pool batch
 *  locks, which keep a batch of operations on one pool (a volume taken out of use and put back) apart from every
 *  other batch on that pool. Operation targets and the space table are not provided: their symbols are missing.
 *
 *  A lock is a file lock on "/run/space/lock/pool_batch/<pool>.lock", where <pool> is the pool's space path (for a
 *  pool's volume its parent path) with each "/" turned into "_"; the kernel gives a dying holder's lock back. */
#ifndef ORVA_PLATFORM_STORAGE_MGMT_H
#define ORVA_PLATFORM_STORAGE_MGMT_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

struct SpaceInfo;

/** The caller's record of a taken lock; set fd to -1 before the first use. */
typedef struct ORVAStgPoolBatchLockRecord {
  int fd; /**< the lock file's descriptor while held, else -1 */
} ORVAStgPoolBatchLockRecord;

/** Takes the batch lock of the pool of a space record into the caller's record (an ORVAStgPoolBatchLockRecord),
 *  waiting until it is free; a second batch of the same process waits as well. Answers 0, or -1: NULL, a record
 *  without a path, or a record that holds a lock already (0x0D00); the lock cannot be made or taken (0x0400), the
 *  record's fd then -1. */
int ORVAStgPoolBatchLock(void* lock, const struct SpaceInfo* pool);
/** As ORVAStgPoolBatchLock, for the pool with a reuse id: "reuse_<N>" (or its number N alone) names the lock
 *  "reuse_<N>.lock"; an empty id or one holding "/" is refused (0x0D00). */
int ORVAStgPoolBatchLockByReuseId(void* lock, const char* reuseId);
/** Releases a lock that the record holds, for every process that shares its descriptor, and sets fd to -1. A record
 *  that holds none of these locks (a descriptor of something else, zero in a record only zeroed) is left alone. */
void ORVAStgPoolBatchUnlock(void* lock);

ORVA_END_DECLS

#endif
