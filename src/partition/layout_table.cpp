// The built-in layouts and the layout version of the system and of disks.
#include <algorithm>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/model.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid_array.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "partition/layout_parse.h"

namespace {

constexpr uint32_t kLinux = orva::partition::kTypeLinux;
constexpr uint32_t kSwap = orva::partition::kTypeSwap;
constexpr uint32_t kRaid = orva::partition::kTypeRaid;
constexpr uint64_t kToEnd = ORVA_PART_TO_END;
constexpr PartLayoutPartition kRestOfDisk(uint32_t type) { return {kToEnd, kToEnd, type}; }

}  // namespace

// Starts of partition 3 once the gap is added: 9437184 (4.5 GiB) on versions 7 and 8, 21241856 on version 9.
const PartLayout grgAllOrvaPartLayout[ORVA_PART_LAYOUT_COUNT] = {
    {1, 0, 273042, 787185, 273042, {{63, 273042, kLinux}, {273105, 787185, kSwap}, kRestOfDisk(kLinux)}, 0},
    {2, 0, 4980087, 1044225, 257040, {{63, 4980087, kLinux}, {4980150, 1044225, kSwap}, kRestOfDisk(kLinux)}, 0},
    {3, 0, 530082, 787185, 16002, {{63, 530082, kLinux}, {530145, 787185, kSwap}, kRestOfDisk(kLinux)}, 0},
    {5, 0, 722862, 594405, 16002, {{63, 722862, kLinux}, {722925, 594405, kSwap}, kRestOfDisk(kLinux)}, 0},
    {6, 0, 4980087, 4192965, 257040, {{63, 4980087, kLinux}, {4980150, 4192965, kSwap}, kRestOfDisk(kLinux)}, 0},
    {7, 0, 4980480, 4194304, 262144, {{256, 4980480, kLinux}, {4980736, 4194304, kSwap}, kRestOfDisk(kLinux)}, 0},
    {8, 0, 4980480, 4194304, 260352, {{2048, 4980480, kLinux}, {4982528, 4194304, kSwap}, kRestOfDisk(kLinux)}, 0},
    {9, 0, 16777216, 4194304, 262144, {{8192, 16777216, kLinux}, {16785408, 4194304, kSwap}, kRestOfDisk(kLinux)}, 0},
    {1, 1, 1574307, 787185, 273105, {{63, 1574307, kRaid}, {1574370, 787185, kRaid}, kRestOfDisk(kRaid)}, 0},
    {2, 1, 4980087, 1044225, 257040, {{63, 4980087, kRaid}, {4980150, 1044225, kRaid}, kRestOfDisk(kRaid)}, 0},
    {6, 1, 4980087, 4192965, 257040, {{63, 4980087, kRaid}, {4980150, 4192965, kRaid}, kRestOfDisk(kRaid)}, 0},
    {7, 1, 4980480, 4194304, 262144, {{256, 4980480, kRaid}, {4980736, 4194304, kRaid}, kRestOfDisk(kRaid)}, 0},
    {8, 1, 4980480, 4194304, 260352, {{2048, 4980480, kRaid}, {4982528, 4194304, kRaid}, kRestOfDisk(kRaid)}, 0},
    {9, 1, 16777216, 4194304, 262144, {{8192, 16777216, kRaid}, {16785408, 4194304, kRaid}, kRestOfDisk(kRaid)}, 0},
    // Built-in storage: partition 2 ends where partition 3 starts, and all three are fixed.
    {7,
     0,
     2097152,
     5105569,
     524288,
     {{256, 2097152, kLinux}, {2097408, 5105569, kLinux}, {7202977, 524288, kLinux}},
     1},
    {8,
     0,
     2097152,
     5105569,
     524288,
     {{256, 2097152, kLinux}, {2097408, 5105569, kLinux}, {7202977, 524288, kLinux}},
     1},
};

static_assert(sizeof(PartLayoutPartition) == 20 && sizeof(PartLayout) == 96, "the root block's body is 96 bytes");

