// The data-partition planner: which partitions the new disks of a space get, and how large each is, from the disks'
// size rows and, for an existing space, its member rows and where its arrays lie. Pure: what the devices tell comes
// in as values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

namespace orva::space {

// Two disks are of one size when their sizes differ by at most this many sectors (1 GiB).
constexpr uint64_t kOneSizeSlack = 0x200000;
// The margin that every balanced partition keeps below its group's smallest room (100 MiB).
constexpr uint64_t kBalanceMargin = 204800;
// A disk with less room than this takes no further hybrid tier.
constexpr uint64_t kMinTierRoom = 0x200000;
// Hybrid tiers span whole cylinders of 255 heads and 63 sectors.
constexpr uint64_t kCylinderSectors = 255 * 63;
// The primary data partition, and the first logical one of the hybrid layout.
constexpr int kPrimaryDataPartition = 3;
constexpr int kFirstLogicalPartition = 5;

using SizeRows = std::vector<SpaceDiskSizeRow>;

// One partition to make: its number, its size in sectors, the disks that get it, and whether it may take the rest
// of each disk.
struct PlannedPartition {
  int partNo = 0;
  uint64_t sectors = 0;
  std::vector<std::string> disks;
  bool useRest = false;
  bool operator==(const PlannedPartition&) const = default;
};
using PartitionPlan = std::vector<PlannedPartition>;

bool OneSize(const SpaceDiskSizeRow& a, const SpaceDiskSizeRow& b);

// The size of a hybrid tier for a share of each disk's room: whole cylinders, a multiple of 32 sectors, less the
// room kept at the end of each tier. 0 when the share is too small to hold any.
uint64_t TierSectors(uint64_t share);

// What an existing space adds to the primary plan: its member rows, the size of the data partition on a member disk
// (nothing when it cannot be read), and, when the new partitions must be able to replace an array's members, the
// sectors a replacement needs (member size and reserved room).
struct PrimaryMembers {
  SizeRows rows;
  std::function<std::optional<uint64_t>(const std::string& disk)> dataPartitionSectors;
  std::optional<uint64_t> replacementSectors;
};

// One primary data partition per new disk, in row order. Without useRemaining a new space balances disks of one
// size, and an existing space gives a new disk its same-sized member's partition, or what replacing a member needs.
// Every size is at most the disk's room. Nothing when a size cannot be had or would not be positive.
std::optional<PartitionPlan> PlanPrimary(SizeRows rows, const PrimaryMembers* members, bool useRemaining);

// The hybrid tiers over the rows' room (members first, then the new rows), numbered from firstPartNo. No tier when
// fewer rows than the redundancy needs have room. Nothing for bad input or a tier that would hold nothing.
std::optional<PartitionPlan> PlanTiers(int firstPartNo, int redundancy, const SizeRows& members, const SizeRows& fresh,
                                       bool useRemaining);

// An existing hybrid space: the existing tiers that new disks can join, then, when addTiers is set, new tiers over
// the room behind the last tier on members and new disks alike. layout must not be empty.
std::optional<PartitionPlan> PlanHybridExpansion(const std::vector<SpaceDataPartitionLayout>& layout, SizeRows fresh,
                                                 SizeRows members, bool addTiers, int redundancy, bool useRemaining);

// The plan as one node: the primary data partition on every disk of every node in order, as large as the smallest
// non-zero size (0 when no node has one).
PlannedPartition MergedPlan(const PartitionPlan& plan);

// The plan as the C list that callers take, node by node in order; NULL when memory runs out (logged).
SpacePartitionList* PlanToList(const PartitionPlan& plan);

}  // namespace orva::space
