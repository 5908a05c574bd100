// Volume information: the volume table joined with the mount table. Every volume of the table is listed, mounted or
// not, with its device spelt as the table spells it; a volume counts as mounted when the topmost mount at its mount
// path is of its device (the same node, however either path spells it). External shares are not in the table: they
// are known by their mounts alone.
#include <libmount.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/platform/volume_table.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "files/links.h"
#include "volume/paths.h"

namespace volume = orva::platform::volume;

namespace {

using orva::platform::Resolved;

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr std::string_view kDevPrefix = "/dev/";
constexpr const char* kReadOnly = "ro";

struct Mount {
  std::string source;
  std::string target;
  std::string type;
  bool readOnly = false;
};

struct FreeTable {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct FreeIter {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};

bool HasReadOnly(const char* options) {
  char* value = nullptr;
  size_t size = 0;
  return options && mnt_optstr_get_option(options, kReadOnly, &value, &size) == 0;
}

// The mounts in the order the kernel lists them, so that the last one at a path is the topmost; nothing (0x0A00)
// when the table cannot be read.
std::optional<std::vector<Mount>> ReadMounts() {
  const std::unique_ptr<libmnt_table, FreeTable> table(mnt_new_table_from_file(kMountInfo));
  if (!table) {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to read [%s]", kMountInfo);
    return std::nullopt;
  }
  const std::unique_ptr<libmnt_iter, FreeIter> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) throw std::bad_alloc();
  std::vector<Mount> mounts;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const auto text = [](const char* value) { return std::string(value ? value : ""); };
    const bool readOnly = HasReadOnly(mnt_fs_get_vfs_options(fs)) || HasReadOnly(mnt_fs_get_fs_options(fs));
    mounts.push_back({text(mnt_fs_get_source(fs)), text(mnt_fs_get_target(fs)), text(mnt_fs_get_fstype(fs)), readOnly});
  }
  return mounts;
}

const Mount* TopmostAt(const std::vector<Mount>& mounts, std::string_view target) {
  const Mount* found = nullptr;
  for (const auto& mount : mounts) {
    if (mount.target == target) found = &mount;
  }
  return found;
}

// "/dev/vg1/volume_1" and "/dev/mapper/vg1-volume_1" are links to one node.
bool SameDevice(const std::string& a, const std::string& b) { return a == b || Resolved(a) == Resolved(b); }

int LocationOf(std::string_view mountPath) {
  const auto named = volume::VolumeNamed(mountPath);
  return named ? named->location : VOLUME_LOCATION_INTERNAL;
}

// The record of a volume: its mount when it is mounted, else the type found on its device.
bool Describe(const std::string& device, const std::string& mountPath, const Mount* mount, VolumeInfo& info) {
  info = VolumeInfo{};
  if (!orva::CopyText(info.szDevName, device) || !orva::CopyText(info.szMountPath, mountPath)) return false;
  info.location = LocationOf(mountPath);
  if (mount) {
    info.blMounted = 1;
    info.blReadWrite = mount->readOnly ? 0 : 1;
    info.fsType = ORVAFSGetFSIdByName(mount->type.c_str());
  } else {
    // An empty or absent device is a fact of this volume, not a failure of the listing: the slot stays as it was.
    const int code = OLIBCErrGet();
    const std::string file = OLIBCErrorGetFile();
    const int line = OLIBCErrorGetLine();
    info.fsType = ORVAFSTypeGetFromDisk(device.c_str());
    OLIBCErrSetEx(code, file.c_str(), line);
  }
  return true;
}

struct Volume {
  std::string device;
  std::string mountPath;
};

// The volumes of the table; nothing when it cannot be read (the reader's error stays in the slot).
std::optional<std::vector<Volume>> ReadVolumes() {
  orva::Owned<VolumeTableEntry> table;
  if (OLIBVolumeTableEnum(nullptr, nullptr, orva::Out(table)) < 0) return std::nullopt;
  std::vector<Volume> volumes;
  for (const VolumeTableEntry* entry = table.get(); entry; entry = entry->pNext) {
    volumes.push_back({entry->szDevice, entry->szMountPath});
  }
  return volumes;
}

const Mount* MountOf(const std::vector<Mount>& mounts, const Volume& volume) {
  const Mount* top = TopmostAt(mounts, volume.mountPath);
  return top && SameDevice(top->source, volume.device) ? top : nullptr;
}

struct FreeInfo {
  void operator()(VolumeInfo* info) const { std::free(info); }
};
using InfoOwner = std::unique_ptr<VolumeInfo, FreeInfo>;

InfoOwner NewInfo() {
  InfoOwner info(static_cast<VolumeInfo*>(std::calloc(1, sizeof(VolumeInfo))));
  if (!info) throw std::bad_alloc();
  return info;
}

// A list of records in the order they are added, of the locations asked for (a mask of 0: every location).
class InfoList {
 public:
  explicit InfoList(int locationMask) : locationMask_(locationMask) {}

