// Sizes and paths that several parts of the RAID layer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_disk.h>

namespace orva::raid {

// An array UUID in text, with its terminating NUL.
constexpr std::size_t kUUIDSize = 64;

// The model's fixed settings.
constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;

// The whole disk of a disk or member path, in the path's form ("/dev/sda3" gives "/dev/sda", "sdb" stays "sdb");
// nothing when the path names no disk.
inline std::optional<std::string> WholeDiskOf(const char* path) {
  // A member path's room: its whole disk is never longer.
  constexpr std::size_t kDiskNameSize = 128;
  char disk[kDiskNameSize] = "";
  if (DiskPartitionNumRemove(path, disk, sizeof disk) != 0) return std::nullopt;
  return disk;
}

// The flag file that marks a disk deactivated until reboot, by the disk's kernel name ("sda").
inline std::string DeactivatedFlagPath(std::string_view name) {
  return std::string(SPACE_DISK_FLAG_FOLDER "/").append(name).append("/deactivated");
}

// A member that md marks faulty, or that failed on error, is a failed member.
constexpr bool IsFailedMember(uint32_t state) { return state == RAID_DISK_FAULTY || state == RAID_DISK_ERROR; }

// The md module's switch of fast rebuild; absent on kernels without it.
constexpr const char* kFastRebuildParameter = "/sys/module/md_mod/parameters/enable_fast_rebuild";
// A member's md state attribute, and the word that withdraws a hot-replacement request written to it.
constexpr const char* kMemberState = "state";
constexpr const char* kWithdrawReplacement = "-want_replacement";

// The system arrays, which every internal disk joins: root and swap.
constexpr const char* kRootArray = "/dev/md0";
constexpr const char* kSwapArray = "/dev/md1";

// The words of the levels, as md and the space map write them. A reader that takes the first word beginning its text
// finds "raid10" before "raid1" and reads "raid5+spare" as RAID5.
struct LevelName {
  uint32_t level;
  const char* name;
};
inline constexpr LevelName kLevelNames[] = {
    {RAID_LEVEL_RAID6, "raid6"},   {RAID_LEVEL_RAID5, "raid5"}, {RAID_LEVEL_RAID10, "raid10"},
    {RAID_LEVEL_RAID1, "raid1"},   {RAID_LEVEL_RAID0, "raid0"}, {RAID_LEVEL_LINEAR, "linear"},
    {RAID_LEVEL_RAIDQ4, "raidQ4"},
};

}  // namespace orva::raid
