// The arithmetic of the size estimate.
#include "space/operations/size_estimate.h"

#include <algorithm>
#include <limits>

#include "base/list.h"
#include "base/log.h"

namespace orva::space::estimate {

namespace {

constexpr int kOneDisk = 1;
constexpr int kRaid5Members = 3;
// A level change to RAID5 with a spare keeps one parity and one spare member out of the data disks.
constexpr int kParityAndSpare = 2;

constexpr uint32_t kStripedLevels = RAID_LEVEL_RAID0 | RAID_LEVEL_LINEAR;
constexpr uint32_t kMemberGrowthLevels = RAID_LEVELS_PARITY | RAID_LEVEL_RAID10;

uint64_t CappedSectors(uint64_t memberSectors, uint64_t capKiB) {
  // The cap is in KiB; two sectors make one.
  if (capKiB == kNoCap) return memberSectors;
  return std::min(memberSectors, 2 * capKiB);
}

}  // namespace

std::optional<int> DataDisks(uint32_t level, int devices) {
  const int parity = RAIDParityDiskCount(level, devices);
  if (parity < 0) return std::nullopt;
  return std::max(devices - parity, 0);
}

std::optional<uint32_t> HybridLevel(int redundancy, int devices) {
  switch (redundancy) {
    case 0:
    case 1:
      return devices < kRaid5Members ? RAID_LEVEL_RAID1 : RAID_LEVEL_RAID5;
    case 2:
      return RAID_LEVEL_RAID6;
    default:
      LOG(LOG_ERR, "redundant disk count (%d) should be 0, 1 or 2", redundancy);
      return std::nullopt;
  }
}

std::optional<uint64_t> RaidUsableBytes(uint64_t memberSectors, int devices, uint32_t level, uint64_t capKiB) {
  if (devices < kOneDisk) return 0;
  const auto data = DataDisks(level, devices);
  if (!data) return std::nullopt;
  return CappedSectors(memberSectors, capKiB) * static_cast<uint64_t>(*data) * kSectorBytes;
}

std::optional<uint64_t> PartitionListBytes(uint32_t level, const SpacePartitionList* plan, uint64_t capKiB) {
  if (!plan) return 0;
  if (level & kStripedLevels) {
    uint64_t bytes = 0;
    for (const SpacePartitionList& node : Each(plan)) {
      bytes += node.ullSectors * kSectorBytes * static_cast<uint64_t>(node.pDisks ? node.pDisks->count : 0);
    }
    return bytes;
  }
  uint64_t smallest = std::numeric_limits<uint64_t>::max();
  int disks = 0;
  for (const SpacePartitionList& node : Each(plan)) {
    smallest = std::min(smallest, node.ullSectors);
    disks += node.pDisks ? node.pDisks->count : 0;
  }
  return RaidUsableBytes(smallest, disks, level, capKiB);
}

std::optional<uint64_t> HybridCreateBytes(const SpacePartitionList* plan, int redundancy, uint64_t capKiB) {
  if (plan && !plan->pNext && plan->pDisks && plan->pDisks->count == kOneDisk) {
    return RaidUsableBytes(plan->ullSectors, kOneDisk, RAID_LEVEL_RAID1, capKiB);
  }
  uint64_t bytes = 0;
  for (const SpacePartitionList& node : Each(plan)) {
    const int disks = node.pDisks ? node.pDisks->count : 0;
    // A tier on one disk alone has no partner to build an array with.
    if (disks == kOneDisk) continue;
    const auto level = HybridLevel(redundancy, disks);
    if (!level) return std::nullopt;
    const auto tier = RaidUsableBytes(node.ullSectors, disks, *level, capKiB);
    if (!tier) return std::nullopt;
    bytes += *tier;
  }
  return bytes;
}

std::optional<Estimate> ActionGain(const RAIDAction& action, int minRedundancy, uint64_t memberBytes, uint64_t capKiB) {
  const int parts = action.pslParts ? action.pslParts->count : 0;
  switch (action.kind) {
    case SPACE_TASK_CREATE: {
      const auto level = HybridLevel(minRedundancy, parts);
      if (!level) return std::nullopt;
      const auto bytes = RaidUsableBytes(action.ullSectors, parts, *level, capKiB);
      if (!bytes) return std::nullopt;
      return Estimate{*bytes, SIZE_ESTIMATE_GROWS};
    }
    case SPACE_TASK_REPAIR:
    case SPACE_TASK_DISK_REPLACE:
    case SPACE_TASK_TO_RAID1:
    case SPACE_TASK_RAID5_TO_RAID6:
    case SPACE_TASK_DISK_REPLACE_COLD:
      return Estimate{};
    case SPACE_TASK_EXPAND_WITH_DISKS:
      return Estimate{static_cast<uint64_t>(parts) * memberBytes, SIZE_ESTIMATE_GROWS};
    case SPACE_TASK_RAID1_TO_RAID5:
      // Two members in RAID5 hold what one held in RAID1, and every further member adds one.
      return Estimate{memberBytes, SIZE_ESTIMATE_RAID1_TO_RAID5};
    default:
      LOG(LOG_ERR, "Not support this task type: %d", static_cast<int>(action.kind));
      return std::nullopt;
  }
}

std::optional<Estimate> ExpansibleBytes(const RAIDInfo& array, bool expansible, uint64_t newMemberKiB,
                                        uint64_t smallestDiskSectors, uint64_t reservedSectors) {
  // A disk that offers nothing past its reserved room cannot hold a larger member; without this test the
  // difference wraps and lifts the cap altogether.
  if (!expansible || smallestDiskSectors <= reservedSectors) return Estimate{array.ullArraySize, 0};
  const auto data = DataDisks(array.level, array.raidDisks);
  if (!data) return std::nullopt;
  const uint64_t memberKiB = std::min(newMemberKiB, (smallestDiskSectors - reservedSectors) / 2);
  return Estimate{memberKiB * kKiB * static_cast<uint64_t>(*data), SIZE_ESTIMATE_GROWS};
}

std::optional<Estimate> LevelChangeBytes(const RAIDInfo& array, int newDisks, uint32_t targetLevel) {
  const uint32_t flags = targetLevel == RAID_LEVEL_RAID5 ? SIZE_ESTIMATE_RAID1_TO_RAID5 : 0;
  const auto current = DataDisks(array.level, array.raidDisks);
  const auto next = DataDisks(targetLevel, array.raidDisks + newDisks);
  if (!current || !next) return std::nullopt;
  int data = *next;
  // The change to RAID6 takes the hot spares into the array as well.
  if (targetLevel == RAID_LEVEL_RAID6 && array.pDisks) data += RAIDDiskCount(array.pDisks, RAID_DISK_HOT_SPARE);
  return Estimate{static_cast<uint64_t>(data) * array.ullDevSize, flags | (data > *current ? SIZE_ESTIMATE_GROWS : 0)};
}

bool InExpansionUnit(const RAIDInfo& array) { return array.mdNumber > kLastInternalMd; }

bool GainsDiskSizes(const RAIDInfo& array) { return (array.level & kStripedLevels) != 0; }

bool KeepsReservedRoom(const RAIDInfo& array) { return GainsDiskSizes(array) && !InExpansionUnit(array); }

uint64_t DiskUsableBytes(const RAIDInfo& array, const std::vector<uint64_t>& diskSectors, uint64_t reservedSectors) {
  if (GainsDiskSizes(array)) {
    const uint64_t reserved = KeepsReservedRoom(array) ? reservedSectors : 0;
    uint64_t sectors = 0;
    // A disk no larger than its reserved room adds nothing, rather than a wrapped difference.
    for (const uint64_t disk : diskSectors) sectors += disk > reserved ? disk - reserved : 0;
    return sectors * kSectorBytes;
  }
  // Each pair of new RAID10 members adds one member's worth, yet every new disk is counted here.
  if (array.level & kMemberGrowthLevels) return diskSectors.size() * array.ullDevSize;
  return 0;
}

std::optional<Estimate> SpareConversionBytes(const RAIDInfo& array, int newDisks, uint64_t spaceBytes) {
  constexpr uint32_t kBothChanges = SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_RAID1_TO_RAID5;
  switch (array.level) {
    case RAID_LEVEL_RAID1: {
      const int data = std::max(array.raidDisks + newDisks - kParityAndSpare, 0);
      return Estimate{static_cast<uint64_t>(data) * array.ullDevSize, kBothChanges};
    }
    case RAID_LEVEL_RAID5:
      return Estimate{spaceBytes, 0};
    default:
      return std::nullopt;
  }
}

Reach ReachableBytes(const std::vector<ArrayReach>& arrays, std::optional<uint64_t> fsLimitBytes) {
  Reach reach;
  for (const ArrayReach& array : arrays) {
    if (!array.canGrow) {
      reach.bytes += array.currentBytes;
    } else if (!fsLimitBytes || *fsLimitBytes > array.currentBytes) {
      // A limit between the current and the reachable size still counts the reachable size: the file system is
      // grown to its limit afterwards, and the arrays are grown in full.
      reach.bytes += array.reachableBytes;
      reach.growing = true;
    } else {
      reach.bytes += *fsLimitBytes;
    }
  }
  return reach;
}

}  // namespace orva::space::estimate
