/** @file
 *  Locks between processes: numbered locks, and locks on a named file. Both are flock() locks, so the kernel gives a
 *  dying holder's lock back. */
#ifndef ORVA_PLATFORM_LOCKS_H
#define ORVA_PLATFORM_LOCKS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The low bits of a lock number taken by OLIBCFileLock say how it is taken; OLIBCFileUnlock gets the number without
 *  them (0x400006 is released as 0x400000). */
enum OLIBCFileLockMode {
  OLIBC_LOCK_SHARED = 0x1,    /**< shared rather than exclusive */
  OLIBC_LOCK_EXCLUSIVE = 0x2, /**< exclusive */
  OLIBC_LOCK_WAIT = 0x4,      /**< wait for the lock, up to the time-out */
  OLIBC_LOCK_MODE_BITS = 0xF,
};

/** Numbered locks that the storage core takes. */
enum OLIBCFileLockNumber {
  OLIBC_LOCK_EXTERNAL_DISKS = 0x20000, /**< the external-disk tables */
  OLIBC_LOCK_FSTAB = 0x100000,         /**< /etc/fstab */
  OLIBC_LOCK_SPACE_MAP = 0x400000,     /**< the space map and the tables written with it */
};

/** Takes a numbered lock, waiting up to the given seconds (0: try once; -1: without a bound) when the number carries
 *  OLIBC_LOCK_WAIT. Re-entrant within one process: each take needs its release, and only the outermost release frees
 *  it. Answers a handle of 0 or more, or -1 (0x0400 not obtained in time, 0x0D00, 0x0900). */
int OLIBCFileLock(unsigned int lockNumber, int waitSeconds);
/** Releases a numbered lock taken by this process. Answers 0, or -1 when this process does not hold it. */
int OLIBCFileUnlock(unsigned int lockNumber);

/** Takes a lock on a file, created when missing, waiting without a bound. Exclusive when told, else shared. Answers
 *  a descriptor to release it with, or -1. */
int OLIBCFileLockByFile(const char* path, int exclusive);
/** As OLIBCFileLockByFile, waiting at most the given seconds (0: try once). -1 with 0x0400 when not obtained. */
int OLIBCFileLockTimeByFile(const char* path, int exclusive, int seconds);
/** Releases a lock taken on a file. Answers 0, or -1. */
int OLIBCFileUnlockByFile(int fd);

ORVA_END_DECLS

#endif
