#include <blkid/blkid.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/fs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

struct FsName {
  int type;
  std::string_view name;  // as mount -t, mkfs.<name> and blkid's TYPE know it
  bool internal;          // the system makes its volumes with it; the others are read on external disks only
};
constexpr std::array<FsName, 7> kFsNames = {{{ORVA_FS_VFAT, "vfat", false},
                                             {ORVA_FS_EXT3, "ext3", true},
                                             {ORVA_FS_EXT4, "ext4", true},
                                             {ORVA_FS_BTRFS, "btrfs", true},
                                             {ORVA_FS_NTFS, "ntfs", false},
                                             {ORVA_FS_HFSPLUS, "hfsplus", false},
                                             {ORVA_FS_EXFAT, "exfat", false}}};

constexpr std::string_view kDev = "/dev/";
// blkid_do_safeprobe: a signature found, none found, or more than one that contradict each other.
constexpr int kProbeFound = 0;
constexpr int kProbeAmbivalent = -2;

struct FreeProbe {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, FreeProbe>;

std::optional<int> TypeOfName(std::string_view name) {
  for (const auto& entry : kFsNames) {
    if (entry.name == name) return entry.type;
  }
  return std::nullopt;
}

const FsName* EntryOfType(int type) {
  for (const auto& entry : kFsNames) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

std::optional<std::string_view> NameOfType(int type) {
  const FsName* entry = EntryOfType(type);
  if (!entry) return std::nullopt;
  return entry->name;
}

// A device given by name ("sda3") is under /dev.
std::string DevicePath(const char* device) {
  const std::string_view given = device;
  return given.find('/') == std::string_view::npos ? std::string(kDev) + device : std::string(given);
}

// What the file-system superblock on a device says: its TYPE and UUID tags. A device that cannot be read records
// 0x0900; one without a file system gives empty tags.
struct Tags {
  std::string type;
  std::string uuid;
};
std::optional<Tags> ProbeDevice(const char* device) {
  const std::string path = DevicePath(device);
  Probe probe(blkid_new_probe_from_filename(path.c_str()));
  if (!probe) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_ERR, "Failed to open '%s': %m", path.c_str());
    return std::nullopt;
  }
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
  const int found = blkid_do_safeprobe(probe.get());
  if (found < 0 && found != kProbeAmbivalent) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_ERR, "Failed to probe '%s'", path.c_str());
    return std::nullopt;
  }
  Tags tags;
  if (found != kProbeFound) return tags;
  const char* value = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &value, nullptr) == 0 && value) tags.type = value;
  if (blkid_probe_lookup_value(probe.get(), "UUID", &value, nullptr) == 0 && value) tags.uuid = value;
  return tags;
}

}  // namespace

int ORVAFSTypeGetFromDisk(const char* device) try {
  if (!device || !*device) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto tags = ProbeDevice(device);
  if (!tags) return ORVA_FS_UNKNOWN;
  return TypeOfName(tags->type).value_or(ORVA_FS_UNKNOWN);
}
CATCH_NO_MEMORY(ORVA_FS_UNKNOWN)

int ORVAFSUuidGetFromDisk(const char* device, char* buffer, size_t size) try {
  if (!device || !*device || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto tags = ProbeDevice(device);
  if (!tags) return -1;
  if (tags->uuid.empty()) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No file system UUID on '%s'", device);
  if (!orva::CopyText(buffer, size, tags->uuid)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "The UUID of '%s' does not fit in %zu bytes", device, size);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSGetFSNameById(int type, char* buffer, size_t size) {
  const auto name = NameOfType(type);
  if (!name || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters: type %d", type);
  if (!orva::CopyText(buffer, size, *name)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "'%.*s' does not fit in %zu bytes", static_cast<int>(name->size()),
                     name->data(), size);
  }
  return 0;
}

int ORVAFSGetFSIdByName(const char* name) {
  if (!name) return ORVA_FS_UNKNOWN;
  return TypeOfName(name).value_or(ORVA_FS_UNKNOWN);
}

int ORVAFSTypeIsValid(int type) { return NameOfType(type) ? 1 : 0; }

int ORVAFSTypeInternalSupported(int type) {
  const FsName* entry = EntryOfType(type);
  return entry && entry->internal ? 1 : 0;
}
