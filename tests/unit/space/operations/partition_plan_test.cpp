// The data-partition planner over size rows: balanced primary partitions for new and existing spaces, hybrid tiers,
// and the expansion of a hybrid space. Every planned size must lie within its disk's room.
#include "space/operations/partition_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace orva::space {
namespace {

constexpr uint64_t kGiB = 0x200000;  // sectors
constexpr uint64_t kTiB = 1024 * kGiB;
// The system area of layout version 8.
constexpr uint64_t kSystemArea = 0x900000;

// A disk's row as the size enumeration gives it for layout version 8.
SpaceDiskSizeRow Row(const char* disk, uint64_t sectors) {
  SpaceDiskSizeRow row{};
  CopyText(row.szDisk, disk);
  row.ullSize = sectors;
  row.ullAligned = sectors - sectors % SPACE_DISK_ALIGN_SECTORS;
  row.ullUsable = row.ullAligned > kSystemArea ? row.ullAligned - kSystemArea : 0;
  row.ullMaxRoom = row.ullUsable;
  return row;
}

uint64_t Room(uint64_t sectors) { return Row("x", sectors).ullUsable; }

TEST(PartitionPlan, TierSizesAreWholeCylindersLessTheReservedRoom) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0x200000, 2072352},  // 130 cylinders are 2088450 sectors; a multiple of 32 is 2088448
      {0, 0},
      {32129, 0},  // one cylinder, less than the reserved room once aligned
      {100 * 16065 + 7, 1606496 - 16096},
  };
  for (const auto& [share, sectors] : cases) EXPECT_EQ(TierSectors(share), sectors) << share;
}

struct PrimaryCase {
  const char* what;
  SizeRows rows;
  bool useRemaining;
  std::optional<PartitionPlan> plan;
};

TEST(PartitionPlan, PrimaryPartitionsOfANewSpace) {
  const uint64_t a = 4 * kTiB, b = 4 * kTiB - kGiB / 2, large = 6 * kTiB;
  const PrimaryCase cases[] = {
      {"disks within 1 GiB share the smaller room; a larger one keeps its own",
       {Row("/dev/sda", a), Row("/dev/sdb", b), Row("/dev/sdc", large)},
       false,
       PartitionPlan{{3, Room(b) - 204800, {"/dev/sda"}, false},
                     {3, Room(b) - 204800, {"/dev/sdb"}, false},
                     {3, Room(large) - 204800, {"/dev/sdc"}, false}}},
      {"the group is led by the first disk: a third disk within 1 GiB of the second but not the first is apart",
       {Row("/dev/sda", a), Row("/dev/sdb", a - kGiB), Row("/dev/sdc", a - 2 * kGiB)},
       false,
       PartitionPlan{{3, Room(a - kGiB) - 204800, {"/dev/sda"}, false},
                     {3, Room(a - kGiB) - 204800, {"/dev/sdb"}, false},
                     {3, Room(a - 2 * kGiB) - 204800, {"/dev/sdc"}, false}}},
      {"every disk takes what it offers",
       {Row("/dev/sda", a), Row("/dev/sdb", b)},
       true,
       PartitionPlan{{3, Room(a), {"/dev/sda"}, true}, {3, Room(b), {"/dev/sdb"}, true}}},
      // A room below the margin would wrap round to a partition far past the disk's end.
      {"a disk whose room is below the margin", {Row("/dev/sda", kSystemArea + 100000)}, false, std::nullopt},
      {"a disk whose room is exactly the margin", {Row("/dev/sda", kSystemArea + 204800)}, false, std::nullopt},
      {"a disk smaller than the system area", {Row("/dev/sda", kSystemArea / 2)}, true, std::nullopt},
      {"no disk", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanPrimary(c.rows, nullptr, c.useRemaining), c.plan) << c.what;
  }
}