  // Adds the record of a volume unless a name of it is too long or it lies elsewhere.
  void Add(const std::string& device, const std::string& mountPath, const Mount* mount) {
    auto info = NewInfo();
    if (!Describe(device, mountPath, mount, *info)) {
      LOG(LOG_WARNING, "Skip the volume [%s]: a name too long", mountPath.c_str());
      return;
    }
    if (locationMask_ != 0 && !(info->location & locationMask_)) return;
    VolumeInfo* added = info.release();
    if (last_) {
      last_->pNext = added;
    } else {
      head_.reset(added);
    }
    last_ = added;
  }
  VolumeInfo* Release() { return head_.release(); }

 private:
  int locationMask_;
  orva::Owned<VolumeInfo> head_;
  VolumeInfo* last_ = nullptr;
};

// The mounts of external shares: the topmost mount at each path that names a share's root.
std::vector<const Mount*> ExternalShares(const std::vector<Mount>& mounts) {
  std::vector<const Mount*> shares;
  for (const auto& mount : mounts) {
    const auto named = volume::VolumeNamed(mount.target);
    if (!named || named->kind != VOLUME_PATH_EXTERNAL || named->root != mount.target) continue;
    if (TopmostAt(mounts, mount.target) == &mount) shares.push_back(&mount);
  }
  return shares;
}

}  // namespace

int ORVAMountVolInfoGet(const char* path, VolumeInfo* info) try {
  if (!path || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string canonical = volume::Canonical(path);
  if (canonical.empty()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Not an absolute path: [%s]", path);
  const auto volumes = ReadVolumes();
  if (!volumes) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]", VOLUME_TABLE_FILE);
  const auto mounts = ReadMounts();
  if (!mounts) return -1;

  const Volume* holder = nullptr;
  for (const auto& candidate : *volumes) {
    const bool inside = !candidate.mountPath.empty() && volume::IsInside(canonical, candidate.mountPath);
    if (inside && (!holder || candidate.mountPath.size() > holder->mountPath.size())) holder = &candidate;
  }
  if (holder) {
    if (!Describe(holder->device, holder->mountPath, MountOf(*mounts, *holder), *info)) {
      return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "A name of the volume [%s] is too long", holder->mountPath.c_str());
    }
    return 0;
  }
  const auto named = volume::VolumeNamed(canonical);
  const Mount* share = named && named->kind == VOLUME_PATH_EXTERNAL ? TopmostAt(*mounts, named->root) : nullptr;
  if (!share) return FAIL_SILENT(OLIBC_ERR_NOT_FOUND);
  if (!Describe(share->source, share->target, share, *info)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "A name of the share [%s] is too long", share->target.c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

VolumeInfo* ORVAMountVolInfoEnum(int locationMask, int kind) try {
  if (kind != VOLUME_INFO_ENUM_ALL) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Unknown kind %d", kind);
  const auto volumes = ReadVolumes();
  if (!volumes) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]", VOLUME_TABLE_FILE);
  const auto mounts = ReadMounts();
  if (!mounts) return nullptr;
  InfoList list(locationMask);
  for (const auto& entry : *volumes) list.Add(entry.device, entry.mountPath, MountOf(*mounts, entry));
  return list.Release();
}
CATCH_NO_MEMORY(nullptr)

VolumeInfo* ORVAMountVolAllEnum(int locationMask, int mountedOnly, int /*flags*/) try {
  const auto volumes = ReadVolumes();
  if (!volumes) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]", VOLUME_TABLE_FILE);
  const auto mounts = ReadMounts();
  if (!mounts) return nullptr;
  InfoList list(locationMask);
  for (const auto& entry : *volumes) {
    const Mount* mount = MountOf(*mounts, entry);
    if (mount || !mountedOnly) list.Add(entry.device, entry.mountPath, mount);
  }
  for (const Mount* share : ExternalShares(*mounts)) {
    const bool listed = std::any_of(volumes->begin(), volumes->end(),
                                    [&](const Volume& entry) { return entry.mountPath == share->target; });
    if (!listed) list.Add(share->source, share->target, share);
  }
  return list.Release();
}
CATCH_NO_MEMORY(nullptr)

void ORVAMountVolInfoFree(VolumeInfo* list) {
  while (list) std::free(std::exchange(list, list->pNext));
}

int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size) try {
  if (!volumePath || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (orva::StartsWith(volumePath, kDevPrefix)) return orva::CopyOut(buffer, size, volumePath);
  const std::string canonical = volume::Canonical(volumePath);
  const auto volumes = ReadVolumes();
  if (!volumes) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]", VOLUME_TABLE_FILE);
  for (const auto& entry : *volumes) {
    if (!canonical.empty() && entry.mountPath == canonical) return orva::CopyOut(buffer, size, entry.device);
  }
  return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No volume of the path [%s]", volumePath);
}
CATCH_NO_MEMORY(-1)

int ORVAFSHasMountPoint(const char* path) try {
  const std::string canonical = path ? volume::Canonical(path) : std::string();
  if (canonical.empty()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto mounts = ReadMounts();
  if (!mounts) return -1;
  return TopmostAt(*mounts, canonical) ? 1 : 0;
}
CATCH_NO_MEMORY(-1)
