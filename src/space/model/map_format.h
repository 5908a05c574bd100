// The words of the space map that its writer and its reader share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <orva/storage/raid.h>
#include <orva/storage/space_map.h>

#include "base/text.h"
#include "raid/raid_common.h"

namespace orva::space {

using raid::kLevelNames;
using raid::LevelName;

// Follows the level of an array with a hot-spare member.
inline constexpr const char* kSpareSuffix = "+spare";

// The status words of member disks in the history copy.
struct DiskStatusName {
  uint32_t state;
  const char* name;
};
inline constexpr DiskStatusName kDiskStatusNames[] = {
    {RAID_DISK_IN_SYNC, "normal"},        {RAID_DISK_FAULTY, "failed"},   {RAID_DISK_ERROR, "crashed"},
    {RAID_DISK_REBUILDING, "rebuilding"}, {RAID_DISK_HOT_SPARE, "spare"},
};

inline constexpr const char* kGroupNormal = "normal";
inline constexpr const char* kGroupCrashed = "crashed";

// An SSD cache's reference in the map: "@ssd_cache", one separator and the UUID of the space it serves.
inline std::string SsdCacheReference(std::string_view servedUuid) {
  return std::string(SPACE_MAP_REFERENCE_SSD_CACHE ":").append(servedUuid);
}

// The served space's UUID in an SSD cache's reference: what follows "@ssd_cache" and its separator, empty when
// nothing does. A reference without that beginning is the UUID itself.
inline std::string_view SsdCacheServed(std::string_view reference) {
  if (!StartsWith(reference, SPACE_MAP_REFERENCE_SSD_CACHE)) return reference;
  constexpr std::size_t kUuidAt = sizeof(SPACE_MAP_REFERENCE_SSD_CACHE);  // the prefix and one separator
  return reference.substr(std::min(reference.size(), kUuidAt));
}

}  // namespace orva::space
