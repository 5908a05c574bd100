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

namespace orva::space {

// A level is read by the first of these names that begins its text, so "raid10" comes before "raid1" and "raid5+spare"
// reads as RAID5.
struct LevelName {
  uint32_t level;
  const char* name;
};
inline constexpr LevelName kLevelNames[] = {
    {RAID_LEVEL_RAID6, "raid6"},   {RAID_LEVEL_RAID5, "raid5"}, {RAID_LEVEL_RAID10, "raid10"},
    {RAID_LEVEL_RAID1, "raid1"},   {RAID_LEVEL_RAID0, "raid0"}, {RAID_LEVEL_LINEAR, "linear"},
    {RAID_LEVEL_RAIDQ4, "raidQ4"},
};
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
