// Pool batch locks: an flock of one file per pool. flock rather than a record lock, because it belongs to the open
// file: a second batch of the same process waits like any other, and closing another descriptor of the file does not
// let the lock go.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/errors.h>
#include <orva/platform/storage_mgmt.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

// Made in this order, each in the one before.
constexpr const char* kLockFolders[] = {"/run/space", "/run/space/lock", "/run/space/lock/pool_batch"};
constexpr std::string_view kLockFolder = "/run/space/lock/pool_batch";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kReusePrefix = "reuse_";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0644;
constexpr int kNotHeld = -1;

// The text of a fixed field, which need not end in a zero.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return {field, ::strnlen(field, N)};
}

// A pool's lock name: its space path with each "/" turned into "_" ("/dev/vg1" is "_dev_vg1"). The parent path is the
// pool's path for a pool's volume and the space's own path for a top-level space.
std::string PoolLockName(const SpaceInfo& space) {
  const std::string_view parent = FieldText(space.szParent);
  std::string name(parent.empty() ? FieldText(space.szPath) : parent);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// "reuse_<N>", whether the caller gave the whole id or its number.
std::string ReuseLockName(std::string_view reuseId) {
  return orva::StartsWith(reuseId, kReusePrefix) ? std::string(reuseId)
                                                 : std::string(kReusePrefix) + std::string(reuseId);
}

std::string LockFile(const std::string& name) { return orva::PathIn(kLockFolder, name) + std::string(kLockSuffix); }

// Whether the record holds a lock of this library. A record that a caller only zeroed holds descriptor 0, which must
// never be taken for a lock and closed.
bool HoldsLock(const ORVAStgPoolBatchLockRecord& record) {
  if (record.fd < 0) return false;
  char target[PATH_MAX];
  const std::string link = orva::Format("/proc/self/fd/%d", record.fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
  return orva::StartsWith(std::string_view(target, static_cast<std::size_t>(length)), std::string(kLockFolder) + "/");
}

int Take(void* lock, const std::string& name) {
  auto& record = *static_cast<ORVAStgPoolBatchLockRecord*>(lock);
  if (name.empty() || name.find('/') != std::string::npos) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad pool name [%s]", name.c_str());
  }
  if (HoldsLock(record)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "The record holds a pool batch lock already");
  record.fd = kNotHeld;
  for (const char* folder : kLockFolders) {
    if (!orva::MakeDirectory(folder, kFolderMode)) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to mkdir [%s]: %m", folder);
  }
  const std::string file = LockFile(name);
  orva::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kLockFileMode));
  if (!fd) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to open [%s]: %m", file.c_str());
  if (orva::RetryOnInterrupt([&] { return ::flock(fd.Get(), LOCK_EX); }) != 0) {
    return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock [%s]: %m", file.c_str());
  }
  record.fd = fd.Release();
  return 0;
}

}  // namespace

int ORVAStgPoolBatchLock(void* lock, const SpaceInfo* pool) try {
  if (!lock || !pool) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return Take(lock, PoolLockName(*pool));
}
CATCH_NO_MEMORY(-1)

int ORVAStgPoolBatchLockByReuseId(void* lock, const char* reuseId) try {
  if (!lock || !reuseId) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return Take(lock, *reuseId ? ReuseLockName(reuseId) : std::string());
}
CATCH_NO_MEMORY(-1)

void ORVAStgPoolBatchUnlock(void* lock) try {
  if (!lock) return;
  auto& record = *static_cast<ORVAStgPoolBatchLockRecord*>(lock);
  if (!HoldsLock(record)) return;
  orva::Fd fd(std::exchange(record.fd, kNotHeld));
  // Released for the open file, so a child forked during the batch that still has the descriptor does not keep it.
  if (::flock(fd.Get(), LOCK_UN) != 0) LOG(LOG_WARNING, "Failed to unlock a pool batch lock: %m");
}
CATCH_NO_MEMORY()