namespace {

using orva::partition::kBuiltinStorageKey;
// The members of the system array: dev-<partition> folders.
constexpr const char* kSystemArrayMembers = "/sys/block/md0/md";
constexpr std::string_view kMemberPrefix = "dev-";
constexpr char kMemberSeparator = '-';
// The data arrays of the system's own spaces; higher numbers belong to arrays it did not make.
constexpr int kLastOwnArray = 99;
constexpr std::size_t kNameRoom = 128;

int Resolved(int version) { return version == 0 ? ORVA_PART_LAYOUT_DEFAULT_VERSION : version; }

// The members of md0, and the disks of those whose name splits: "dev-sda1" is on sda, "dev-nvme0n1p1" on nvme0n1.
struct SystemArrayMembers {
  int count = 0;
  std::vector<std::string> disks;
};

SystemArrayMembers SystemArrayDisks() {
  SystemArrayMembers members;
  for (const auto& entry : orva::EntriesOf(kSystemArrayMembers)) {
    if (!orva::StartsWith(entry, kMemberPrefix)) continue;
    ++members.count;
    const std::string member = entry.substr(entry.rfind(kMemberSeparator) + 1);
    char disk[kNameRoom];
    if (DiskPartitionNumRemove(member.c_str(), disk, sizeof(disk)) < 0) {
      LOG(LOG_ERR, "Failed to remove partition number of [%s]", member.c_str());
      continue;
    }
    members.disks.emplace_back(disk);
  }
  return members;
}

// Whether an installation disk counts: on RAID models only when it carries a member of one of the system's arrays.
bool CountsAsInstalled(const std::string& path, bool raid) {
  if (!raid) return true;
  int md = -1;
  return RAIDDiskIsUsedByRAID(path.c_str(), &md) == 1 && md <= kLastOwnArray;
}

}  // namespace

int ORVAPartitionLayoutIdxGet(int iVersion, int blRAID) {
  const uint32_t version = Resolved(iVersion);
  const bool raid = blRAID != 0;
  const bool builtin = OLIBCSupportGet(kBuiltinStorageKey) != 0;
  for (int row = 0; row < ORVA_PART_LAYOUT_COUNT; ++row) {
    const PartLayout& layout = grgAllOrvaPartLayout[row];
    if (layout.uiVersion == version && (layout.blRAID != 0) == raid && (layout.blBuiltinStorage != 0) == builtin) {
      return row;
    }
  }
  return -1;
}

int PartitionLayoutVersionGet(int iVersion, int blRAID) {
  const int row = ORVAPartitionLayoutIdxGet(iVersion, blRAID);
  if (row < 0) return FAIL("Failed to find curr partitionlayout version: [%d]", iVersion);
  return static_cast<int>(grgAllOrvaPartLayout[row].uiVersion);
}

int PartitionLayoutGet(int* piVersion) { return PartitionLayoutGetMax(piVersion, PARTITION_LAYOUT_FIRST); }

int PartitionLayoutGetMax(int* piVersion, int mode) try {
  if (!piVersion) return -1;
  const auto members = SystemArrayDisks();
  for (const auto& disk : members.disks) {
    int version = 0;
    if (BlORVACheckPartitionLayout(disk.c_str(), 1, &version) == 1 && version != 0) {
      *piVersion = version;
      return 0;
    }
  }
  if (members.count == 0) {
    orva::Owned<OLIBCSzList> devices;
    if (ORVADiskSystemInstallationDeviceEnum(orva::Out(devices)) < 0) return -1;
    if (!devices || devices->count == 0) return 0;
    const bool raid = OLIBCSupportRAID() != 0;
    int chosen = 0;
    for (int i = 0; i < devices->count; ++i) {
      const std::string path = orva::DevPath(devices->items[i]);
      int version = 0;
      if (BlORVACheckPartitionLayout(path.c_str(), raid, &version) != 1 || !CountsAsInstalled(path, raid)) continue;
      if (mode != PARTITION_LAYOUT_BIGGEST) {
        *piVersion = version;
        return 0;
      }
      chosen = std::max(chosen, version);
    }
    if (chosen != 0) {
      LOG(LOG_ERR, "Choose biggest partition layout version %d.", chosen);
      *piVersion = chosen;
      return 0;
    }
  }
  if (*piVersion == 0) *piVersion = ORVA_PART_LAYOUT_DEFAULT_VERSION;
  return 0;
}
CATCH_NO_MEMORY(-1)

int PartitionLayoutGetByDisk(const OLIBCSzList* disks, int* piVersion) {
  if (!disks || disks->count == 0 || !piVersion) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "BAD PARAMETERS");
  const int raid = OLIBCSupportRAID() != 0;
  int last = 0;
  for (int i = 0; i < disks->count; ++i) {
    const char* disk = disks->items[i];
    int version = 0;
    if (BlORVACheckPartitionLayout(disk, raid, &version) != 1) {
      return FAIL("Partition layout is not recognized on disk '%s'", disk);
    }
    if (i > 0 && version != last) {
      return FAIL("Partition layout is not the same of disk '%s' (layout version: %d), last version layout is '%d'",
                  disk, version, last);
    }
    last = version;
  }
  *piVersion = last;
  return 0;
}
