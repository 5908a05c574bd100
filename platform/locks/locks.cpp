// Numbered locks and locks on named files, both flock() locks.
//
// A numbered lock is a flock on /run/lock/orva/<number as eight hex digits, without its mode bits>. The process keeps
// one descriptor per number it holds and counts the takes, so that nested takes succeed at once and only the outermost
// release unlocks. That bookkeeping belongs to the process that took the lock: a forked child inherits the descriptor
// (which shares the parent's lock) but not the holding; in the child the lock counts as not held, a take waits for the
// parent like any other process, and a release fails without touching the parent's lock. A release unlocks the open
// file before closing it, so that a child still holding an inherited copy of the descriptor does not keep the lock
// alive. Descriptors are close-on-exec.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>

#include <orva/platform/locks.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

constexpr const char* kRunLock = "/run/lock";
constexpr mode_t kRunLockMode = 01777;          // as the system makes it
constexpr const char* kLockDirectory = "orva";  // in kRunLock
constexpr mode_t kLockDirectoryMode = 0755;
constexpr mode_t kLockFileMode = 0644;
constexpr int kWaitForever = -1;  // or any negative number of seconds

// flock() has no timed wait, and the library may use neither signals nor threads of its own: a bounded wait tries
// again after pauses that grow from the first to the longest.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{50};

enum class Got { kLocked, kBusy, kFailed };

// Takes a flock, waiting up to seconds (0: once; negative: without a bound).
Got FlockWithin(int fd, bool exclusive, int seconds) {
  const int operation = exclusive ? LOCK_EX : LOCK_SH;
  if (seconds < 0) {
    return orva::RetryOnInterrupt([&] { return ::flock(fd, operation); }) == 0 ? Got::kLocked : Got::kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (auto pause = kFirstPause;; pause = std::min(pause * 2, kLongestPause)) {
    if (::flock(fd, operation | LOCK_NB) == 0) return Got::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) return Got::kFailed;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Got::kBusy;
    const auto rest =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    const struct timespec wait = {.tv_sec = 0, .tv_nsec = static_cast<long>(rest.count())};
    ::nanosleep(&wait, nullptr);
  }
}

// Makes a directory when it is missing and opens it, never through a link.
orva::Fd OpenDirectory(int parent, const char* path, mode_t mode) {
  if (::mkdirat(parent, path, mode) == 0) {
    orva::Fd made(::openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made && ::fchmod(made.Get(), mode) != 0) return orva::Fd();  // the umask does not decide it
    return made;
  }
  if (errno != EEXIST) return orva::Fd();
  return orva::Fd(::openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens a regular file in a directory (or at a path, with AT_FDCWD), made when missing, never through a link: lock
// files sit in directories where anybody may plant a link or a FIFO for root to follow. errno is EINVAL for anything
// but a regular file.
orva::Fd OpenLockFile(int directory, const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  orva::Fd fd(::openat(directory, name, kFlags | O_CREAT | O_EXCL, kLockFileMode));
  if (fd) {
    if (::fchmod(fd.Get(), kLockFileMode) != 0) return orva::Fd();
    return fd;
  }
  if (errno != EEXIST) return orva::Fd();
  fd = orva::Fd(::openat(directory, name, kFlags));
  struct stat status;
  if (fd && (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))) {
    errno = EINVAL;
    return orva::Fd();
  }
  return fd;
}

orva::Fd OpenNumberedLock(unsigned number) {
  orva::Fd runLock = OpenDirectory(AT_FDCWD, kRunLock, kRunLockMode);
  orva::Fd directory = runLock ? OpenDirectory(runLock.Get(), kLockDirectory, kLockDirectoryMode) : orva::Fd();
  if (!directory) return directory;
  return OpenLockFile(directory.Get(), orva::Format("%08x", number).c_str());
}

struct Holding {
  orva::Fd fd;
  pid_t owner = 0;
  int takes = 0;
  bool exclusive = false;
};

// The numbered locks that this process, or a parent it was forked from, holds.
std::map<unsigned, Holding>& Holdings() {
  static std::map<unsigned, Holding> holdings;
  return holdings;
}

bool HeldHere(const Holding& holding) { return holding.takes > 0 && holding.owner == ::getpid(); }

int Release(orva::Fd fd) {
  if (!fd) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad descriptor");
  const bool unlocked = ::flock(fd.Get(), LOCK_UN) == 0;
  if (!fd.Close() || !unlocked) return FAIL("Failed to release a lock: %m");
  return 0;
}

int LockFile(const char* path, int exclusive, int seconds) {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Fd fd = OpenLockFile(AT_FDCWD, path);
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open lock file '%s': %m", path);
  switch (FlockWithin(fd.Get(), exclusive != 0, seconds)) {
    case Got::kLocked:
      return fd.Release();
    case Got::kBusy:
      return FAIL_WITH(OLIBC_ERR_LOCK, "Lock on '%s' not obtained in %d seconds", path, seconds);
    case Got::kFailed:
      break;
  }
  return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock '%s': %m", path);
}

}  // namespace

int OLIBCFileLock(unsigned int lockNumber, int waitSeconds) try {
  const unsigned number = lockNumber & ~static_cast<unsigned>(OLIBC_LOCK_MODE_BITS);
  const bool shared = lockNumber & OLIBC_LOCK_SHARED;
  if (number == 0 || (shared && (lockNumber & OLIBC_LOCK_EXCLUSIVE))) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad lock number 0x%X", lockNumber);
  }
  auto& holding = Holdings()[number];
  if (HeldHere(holding)) {
    // A shared hold cannot become exclusive in place: flock would drop it first, and two such holders deadlock.
    if (!shared && !holding.exclusive) return FAIL_WITH(OLIBC_ERR_LOCK, "Lock 0x%X is held shared", number);
    ++holding.takes;
    return holding.fd.Get();
  }
  holding = Holding{};  // a parent's: its descriptor is closed here, which leaves the parent's lock alone
  orva::Fd fd = OpenNumberedLock(number);
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open lock 0x%X: %m", number);
  const int seconds = (lockNumber & OLIBC_LOCK_WAIT) ? waitSeconds : 0;
  switch (FlockWithin(fd.Get(), !shared, seconds)) {
    case Got::kLocked:
      holding = Holding{.fd = std::move(fd), .owner = ::getpid(), .takes = 1, .exclusive = !shared};
      return holding.fd.Get();
    case Got::kBusy:
      return FAIL_WITH(OLIBC_ERR_LOCK, "Lock 0x%X not obtained in %d seconds", number, seconds);
    case Got::kFailed:
      break;
  }
  return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to take lock 0x%X: %m", number);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileUnlock(unsigned int lockNumber) {
  auto& holdings = Holdings();
  const auto found = holdings.find(lockNumber & ~static_cast<unsigned>(OLIBC_LOCK_MODE_BITS));
  if (found == holdings.end() || !HeldHere(found->second)) {
    return FAIL_WITH(OLIBC_ERR_LOCK, "Lock 0x%X is not held by this process", lockNumber);
  }
  if (--found->second.takes > 0) return 0;
  orva::Fd fd = std::move(found->second.fd);
  holdings.erase(found);
  return Release(std::move(fd));
}

int OLIBCFileLockByFile(const char* path, int exclusive) { return LockFile(path, exclusive, kWaitForever); }

int OLIBCFileLockTimeByFile(const char* path, int exclusive, int seconds) {
  return LockFile(path, exclusive, std::max(seconds, 0));
}

int OLIBCFileUnlockByFile(int fd) { return Release(orva::Fd(fd)); }
