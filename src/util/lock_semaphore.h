// What the storage locks share: their directory, their files and the semaphore behind each file.
#pragma once

namespace orva {

constexpr const char* kLockDirectory = "/run/space/lock";

// Makes /run/space (0755) and its lock directory (01777) when missing, and gives them these modes when found with
// others. The lock directory is open to every user, because the semaphores are (programs of other users take the
// same locks); the sticky bit keeps one user from removing or replacing another's files, and /run/space stays
// writable only by root, so nobody but root can replace the space map or the lock directory itself. Failures are
// logged; the steps that follow report what they then cannot do.
void PrepareLockDirectory();

// The semaphore set behind a lock file, with the file made when missing and the set made with value 1 (free) when
// missing. Anything but a regular file at the path is refused. -1 on failure, logged except when semget fails for
// another reason than finding the set made already.
int OpenLockSemaphore(const char* lockFile);

// Takes the one unit of a lock's semaphore with SEM_UNDO, so that the kernel gives it back when the holder exits,
// waiting up to the given whole seconds (0 tries once, a negative wait has no bound); a signal does not cut the wait
// short. 0, or -1: the wait expired (0x2E00, not logged), another failure, such as the set being removed while
// waiting (logged).
int TakeLockSemaphore(int semaphore, int waitSeconds);

}  // namespace orva