TEST(PartitionPlan, PrimaryPartitionsOfDisksJoiningASpace) {
  const uint64_t member = 4 * kTiB;
  const uint64_t memberPartition = Room(member) - 204800;
  const uint64_t required = 2 * kTiB + 65536;
  struct Case {
    const char* what;
    uint64_t disk;
    std::optional<uint64_t> replacement;
    std::map<std::string, uint64_t> partitions;
    std::optional<uint64_t> sectors;
    bool useRest;
  };
  const Case cases[] = {
      {"a disk of the member's size gets the member's partition",
       member + kGiB / 2,
       std::nullopt,
       {{"/dev/sda", memberPartition}},
       memberPartition,
       false},
      // Within 1 GiB but smaller: the member's partition would end past the disk's end.
      {"a disk slightly smaller than the member keeps within its room",
       member - kGiB / 2,
       std::nullopt,
       {{"/dev/sda", Room(member)}},
       Room(member - kGiB / 2),
       true},
      {"the member's partition cannot be read", member, std::nullopt, {}, std::nullopt, false},
      {"a larger disk without an array to replace into keeps its room",
       6 * kTiB,
       std::nullopt,
       {},
       Room(6 * kTiB),
       true},
      {"a disk far larger than a replacement needs keeps all but the margin",
       6 * kTiB,
       required,
       {},
       Room(6 * kTiB) - 204800,
       false},
      {"a disk little larger than a replacement needs gets just that",
       kSystemArea + required + 204800 + kGiB / 2,
       required,
       {},
       required,
       false},
      {"a disk smaller than a replacement needs keeps its room",
       kSystemArea + required - 1024,
       required,
       {},
       required - 1024,
       true},
  };
  for (const auto& c : cases) {
    PrimaryMembers members;
    members.rows = {Row("/dev/sda", member)};
    members.dataPartitionSectors = [&](const std::string& disk) -> std::optional<uint64_t> {
      const auto found = c.partitions.find(disk);
      if (found == c.partitions.end()) return std::nullopt;
      return found->second;
    };
    members.replacementSectors = c.replacement;
    const auto plan = PlanPrimary({Row("/dev/sdd", c.disk)}, &members, false);
    if (!c.sectors) {
      EXPECT_FALSE(plan) << c.what;
      continue;
    }
    EXPECT_LE(*c.sectors, Room(c.disk)) << c.what;
    EXPECT_EQ(plan, (PartitionPlan{{3, *c.sectors, {"/dev/sdd"}, c.useRest}})) << c.what;
  }
}

TEST(PartitionPlan, HybridTiersSpanEveryDiskWithRoomLeft) {
  const uint64_t small = Room(2 * kTiB) - 204800, large = Room(4 * kTiB) - 204800;
  struct Case {
    const char* what;
    int redundancy;
    SizeRows members, fresh;
    bool useRemaining;
    std::optional<PartitionPlan> plan;
  };
  const Case cases[] = {
      {"2, 2, 4 and 4 TiB: a tier over all four, then one over the two larger",
       1,
       {},
       {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB), Row("/dev/sdc", 4 * kTiB), Row("/dev/sdd", 4 * kTiB)},
       false,
       PartitionPlan{{5, TierSectors(small), {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}, false},
                     {6, TierSectors(large - small), {"/dev/sdc", "/dev/sdd"}, false}}},
      {"members come first, and the tiers are numbered from the first number",
       0,
       {Row("/dev/sdb", 2 * kTiB)},
       {Row("/dev/sda", 2 * kTiB)},
       false,
       PartitionPlan{{8, TierSectors(small), {"/dev/sdb", "/dev/sda"}, false}}},
      {"without balancing each disk offers all its room",
       0,
       {},
       {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB + kGiB / 2)},
       true,
       PartitionPlan{{5, TierSectors(Room(2 * kTiB)), {"/dev/sda", "/dev/sdb"}, false}}},
      {"redundancy 2 needs four disks",
       2,
       {},
       {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB), Row("/dev/sdc", 2 * kTiB)},
       false,
       PartitionPlan{}},
      {"a disk with less than 1 GiB left takes no tier",
       1,
       {},
       {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB), Row("/dev/sdc", kSystemArea + kGiB / 2 + 204800)},
       false,
       PartitionPlan{{5, TierSectors(small), {"/dev/sda", "/dev/sdb"}, false}}},
      {"a single disk gets one partition",
       1,
       {},
       {Row("/dev/sda", 2 * kTiB)},
       false,
       PartitionPlan{{5, TierSectors(small), {"/dev/sda"}, false}}},
      // The reserved room is larger than the cylinders of a tiny disk: the size would wrap round.
      {"a single disk too small for a tier",
       1,
       {},
       {Row("/dev/sda", kSystemArea + 204800 + 30000)},
       false,
       std::nullopt},
      {"a redundancy of three", 3, {}, {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB)}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanTiers(c.members.empty() ? 5 : 8, c.redundancy, c.members, c.fresh, c.useRemaining), c.plan) << c.what;
  }
  EXPECT_FALSE(PlanTiers(0, 1, {}, {Row("/dev/sda", 2 * kTiB), Row("/dev/sdb", 2 * kTiB)}, false));
}

