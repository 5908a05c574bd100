// The file systems mounted at volume paths, from the mount table (libmount) and statvfs, and the numbers of volume
// paths.
#include "fs/mounts.h"

#include <libmount.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <orva/platform/fs.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "disk/sysfs.h"

namespace orva::platform::fs {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr const char* kReadOnlyOption = "ro";
constexpr const char* kExt4Sysfs = "/sys/fs/ext4/";
constexpr const char* kErrorsCount = "/errors_count";
// In a btrfs's sysfs folder: one folder per member, by device id, each with its error counters.
constexpr const char* kBtrfsDevInfo = "/devinfo";
constexpr const char* kBtrfsErrorStats = "/error_stats";
constexpr std::string_view kVolumePrefix = "/volume";
constexpr int kFound = 1;
constexpr int kNotMounted = 0;

struct FreeTable {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using Table = std::unique_ptr<libmnt_table, FreeTable>;

bool HasReadOnly(const char* options) {
  char* value = nullptr;
  size_t size = 0;
  return options && mnt_optstr_get_option(options, kReadOnlyOption, &value, &size) == 0;
}

// The mount table, or nothing with 0x0900.
Table ReadMountTable() {
  Table table(mnt_new_table_from_file(kMountInfo));
  if (!table) REPORT_WITH(OLIBC_ERR_OPEN, "Failed to read [%s]", kMountInfo);
  return table;
}

// The topmost file system mounted at the mount point: the last one the table lists there.
libmnt_fs* TopmostAt(libmnt_table* table, std::string_view mountPoint) {
  libmnt_fs* found = nullptr;
  libmnt_fs* fs = nullptr;
  std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  if (!iter) throw std::bad_alloc();
  while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (target && mountPoint == target) found = fs;
  }
  return found;
}

// The errors a file system has recorded: an ext3 or ext4 since its last check, a btrfs on any member since its
// counters were last reset. 0 for other types; nothing when the kernel does not tell.
std::optional<uint64_t> RecordedErrors(libmnt_fs* fs, int type) {
  if (type == ORVA_FS_EXT3 || type == ORVA_FS_EXT4) {
    const dev_t device = mnt_fs_get_devno(fs);
    const auto name = disk::NameOfNumbers(major(device), minor(device));
    const auto count = name ? ReadFile(kExt4Sysfs + *name + kErrorsCount) : std::nullopt;
    return count ? ParseUnsigned(TrimLine(*count)) : std::nullopt;
  }
  if (type != ORVA_FS_BTRFS) return 0;
  // Btrfs mounts show an anonymous device number; the source names a member.
  const char* source = mnt_fs_get_source(fs);
  const auto member = source ? disk::KernelName(source) : std::nullopt;
  const auto folder = member ? disk::BtrfsFolderOf(*member) : std::nullopt;
  if (!folder) return std::nullopt;
  const auto devices = EntriesOf(*folder + kBtrfsDevInfo);
  if (devices.empty()) return std::nullopt;
  uint64_t errors = 0;
  for (const auto& device : devices) {
    const auto stats = ReadFile(*folder + kBtrfsDevInfo + "/" + device + kBtrfsErrorStats);
    const auto count = stats ? BtrfsErrorCount(*stats) : std::nullopt;
    if (!count) return std::nullopt;
    errors += *count;
  }
  return errors;
}

// The type of the file system that holds a path. Each btrfs subvolume has a device number of its own, which the mount
// table shows only for the mounted one, so btrfs is known by its magic; every other type by the mount of its device,
// since ext3 and ext4 share theirs.
int TypeHolding(const char* path) {
  struct stat node{};
  struct statfs holder{};
  if (::stat(path, &node) != 0 || ::statfs(path, &holder) != 0) {
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to read [%s]: %m", path);
  }
  if (holder.f_type == BTRFS_SUPER_MAGIC) return ORVA_FS_BTRFS;
  const auto table = ReadMountTable();
  if (!table) return -1;
  libmnt_fs* mounted = mnt_table_find_devno(table.get(), node.st_dev, MNT_ITER_BACKWARD);
  if (!mounted) return FAIL_WITH(OLIBC_ERR_OPEN, "No mount holds [%s]", path);
  return ORVAFSGetFSIdByName(mnt_fs_get_fstype(mounted));
}

template <std::size_t N>
bool Fits(char (&field)[N], const char* text) {
  return CopyText(field, text ? text : "");
}

}  // namespace

}  // namespace orva::platform::fs

