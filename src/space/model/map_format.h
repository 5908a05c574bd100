// The words of the space map that its writer and its reader share.
#pragma once

#include <cstdint>

#include <orva/storage/raid.h>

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

}  // namespace orva::space
