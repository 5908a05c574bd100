// The UUIDs of mounted btrfs file systems (their fsid, from the kernel) and of ext file systems on devices (from
// their superblocks, by libblkid).
#include <blkid.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <uuid.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

// Room of a UUID's text, terminating zero included.
constexpr size_t kUuidText = 37;
constexpr std::string_view kExtTypes[] = {"ext3", "ext4"};

struct FreeProbe {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

}  // namespace

int ORVAFSGetBTRFSUuid(const char* path, char* buffer, size_t size) try {
  if (!path || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
  struct statfs fs{};
  if (!fd || ::fstatfs(fd.Get(), &fs) != 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to open [%s]: %m", path);
  if (fs.f_type != BTRFS_SUPER_MAGIC) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "[%s] is not on btrfs", path);
  btrfs_ioctl_fs_info_args info{};
  if (::ioctl(fd.Get(), BTRFS_IOC_FS_INFO, &info) != 0) {
    return FAIL_WITH(OLIBC_ERR_READ, "Failed to read the btrfs of [%s]: %m", path);
  }
  char text[kUuidText];
  uuid_unparse_lower(info.fsid, text);
  return orva::CopyOut(buffer, size, text);
}
CATCH_NO_MEMORY(-1)

int ORVAFSGetExt4Uuid(const char* device, char* buffer, size_t size) try {
  if (!device || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::unique_ptr<std::remove_pointer_t<blkid_probe>, FreeProbe> probe(blkid_new_probe_from_filename(device));
  if (!probe) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open [%s]: %m", device);
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
  if (blkid_do_safeprobe(probe.get()) != 0) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No file system on [%s]", device);
  const char* type = nullptr;
  const char* uuid = nullptr;
  blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr);
  const bool ext = type && std::ranges::find(kExtTypes, std::string_view(type)) != std::end(kExtTypes);
  if (!ext || blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0 || !uuid) {
    return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No ext file system on [%s]", device);
  }
  return orva::CopyOut(buffer, size, uuid);
}
CATCH_NO_MEMORY(-1)
