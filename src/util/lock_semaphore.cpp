#include "util/lock_semaphore.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "util/run_folders.h"

namespace orva {

namespace {

constexpr mode_t kSpaceDirectoryMode = 0755;
constexpr mode_t kLockDirectoryMode = 01777;
constexpr mode_t kLockFileMode = 0644;
constexpr int kProjectId = 0;
constexpr int kOneSemaphore = 1;
constexpr int kSemaphoreMode = 0666;
constexpr int kFree = 1;
constexpr short kTake = -1;

using Clock = std::chrono::steady_clock;

// The fourth argument of semctl, which the caller defines.
union SemaphoreArgument {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// mkdir()+chmod rather than a shell tool under umask 0: the modes are exact whatever the caller's umask, and a link
// found in the directory's place is refused, never followed.
void PrepareDirectory(const char* path, mode_t mode) {
  if (!MakeDirectory(path, mode, true)) LOG(LOG_ERR, "failed to mkdir(%s), errno=%m", path);
}

// Whether what is at the path is a regular file itself; errno ELOOP for a link, EPERM for anything else.
bool IsRegularFile(const char* path) {
  struct stat status{};
  if (lstat(path, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return true;
  errno = S_ISLNK(status.st_mode) ? ELOOP : EPERM;
  return false;
}

// Created exclusively and without following a link: the directory is open to everyone, and ftok would follow a
// link planted there to a file of someone else's choosing.
bool MakeLockFile(const char* lockFile) {
  Fd file(open(lockFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
  if (!file) return errno == EEXIST && IsRegularFile(lockFile);
  return fchmod(file.Get(), kLockFileMode) == 0 && file.Close();
}

key_t KeyOf(const char* lockFile) {
  if (!MakeLockFile(lockFile)) {
    LOG(LOG_ERR, "failed to fopen(%s), errno=%m", lockFile);
    return -1;
  }
  const key_t key = ftok(lockFile, kProjectId);
  if (key == -1) LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lockFile);
  return key;
}

// False with errno EAGAIN when the wait expired.
bool Take(int semaphore, int waitSeconds) {
  sembuf take{.sem_num = 0, .sem_op = kTake, .sem_flg = SEM_UNDO};
  if (waitSeconds < 0) {
    return RetryOnInterrupt([&] { return semop(semaphore, &take, 1); }) == 0;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
    const auto nanos = left > 0 ? left : 0;
    constexpr long kNanosPerSecond = 1000000000;
    const timespec timeout{.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond),
                           .tv_nsec = static_cast<long>(nanos % kNanosPerSecond)};
    if (semtimedop(semaphore, &take, 1, &timeout) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void PrepareLockDirectory() {
  PrepareDirectory(kSpaceRunFolder, kSpaceDirectoryMode);
  PrepareDirectory(kLockDirectory, kLockDirectoryMode);
}

int OpenLockSemaphore(const char* lockFile) {
  const key_t key = KeyOf(lockFile);
  if (key == -1) return -1;  // logged where it failed, with its own cause

  // Only the creator sets the value; a process that finds the set uses it as it is.
  const int created = semget(key, kOneSemaphore, IPC_CREAT | IPC_EXCL | kSemaphoreMode);
  if (created >= 0) {
    if (semctl(created, 0, SETVAL, SemaphoreArgument{.val = kFree}) != 0) {
      LOG(LOG_ERR, "semctl fail (%s) errno = %m", lockFile);
      semctl(created, 0, IPC_RMID);  // never leave a set that nobody could ever take
      return -1;
    }
    return created;
  }
  if (errno != EEXIST) return -1;
  const int existing = semget(key, kOneSemaphore, kSemaphoreMode);
  if (existing < 0) return FAIL("semget fail (%s) errno = %m", lockFile);
  return existing;
}

int TakeLockSemaphore(int semaphore, int waitSeconds) {
  if (Take(semaphore, waitSeconds)) return 0;
  if (errno == EAGAIN) return FAIL_SILENT(OLIBC_ERR_TIMEOUT);
  return FAIL("semop fail semid %X errno = %m\n", semaphore);
}

}  // namespace orva