namespace fs = orva::platform::fs;

int FSInfoGet(const char* mountPath, FSInfo** info) try {
  if (!info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *info = nullptr;
  const std::string mountPoint(mountPath ? fs::MountPointOf(mountPath) : std::string_view());
  if (mountPoint.empty()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto table = fs::ReadMountTable();
  if (!table) return -1;
  libmnt_fs* mounted = fs::TopmostAt(table.get(), mountPoint);
  if (!mounted) return fs::kNotMounted;

  struct statvfs room{};
  if (statvfs(mountPoint.c_str(), &room) != 0) {
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to statvfs [%s]: %m", mountPoint.c_str());
  }
  auto record = std::make_unique<FSInfo>();
  const char* typeName = mnt_fs_get_fstype(mounted);
  if (!fs::Fits(record->szDevice, mnt_fs_get_source(mounted)) || !fs::Fits(record->szMountPath, mountPoint.c_str()) ||
      !fs::Fits(record->szTypeName, typeName)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "A name of the file system at [%s] is too long", mountPoint.c_str());
  }
  record->type = ORVAFSGetFSIdByName(typeName);
  const fs::MountFlags flags{.mountReadOnly = fs::HasReadOnly(mnt_fs_get_vfs_options(mounted)),
                             .superReadOnly = fs::HasReadOnly(mnt_fs_get_fs_options(mounted))};
  const auto errors = fs::RecordedErrors(mounted, record->type);
  if (!errors) {
    LOG(LOG_WARNING, "The kernel tells no error count of the %s at [%s]; it is judged by its flags alone", typeName,
        mountPoint.c_str());
  }
  record->state = fs::StateOf(flags, errors.value_or(0));
  record->readWrite = fs::Writable(flags) ? 1 : 0;
  record->ullTotalBytes = static_cast<unsigned long long>(room.f_blocks) * room.f_frsize;
  record->ullFreeBytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
  record->ullFreeInodes = room.f_favail;
  record->ullTotalInodes = room.f_files;
  *info = record.release();
  return fs::kFound;
}
CATCH_NO_MEMORY(-1)

void FSInfoFree(FSInfo* info) { delete info; }

int ORVAGetFSType(const char* path, int mode) try {
  if (path && *path && mode == ORVA_GET_FS_TYPE_ANY_PATH) return fs::TypeHolding(path);
  const std::string mountPoint(path ? fs::MountPointOf(path) : std::string_view());
  if (mountPoint.empty() || mode != ORVA_GET_FS_TYPE_MOUNT_POINT) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto table = fs::ReadMountTable();
  if (!table) return -1;
  libmnt_fs* mounted = fs::TopmostAt(table.get(), mountPoint);
  // Nothing mounted is an answer, as FSInfoGet gives it, not a failure to log: callers ask of unmounted volumes.
  if (!mounted) return FAIL_SILENT(OLIBC_ERR_NOT_FOUND);
  return ORVAFSGetFSIdByName(mnt_fs_get_fstype(mounted));
}
CATCH_NO_MEMORY(-1)

int ORVAVolIDParse(const char* volumePath) {
  const std::string_view path = volumePath ? volumePath : "";
  if (!path.starts_with(fs::kVolumePrefix)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad volume path");
  const std::string_view digits = path.substr(fs::kVolumePrefix.size());
  const auto number = digits.empty() || digits.front() == '0' ? std::nullopt : orva::ParseInt(digits);
  if (!number || *number < 1 || *number > INT32_MAX) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad volume path [%.*s]", static_cast<int>(path.size()), path.data());
  }
  return static_cast<int>(*number);
}
