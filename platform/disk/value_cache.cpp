// Values kept per disk under /run, so that what is costly to learn of a disk is learnt once per boot.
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

// The kept value, or nothing without a log line when none is kept.
std::optional<std::string> Kept(const std::string& disk, const char* key) {
  const auto folder = FolderOf(disk.c_str(), key);
  if (!folder) return std::nullopt;
  return orva::ReadFile(*folder + "/" + key);
}

// The three values of a disk that is there now; nothing when it is not, or is no storage disk.
struct Learnt {
  std::string serial, id, container;
};
std::optional<Learnt> Learn(const std::string& disk) {
  if (DiskIsExist(disk.c_str()) != 1) return std::nullopt;
  char serial[sizeof(ORVADiskInfo::serial)];
  ORVADiskId id{};
  if (DiskSerialGet(disk.c_str(), serial, sizeof serial) < 0 || DiskPathParse(disk.c_str(), &id) < 0) {
    return std::nullopt;
  }
  const bool inside = id.container == ORVA_DISK_CONTAINER_INTERNAL;
  return Learnt{serial, std::to_string(id.number),
                inside ? std::string() : std::string(orva::platform::disk::WordOfContainer(id.container))};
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

// A value learnt of a disk that is there wins over a kept one: another disk may have taken the name since.
int ORVADiskCacheGet(const char* disk, const char* key, char* buffer, size_t size) try {
  const auto whole = WholeDisk(disk);
  const std::string_view asked = key ? key : "";
  const bool known = asked == kSerialKey || asked == kIdKey || asked == kContainerKey;
  if (!known || !whole || !FolderOf(whole->c_str(), key) || !buffer) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  std::optional<std::string> value;
  if (const auto learnt = Learn(*whole)) {
    const std::pair<const char*, const std::string*> values[] = {
        {kSerialKey, &learnt->serial}, {kIdKey, &learnt->id}, {kContainerKey, &learnt->container}};
    for (const auto& [name, text] : values) {
      if (ORVADiskUpdateStrValueCacheFile(whole->c_str(), name, text->c_str()) < 0) {
        LOG(LOG_WARNING, "Failed to keep [%s] of [%s]", name, whole->c_str());
      }
      if (asked == name) value = *text;
    }
  } else {
    value = Kept(*whole, key);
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
  const auto kept = Kept(*whole, kSmartOverviewKey);
  if (!kept) return 0;
  const auto value = orva::ParseInt(orva::TrimLine(*kept));
  if (!value || *value < ORVA_SMART_OVERVIEW_NORMAL || *value > ORVA_SMART_OVERVIEW_FAILING) {
    return FAIL_WITH(OLIBC_ERR_STATE_FILE, "Bad SMART overview status [%s] of [%s]", kept->c_str(), whole->c_str());
  }
  *status = static_cast<int>(*value);
  return 1;
}
CATCH_NO_MEMORY(-1)
