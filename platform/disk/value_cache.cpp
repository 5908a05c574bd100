// Values kept per disk under /run, one file each: those the core stores itself, and those that must stay known of a
// disk once it is pulled, rewritten each time they are asked for while the disk is there.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "disk/names.h"
#include "disk/slots.h"

namespace {

constexpr const char* kRunFolder = "/run/orvastorage";
constexpr const char* kDisksFolder = "/run/orvastorage/disks";
constexpr mode_t kFolderMode = 0755;

// The values that stay known of a disk while it is gone, learnt each time it is there.
constexpr const char* kSerialKey = "serial";
constexpr const char* kIdKey = "id";
constexpr const char* kContainerKey = "container";
constexpr std::array<const char*, 3> kLastingKeys = {kSerialKey, kIdKey, kContainerKey};
constexpr const char* kSmartOverviewKey = "smart_overview_status";

// A name that stays one component of a path.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The disk's folder, or nothing for names that would leave it.
std::optional<std::string> FolderOf(const char* disk, const char* key) {
  if (!disk || !key) return std::nullopt;
  const std::string_view name = ORVADiskDevPrefixSkip(disk);
  if (!IsPlainName(name) || !IsPlainName(key)) return std::nullopt;
  return std::string(kDisksFolder) + "/" + std::string(name);
}

// The whole disk of a disk or partition name, or nothing for an empty one.
std::optional<std::string> WholeDisk(const char* disk) {
  const auto split = disk ? orva::platform::disk::SplitPartition(disk) : std::nullopt;
  if (!split) return std::nullopt;
  return split->disk;
}

// What is kept of a disk under a key: its value; nothing, without a log line, when none is kept; or a value that
// cannot be read, which is not the same as none.
struct Kept {
  std::optional<std::string> value;
  bool unreadable = false;
};
Kept KeptValue(const std::string& disk, const char* key) {
  const auto folder = FolderOf(disk.c_str(), key);
  if (!folder) return {};
  const std::string file = *folder + "/" + key;
  errno = 0;
  auto value = orva::ReadFile(file);
  if (!value && errno != ENOENT) {
    LOG(LOG_ERR, "Failed to read [%s]: %m", file.c_str());
    return {.unreadable = true};
  }
  return {.value = std::move(value)};
}

// Drops what is kept of a name, once the disk there is no longer the one it was kept of.
void Forget(const std::string& disk) {
  const auto folder = FolderOf(disk.c_str(), kSerialKey);
  if (!folder) return;
  for (const char* key : kLastingKeys) {
    const std::string file = *folder + "/" + key;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) LOG(LOG_WARNING, "Failed to remove [%s]: %m", file.c_str());
  }
}

// The three values of a disk, learnt now: present says whether the disk is there, and values are empty when it is
// there but cannot be learnt from (no storage disk, or sysfs cannot tell), the error slot then telling why.
struct Learnt {
  std::string serial, id, container;
};
struct Learning {
  bool present = false;
  std::optional<Learnt> values;
};
Learning Learn(const std::string& disk) {
  if (DiskIsExist(disk.c_str()) != 1) return {};
  char serial[sizeof(ORVADiskInfo::serial)];
  ORVADiskId id{};
  if (DiskSerialGet(disk.c_str(), serial, sizeof serial) < 0 || DiskPathParse(disk.c_str(), &id) < 0) {
    return {.present = true};
  }
  const bool inside = id.container == ORVA_DISK_CONTAINER_INTERNAL;
  return {.present = true,
          .values = Learnt{serial, std::to_string(id.number),
                           inside ? std::string() : std::string(orva::platform::disk::WordOfContainer(id.container))}};
}

}  // namespace

int ORVADiskUpdateStrValueCacheFile(const char* disk, const char* key, const char* value) try {
  const auto folder = FolderOf(disk, key);
  if (!folder || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (const std::string& path : {std::string(kRunFolder), std::string(kDisksFolder), *folder}) {
    if (!orva::MakeDirectory(path, kFolderMode))
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to mkdir [%s]: %m", path.c_str());
  }
  const std::string file = *folder + "/" + key;
  if (!orva::ReplaceFile(file, value)) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write [%s]: %m", file.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVADiskGetStrValueCacheFile(const char* disk, const char* key, char* buffer, size_t size) try {
  const auto folder = FolderOf(disk, key);
  if (!folder || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string file = *folder + "/" + key;
  const auto value = orva::ReadFile(file);
  if (!value) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to read [%s]: %m", file.c_str());
  if (!orva::CopyText(buffer, size, *value)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "Value of [%s] does not fit in %zu bytes", file.c_str(), size);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

// A value learnt of a disk that is there wins over a kept one: another disk may have taken the name since. So a disk
// that is there but cannot be learnt from is not answered by what was kept under its name either.
int ORVADiskCacheGet(const char* disk, const char* key, char* buffer, size_t size) try {
  const auto whole = WholeDisk(disk);
  const std::string_view asked = key ? key : "";
  const bool known = std::find(kLastingKeys.begin(), kLastingKeys.end(), asked) != kLastingKeys.end();
  if (!known || !whole || !FolderOf(whole->c_str(), key) || !buffer) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto learning = Learn(*whole);
  std::optional<std::string> value;
  if (learning.values) {
    const Learnt& learnt = *learning.values;
    const std::pair<const char*, const std::string*> values[] = {
        {kSerialKey, &learnt.serial}, {kIdKey, &learnt.id}, {kContainerKey, &learnt.container}};
    for (const auto& [name, text] : values) {
      if (ORVADiskUpdateStrValueCacheFile(whole->c_str(), name, text->c_str()) < 0) {
        LOG(LOG_WARNING, "Failed to keep [%s] of [%s]", name, whole->c_str());
      }
      if (asked == name) value = *text;
    }
  } else if (learning.present) {
    Forget(*whole);
    return FAIL("Failed to learn [%s] of [%s], which is there " ERRSLOT_FMT, key, disk, ERRSLOT);
  } else {
    const auto kept = KeptValue(*whole, key);
    if (kept.unreadable) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read the kept [%s] of [%s]", key, disk);
    value = kept.value;
  }
  if (!value) return FAIL_WITH(OLIBC_ERR_OPEN, "No [%s] known of [%s]", key, disk);
  if (!orva::CopyText(buffer, size, *value)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "[%s] of [%s] does not fit in %zu bytes", key, disk, size);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int SmartOverviewStatusCacheGet(const char* disk, int* status) try {
  const auto whole = WholeDisk(disk);
  if (!whole || !status || !FolderOf(whole->c_str(), kSmartOverviewKey)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  *status = ORVA_SMART_OVERVIEW_NONE;
  // A status that cannot be read may be an unhealthy one: it is an error, never "none".
  const auto kept = KeptValue(*whole, kSmartOverviewKey);
  if (kept.unreadable) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read the SMART overview status of [%s]", disk);
  if (!kept.value) return 0;
  const auto value = orva::ParseInt(orva::TrimLine(*kept.value));
  if (!value || *value < ORVA_SMART_OVERVIEW_NORMAL || *value > ORVA_SMART_OVERVIEW_FAILING) {
    return FAIL_WITH(OLIBC_ERR_STATE_FILE, "Bad SMART overview status [%s] of [%s]", kept.value->c_str(),
                     whole->c_str());
  }
  *status = static_cast<int>(*value);
  return 1;
}
CATCH_NO_MEMORY(-1)
