// The UUIDs of mounted btrfs file systems (their fsid, from the kernel) and of ext and btrfs file systems on devices
// (from their superblocks, by libblkid).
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
constexpr std::string_view kBtrfsTypes[] = {"btrfs"};

struct FreeProbe {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

// The UUID of the file system on a device when its superblock is of one of the types; `none` is the error otherwise.
template <size_t N>
int UuidOfType(const char* device, char* buffer, size_t size, const std::string_view (&types)[N], int none,
               const char* kind) {
  if (!device || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::unique_ptr<std::remove_pointer_t<blkid_probe>, FreeProbe> probe(blkid_new_probe_from_filename(device));
  if (!probe) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open [%s]: %m", device);
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
  const char* type = nullptr;
  const char* uuid = nullptr;
  const bool probed = blkid_do_safeprobe(probe.get()) == 0;
  if (probed) blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr);
  const bool wanted = type && std::ranges::find(types, std::string_view(type)) != std::end(types);
  if (!wanted || blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0 || !uuid) {
    return FAIL_WITH(none, "No %s file system on [%s]", kind, device);
  }
  return orva::CopyOut(buffer, size, uuid);
}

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
  return UuidOfType(device, buffer, size, kExtTypes, OLIBC_ERR_NOT_FOUND, "ext");
}
CATCH_NO_MEMORY(-1)

int ORVAFSGetBTRFSUuidFromDisk(const char* device, char* buffer, size_t size) try {
  return UuidOfType(device, buffer, size, kBtrfsTypes, OLIBC_ERR_NOT_SUPPORTED, "btrfs");
}
CATCH_NO_MEMORY(-1)
