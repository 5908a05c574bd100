// The data-partition planner over size rows: balanced primary partitions, hybrid tiers, and the expansion of a hybrid
// space.
#include "space/operations/partition_plan.h"

#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace orva::space {
namespace {

using ull = unsigned long long;

// The fewest disks of a tier, by the number of disks that may fail.
std::optional<std::size_t> TierMinDisks(int redundancy) {
  switch (redundancy) {
    case 0:
    case 1:
      return 2;
    case 2:
      return 4;
    default:
      LOG(LOG_ERR, "redundant disk count (%d) should be 0, 1 or 2", redundancy);
      LOG(LOG_ERR, "No redundant disk specified");
      return std::nullopt;
  }
}

// Groups of rows of one size, each led by the first row not yet placed, in row order.
std::vector<std::vector<std::size_t>> OneSizeGroups(const SizeRows& rows) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> placed(rows.size(), false);
  for (std::size_t lead = 0; lead < rows.size(); ++lead) {
    if (placed[lead]) continue;
    std::vector<std::size_t> group{lead};
    placed[lead] = true;
    for (std::size_t other = lead + 1; other < rows.size(); ++other) {
      if (placed[other] || !OneSize(rows[lead], rows[other])) continue;
      group.push_back(other);
      placed[other] = true;
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

uint64_t SmallestRoom(const SizeRows& rows, const std::vector<std::size_t>& group) {
  uint64_t smallest = UINT64_MAX;
  for (const std::size_t index : group) smallest = std::min(smallest, rows[index].ullUsable);
  return smallest;
}

// The room that a new disk of an existing space offers without a same-sized member: what replacing a member needs
// when that leaves less than a tier's worth over, else all of it but the margin.
uint64_t ReplacementRoom(const SpaceDiskSizeRow& row, uint64_t required) {
  const auto avail = static_cast<int64_t>(row.ullUsable) - static_cast<int64_t>(kBalanceMargin);
  if (avail - static_cast<int64_t>(required) >= static_cast<int64_t>(kOneSizeSlack))
    return static_cast<uint64_t>(avail);
  if (row.ullUsable < required) {
    LOG(LOG_WARNING, "Detect too few sectors in new disk (unallocated=%llu, required=%llu), try no remain...",
        static_cast<ull>(row.ullUsable), static_cast<ull>(required));
    return row.ullUsable;
  }
  return required;
}

bool BalancePrimary(SizeRows& rows, const PrimaryMembers* members) {
  if (!members) {
    for (const auto& group : OneSizeGroups(rows)) {
      const uint64_t smallest = SmallestRoom(rows, group);
      const uint64_t planned = smallest > kBalanceMargin ? smallest - kBalanceMargin : 0;
      for (const std::size_t index : group) rows[index].ullUsable = planned;
    }
    return true;
  }
  for (auto& row : rows) {
    const auto same = std::find_if(members->rows.begin(), members->rows.end(),
                                   [&](const SpaceDiskSizeRow& member) { return OneSize(row, member); });
    if (same != members->rows.end()) {
      const auto sectors = members->dataPartitionSectors(same->szDisk);
      if (!sectors) {
        LOG(LOG_ERR, "Fail to get partition info of %d partition of [%s]", kPrimaryDataPartition, same->szDisk);
        return false;
      }
      // A member up to 1 GiB larger than the new disk may hold a partition past the new disk's end.
      row.ullUsable = std::min(*sectors, row.ullUsable);
    } else if (members->replacementSectors) {
      row.ullUsable = ReplacementRoom(row, *members->replacementSectors);
    }
  }
  return true;
}

bool AllPositive(const PartitionPlan& plan) {
  for (const auto& node : plan) {
    if (node.sectors != 0) continue;
    LOG(LOG_ERR, "Partition %d of [%s] would have no room", node.partNo,
        node.disks.empty() ? "" : node.disks.front().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool OneSize(const SpaceDiskSizeRow& a, const SpaceDiskSizeRow& b) {
  const uint64_t difference = a.ullSize > b.ullSize ? a.ullSize - b.ullSize : b.ullSize - a.ullSize;
  return difference <= kOneSizeSlack;
}

uint64_t TierSectors(uint64_t share) {
  uint64_t sectors = share - share % kCylinderSectors;
  sectors -= sectors % SPACE_DISK_ALIGN_SECTORS;
  return sectors > SPACE_DISK_RESERVED_SECTORS ? sectors - SPACE_DISK_RESERVED_SECTORS : 0;
}

std::optional<PartitionPlan> PlanPrimary(SizeRows rows, const PrimaryMembers* members, bool useRemaining) {
  if (!useRemaining && !BalancePrimary(rows, members)) return std::nullopt;
  PartitionPlan plan;
  for (const auto& row : rows) {
    const bool useRest = useRemaining || row.ullUsable == row.ullMaxRoom;
    plan.push_back({kPrimaryDataPartition, row.ullUsable, {row.szDisk}, useRest});
  }
  if (plan.empty()) {
    LOG(LOG_ERR, "null partlist");
    return std::nullopt;
  }
  if (!AllPositive(plan)) return std::nullopt;
  return plan;
}

std::optional<PartitionPlan> PlanTiers(int firstPartNo, int redundancy, const SizeRows& members, const SizeRows& fresh,
                                       bool useRemaining) {
  if (firstPartNo < 1) {
    LOG(LOG_ERR, "Bad parameters");
    return std::nullopt;
  }
  SizeRows rows;
  for (const SizeRows* source : {&members, &fresh}) {
    std::copy_if(source->begin(), source->end(), std::back_inserter(rows),
                 [](const SpaceDiskSizeRow& row) { return row.ullUsable != 0; });
  }
  if (!useRemaining) {
    for (const auto& group : OneSizeGroups(rows)) {
      const uint64_t smallest = SmallestRoom(rows, group);
      const uint64_t balanced = smallest >= kBalanceMargin ? smallest - kBalanceMargin : 0;
      for (const std::size_t index : group) {
        rows[index].ullUsable = rows[index].ullUsable >= kBalanceMargin ? balanced : 0;
      }
    }
    LOG(LOG_DEBUG, "space disk=%zu, new disk=%zu, cTotalDisk=%zu", members.size(), fresh.size(), rows.size());
  }
  PartitionPlan tiers;
  if (rows.size() == 1) {
    const uint64_t sectors = TierSectors(rows.front().ullUsable);
    if (sectors == 0) {
      LOG(LOG_ERR, "failed to caculate reserved size %llu", static_cast<ull>(rows.front().ullUsable));
      return std::nullopt;
    }
    tiers.push_back({firstPartNo, sectors, {rows.front().szDisk}, false});
    return tiers;
  }
  const auto minDisks = TierMinDisks(redundancy);
  if (!minDisks) return std::nullopt;
  for (int partNo = firstPartNo;; ++partNo) {
    std::size_t withRoom = 0;
    uint64_t share = UINT64_MAX;
    for (auto& row : rows) {
      if (row.ullUsable < kMinTierRoom) row.ullUsable = 0;
      if (row.ullUsable == 0) continue;
      ++withRoom;
      share = std::min(share, row.ullUsable);
    }
    if (withRoom < *minDisks) break;
    const uint64_t sectors = TierSectors(share);
    if (sectors == 0) {
      LOG(LOG_ERR, "failed to caculate reserved size %llu", static_cast<ull>(share));
      return std::nullopt;
    }
    PlannedPartition tier{partNo, sectors, {}, false};
    for (auto& row : rows) {
      if (row.ullUsable == 0) continue;
      row.ullUsable -= share;
      tier.disks.emplace_back(row.szDisk);
    }
    LOG(LOG_DEBUG, "[first] partNo: %d, sectors: %llu", partNo, static_cast<ull>(sectors));
    tiers.push_back(std::move(tier));
  }
  return tiers;
}

std::optional<PartitionPlan> PlanHybridExpansion(const std::vector<SpaceDataPartitionLayout>& layout, SizeRows fresh,
                                                 SizeRows members, bool addTiers, int redundancy, bool useRemaining) {
  if (layout.empty()) {
    LOG(LOG_ERR, "Bad parameters");
    return std::nullopt;
  }
  PartitionPlan plan;
  for (const auto& entry : layout) {
    PlannedPartition joined{entry.partNo, entry.ullSize, {}, false};
    for (auto& row : fresh) {
      if (row.ullAligned >= 1 && row.ullAligned - 1 >= entry.ullEnd) {
        joined.disks.emplace_back(row.szDisk);
        row.ullUsable = row.ullAligned - (entry.ullEnd + 1);
      } else {
        row.ullUsable = 0;
      }
    }
    if (joined.disks.empty()) continue;
    LOG(LOG_DEBUG, "part no: %d, PartSize: %llu", joined.partNo, static_cast<ull>(joined.sectors));
    for (const auto& disk : joined.disks) LOG(LOG_DEBUG, "disk: %s", disk.c_str());
    plan.push_back(std::move(joined));
  }
  const uint64_t behindLast = layout.back().ullEnd + 1;
  for (auto& row : members) {
    row.ullUsable = row.ullAligned > behindLast ? row.ullAligned - behindLast : 0;
    LOG(LOG_DEBUG, "disk path: %s, unalloc sectors: %llu", row.szDisk, static_cast<ull>(row.ullUsable));
  }
  if (addTiers && !members.empty()) {
    const int startPartNo = layout.back().partNo + 1;
    LOG(LOG_DEBUG, "startPartNo: %d", startPartNo);
    auto tiers = PlanTiers(startPartNo, redundancy, members, fresh, useRemaining);
    if (!tiers) {
      LOG(LOG_ERR, "Failed to decide logical partition from unallocated space, disk count=%zu",
          members.size() + fresh.size());
      return std::nullopt;
    }
    std::move(tiers->begin(), tiers->end(), std::back_inserter(plan));
  }
  if (!AllPositive(plan)) return std::nullopt;
  return plan;
}

PlannedPartition MergedPlan(const PartitionPlan& plan) {
  PlannedPartition merged{kPrimaryDataPartition, 0, {}, false};
  for (const PlannedPartition& node : plan) {
    if (node.sectors != 0 && (merged.sectors == 0 || node.sectors < merged.sectors)) merged.sectors = node.sectors;
    merged.disks.insert(merged.disks.end(), node.disks.begin(), node.disks.end());
  }
  return merged;
}

}  // namespace orva::space