TEST(PartitionPlan, NewDisksOfAHybridSpaceJoinTheTiersTheyReachThenNewTiersFollow) {
  // Tier 5 ends at 1 TiB, tier 6 at 2 TiB; the members are 3 TiB disks.
  const uint64_t end5 = kTiB - 1, end6 = 2 * kTiB - 1;
  const std::vector<SpaceDataPartitionLayout> layout{{5, kSystemArea + 16096, end5, end5 - kSystemArea - 16095},
                                                     {6, end5 + 16097, end6, end6 - end5 - 16096}};
  const SizeRows members{Row("/dev/sda", 3 * kTiB), Row("/dev/sdb", 3 * kTiB)};
  // sdc reaches past tier 6; sdd is smaller than the end of tier 6.
  const SizeRows fresh{Row("/dev/sdc", 3 * kTiB), Row("/dev/sdd", kTiB + kGiB)};
  const uint64_t behind = 3 * kTiB - (end6 + 1);

  const auto grown = PlanHybridExpansion(layout, fresh, members, true, 1, false);
  EXPECT_EQ(grown, (PartitionPlan{{5, layout[0].ullSize, {"/dev/sdc", "/dev/sdd"}, false},
                                  {6, layout[1].ullSize, {"/dev/sdc"}, false},
                                  {7, TierSectors(behind - 204800), {"/dev/sda", "/dev/sdb", "/dev/sdc"}, false}}));

  // A space of another device type gets no new tiers.
  const auto joined = PlanHybridExpansion(layout, fresh, members, false, 1, false);
  EXPECT_EQ(joined, (PartitionPlan{{5, layout[0].ullSize, {"/dev/sdc", "/dev/sdd"}, false},
                                   {6, layout[1].ullSize, {"/dev/sdc"}, false}}));

  // A disk that reaches no tier is left out, also of the new tiers.
  const auto none = PlanHybridExpansion(layout, {Row("/dev/sdd", kTiB / 2)}, members, true, 1, false);
  EXPECT_EQ(none, (PartitionPlan{{7, TierSectors(behind - 204800), {"/dev/sda", "/dev/sdb"}, false}}));

  // An entry that no array filled would be a partition without room.
  std::vector<SpaceDataPartitionLayout> holed = layout;
  holed.insert(holed.begin() + 1, SpaceDataPartitionLayout{});
  EXPECT_FALSE(PlanHybridExpansion(holed, fresh, members, true, 1, false));
  EXPECT_FALSE(PlanHybridExpansion({}, fresh, members, true, 1, false));
}

TEST(PartitionPlan, AMergedPlanIsThePrimaryPartitionOnEveryDiskAtTheSmallestSize) {
  const struct {
    PartitionPlan plan;
    PlannedPartition merged;
  } cases[] = {
      {{}, {kPrimaryDataPartition, 0, {}, false}},
      {{{5, 900, {"/dev/sda", "/dev/sdb"}, true}, {6, 0, {"/dev/sdc"}, true}, {7, 400, {"/dev/sdd"}, false}},
       {kPrimaryDataPartition, 400, {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}, false}},
      {{{3, 0, {"/dev/sdb"}, true}, {3, 0, {"/dev/sda"}, false}},
       {kPrimaryDataPartition, 0, {"/dev/sdb", "/dev/sda"}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(MergedPlan(c.plan), c.merged) << c.plan.size() << " nodes";
}

}  // namespace
}  // namespace orva::space
