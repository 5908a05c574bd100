// Rewriting the file-system facts cache from every volume, so that size questions need not run the ext tools each
// time. One block per volume:
//   [<device>]
//   \t is_expansible=<0|1> \n
//   \t is_64bit=<0|1> \n
//   \t expansible_size_limit=<bytes, 0 when unknown> \n
// The temporary file is opened before any tool runs, so a cache that cannot be written costs no queries. A failed
// write or rename answers -1 as well as being logged: a caller must not believe a cache that was not written.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <orva/platform/locks.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"

namespace {

constexpr const char* kCacheFile = "/run/space/cache_filesystem_info";
constexpr const char* kCacheTemporary = "/run/space/cache_filesystem_info.tmp";
constexpr int kLockWaitSeconds = 10;
constexpr unsigned int kLockTaken = unsigned{OLIBC_LOCK_SPACE_MAP} | OLIBC_LOCK_EXCLUSIVE | OLIBC_LOCK_WAIT;

std::string BlockOf(const char* device) {
  uint64_t limit = 0;
  if (ORVAFSGetExpansibleSizeLimit(device, &limit) < 0) limit = 0;
  const int expansible = ORVAVolExpansible(device) == 0 ? 1 : 0;
  const int wide = FSCheck64bitFeature(device) == 0 ? 1 : 0;
  return orva::Format("[%s]\n\t is_expansible=%d \n\t is_64bit=%d \n\t expansible_size_limit=%llu \n", device,
                      expansible, wide, static_cast<unsigned long long>(limit));
}

}  // namespace

int ORVAVolFSCacheDump(void) try {
  const orva::UmaskScope restore(0);
  const bool locked = OLIBCFileLock(kLockTaken, kLockWaitSeconds) >= 0;
  if (!locked) LOG(LOG_ERR, "lock 'storage manager failed, orvaerr=" ERRSLOT_FMT, ERRSLOT);
  const orva::Guard unlock([&] {
    if (locked) OLIBCFileUnlock(OLIBC_LOCK_SPACE_MAP);
  });
  const orva::UmaskScope files(orva::kWriteMask);

  orva::Fd file(::open(kCacheTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return FAIL("failed to fopen /run/space/cache_filesystem_info, errno=%m");

  std::string content;
  const orva::Owned<VolumeInfo> volumes(ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL));
  for (const VolumeInfo& volume : orva::Each(volumes.get())) content += BlockOf(volume.szDevName);
  const int result = volumes ? 0 : -1;
  if (!volumes) LOG(LOG_WARNING, "[Info] NO volume exists, skip generate fstab");

  const bool written =
      orva::WriteAt(file.Get(), content.data(), content.size(), 0) == content.size() && ::fsync(file.Get()) == 0;
  if (!file.Close() || !written) {
    const orva::Guard remove([] { ::unlink(kCacheTemporary); });
    return FAIL("Failed to write '%s', errno=%m", kCacheTemporary);
  }
  if (::rename(kCacheTemporary, kCacheFile) != 0) {
    const orva::Guard remove([] { ::unlink(kCacheTemporary); });
    return FAIL("Failed to rename '%s' to '%s'", kCacheTemporary, kCacheFile);
  }
  return result;
}
CATCH_NO_MEMORY(-1)
