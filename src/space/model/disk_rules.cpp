/*
 * Turns disk names, sector counts and container bits into the answers that the device-facing
 * member-disk code builds on. Names are reduced to one folder-safe component before they become
 * part of a flag path, or to a whole-disk key when two names are to be compared. Sizes are split
 * into the system area, an unaligned tail and the usable rest, while placement is judged from
 * counts over the whole list. The functions share no changing state, so they can be called in any
 * order.
 */
#include "space/model/disk_rules.h"

#include <array>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/model/pool_lv_names.h"

namespace orva::space {

namespace {

// System-area sectors of layout versions 1 to 9; every other version takes kDefaultSystemArea.
constexpr uint64_t kDefaultSystemArea = 0x900000;
// Position 0 belongs to version 1, so entries must stay in version order.
constexpr std::array<uint64_t, 9> kSystemArea = {0x2833A4,           0x5FD8C7,           kDefaultSystemArea,
                                                 kDefaultSystemArea, kDefaultSystemArea, 0x8FE48B,
                                                 kDefaultSystemArea, kDefaultSystemArea, 0x1442000};
constexpr int kFirstLayoutVersion = 1;

constexpr std::string_view kDevPrefix = "/dev/";

// The name becomes a folder inside the flag path; a "/" or ".." in it would lead to some other
// folder.
bool IsFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

uint64_t SystemAreaSectors(int layoutVersion) {
  const int index = layoutVersion - kFirstLayoutVersion;
  // Version 1 reads entry 0 and version 9 entry 8; 0, negative numbers and 10 upwards take the
  // default.
  if (index < 0 || index >= static_cast<int>(kSystemArea.size())) return kDefaultSystemArea;
  return kSystemArea[static_cast<std::size_t>(index)];
}

std::optional<std::string> FaultyFlagDisk(std::string_view disk) {
  const auto name = pool_lv::LastComponent(disk);
  if (!IsFolderName(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> SysNotSupportFlagDisk(std::string_view diskPath) {
  if (!StartsWith(diskPath, kDevPrefix)) return std::nullopt;
  const auto name = diskPath.substr(kDevPrefix.size());
  // Since a "/" is refused, "/dev/sda" gives "sda" but "/dev/mapper/x" gives nothing.
  if (!IsFolderName(name)) return std::nullopt;
  return std::string(name);
}

std::string FlagPath(std::string_view disk, std::string_view flag) {
  return PathIn(PathIn(SPACE_DISK_FLAG_FOLDER, disk), flag);
}

std::optional<std::string> DiskKeyOf(const char* path) {
  const auto disk = raid::WholeDiskOf(path);
  if (!disk) return std::nullopt;
  return std::string(pool_lv::LastComponent(*disk));
}

bool IsSameDisk(const char* a, const char* b) {
  const auto keyA = DiskKeyOf(a);
  const auto keyB = DiskKeyOf(b);
  // Both keys must exist, or two unknown paths would compare as the same disk.
  return keyA && keyB && *keyA == *keyB;
}

SpaceDiskSizeRow SizeRow(std::string_view disk, uint64_t sectors, int layoutVersion) {
  SpaceDiskSizeRow row{};
  // A longer name is cut to leave room for the ending zero.
  CopyText(row.szDisk, disk.substr(0, sizeof(row.szDisk) - 1));
  const uint64_t remainder = sectors % SPACE_DISK_ALIGN_SECTORS;
  // The unaligned tail is given up along with the system area. Were the alignment 8 sectors, a
  // disk of 0xA00005 with layout version 3 would reserve 0x900005 and keep 0x100000 usable.
  const uint64_t reserved = SystemAreaSectors(layoutVersion) + remainder;
  row.ullSize = sectors;
  row.ullAligned = sectors - remainder;
  // A disk smaller than its system area has no room for data.
  row.ullUsable = sectors > reserved ? sectors - reserved : 0;
  row.ullMaxRoom = row.ullUsable;
  return row;
}

SpaceDiskContainerInfo ClassifyContainers(const std::vector<DiskPlace>& places) {
  SpaceDiskContainerInfo info{};
  std::optional<unsigned> firstUnit;
  bool twoUnits = false;
  for (const DiskPlace& place : places) {
    // Cache disks count as internal. A container that matches neither branch is not counted at
    // all.
    if (place.container & (ORVA_DISK_CONTAINER_INTERNAL | ORVA_DISK_CONTAINER_CACHE)) {
      ++info.internalDisks;
    } else if (place.container == ORVA_DISK_CONTAINER_EUNIT) {
      ++info.eunitDisks;
      // A disk with an unread unit still counts, but is no evidence for a second unit.
      if (!place.unit) continue;
      if (!firstUnit) {
        firstUnit = place.unit;
      } else if (*firstUnit != *place.unit) {
        twoUnits = true;
      }
    }
  }
  // The mixed case is tested first, because the later branches look at one count only. Disks in
  // units 1 and 2 give CROSS, both in unit 1 give EUNIT.
  if ((info.eunitDisks && info.internalDisks) || twoUnits) {
    info.type = SPACE_CONTAINER_CROSS;
  } else if (info.internalDisks) {
    info.type = SPACE_CONTAINER_INTERNAL;
  } else if (!info.eunitDisks) {
    info.type = SPACE_CONTAINER_NONE;
  } else {
    info.type = SPACE_CONTAINER_EUNIT;
  }
  return info;
}

}  // namespace orva::space
