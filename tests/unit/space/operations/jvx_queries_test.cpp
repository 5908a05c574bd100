/*
 * Defines the disk, partition and RAID lookups that the JVX space queries call, so that their
 * answers come from one global World instead of real devices. A test fills gWorld, builds a
 * SpaceInfo with MakeSpace and calls a query; the query reaches the lookups below, which read
 * gWorld afresh on each call. The queries under test give the protected disk count, the smallest
 * disk count for a migration, the number of failing disks still in use, and the groups of unused
 * partitions. Since gWorld outlives a test, the tests that depend on it assign an empty World
 * before they fill it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The member disks, the partitions' extents (start, size) by "disk:number", the disks whose partition carries the
// array's superblock, and the failed disks as counts (normal, failed).
struct World {
  std::vector<std::string> members;
  std::map<std::string, std::pair<uint64_t, uint64_t>> extents;
  std::vector<std::string> belonging;
  std::vector<std::pair<int, int>> failedDisks;
  // Makes the failed-disk lookup return -1 before it pushes an entry, whatever failedDisks holds.
  bool failedListFails = false;
};
World gWorld;

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;

// Partition numbers by name: the sandbox has no disks to parse.
int DiskPathParse(const char* path, ORVADiskId* id) {
  *id = {};
  // Only the partition number is filled in; the other fields keep the zeroes set just above. A
  // negative number from the parser becomes the -1 that callers see as a bad path.
  id->partition = ORVADiskPartitionNumGet(path, nullptr, 0);
  return id->partition < 0 ? -1 : 0;
}
int ORVASpaceDiskEnum(const SpaceInfo*, OLIBCSzList** ppList) {
  for (const std::string& disk : gWorld.members) OLIBCSzListPush(ppList, disk.c_str());
  return static_cast<int>(gWorld.members.size());
}
int ORVAStgCorePartitionStartSizeGet(const char* szDisk, int iPartNo, uint64_t* pullStart, uint64_t* pullSize) {
  // The key joins disk and number with a colon, so disk /dev/sda and number 5 look up
  // "/dev/sda:5". An absent key answers 0 and leaves both outputs unwritten.
  const auto found = gWorld.extents.find(orva::Format("%s:%d", szDisk, iPartNo));
  if (found == gWorld.extents.end()) return 0;
  *pullStart = found->second.first;
  *pullSize = found->second.second;
  return 1;
}
int RAIDIsDiskBelongTo(RAIDInfo*, int, const char* szDisk) {
  // Matches on the disk path alone and ignores the array and the number, so a listed disk belongs
  // to whichever array is asked about.
  return std::ranges::find(gWorld.belonging, szDisk) != gWorld.belonging.end() ? 1 : 0;
}
int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo*, FailedDiskInfo** ppList) {
  if (gWorld.failedListFails) return -1;
  for (const auto& [normal, failed] : gWorld.failedDisks) {
    // calloc leaves the fields that are not set below at zero. After the push the entry is reached
    // through the caller's list and is not freed here.
    auto* disk = static_cast<FailedDiskInfo*>(calloc(1, sizeof(FailedDiskInfo)));
    disk->normalCount = normal;
    disk->failedCount = failed;
    ORVAStgCoreSpaceFailedDiskInfoPush(ppList, disk);
  }
  return 0;
}

namespace orva::test {
namespace {

TEST(JVXDiskProtect, ByLevelAndDesignedCount) {
  struct Case {
    RAIDLevelMask level;
    int designed;
    int disks;
  };
  // The designed count matters for RAID1: 1 member protects 0 disks, 2 protect 1. RAID10 answers
  // -1, which is distinct from the 0 of an array that merely has no redundancy.
  for (const Case& c : {Case{RAID_LEVEL_RAID1, 1, 0}, Case{RAID_LEVEL_RAID1, 2, 1}, Case{RAID_LEVEL_RAID5, 3, 1},
                        Case{RAID_LEVEL_RAID6, 4, 2}, Case{RAID_LEVEL_RAID10, 4, -1}}) {
    EXPECT_EQ(ORVASpaceJVXDiskProtectGetByRaidLevel(c.level, c.designed), c.disks) << c.level << "/" << c.designed;
  }
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                               {{.path = "/dev/md2", .level = RAID_LEVEL_RAID6, .raidDisks = 4}});
  EXPECT_EQ(ORVASpaceJVXDiskProtectGet(space.get()), 2);
  const auto empty = MakeSpace("/dev/vg2", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {});
  // Without an array there is no level to judge by, so the answer is -1 and not 0.
  EXPECT_EQ(ORVASpaceJVXDiskProtectGet(empty.get()), -1);
}

TEST(JVXMigrateMinDiskCount, TheMostDemandingArrayDecides) {
  struct Case {
    std::vector<ArraySpec> arrays;
    int disks;
  };
  const ArraySpec single{.path = "/dev/md2", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}}};
  const ArraySpec mirror{.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}};
  const ArraySpec parity{.path = "/dev/md4"};
  const ArraySpec doubleParity{.path = "/dev/md5", .level = RAID_LEVEL_RAID6};
  // The result is a maximum, not a sum or the first array's value: parity alone needs 1, adding
  // the one-member RAID1 raises it to 3, and adding the mirror as the second array raises it to 2.
  // A RAID6 and a space without arrays both give 0.
  for (const Case& c : {Case{{single, parity}, 3}, Case{{parity, mirror}, 2}, Case{{parity}, 1},
                        Case{{doubleParity}, 0}, Case{{}, 0}}) {
    const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, c.arrays);
    EXPECT_EQ(ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(space.get()), c.disks) << c.arrays.size();
  }
}

TEST(JVXFakeNormal, AHealthySpaceWithFailingDisksThatStillCarryMembers) {
  struct Case {
    std::vector<std::pair<int, int>> failed;
    int32_t health;
    uint32_t deviceType;
    int answer;
    int count;  // -1: left alone
  };
  // An entry counts when its normal number is above 0: of {2,1}, {0,3} and {1,1} two qualify, so
  // the count is 2. A list with only {0,3} still writes a count, 0, while an empty list, a health
  // other than 0 or another device type leaves the output alone.
  const Case cases[] = {
      {{{2, 1}, {0, 3}, {1, 1}}, 0, SPACE_DEVICE_JVX, 1, 2},
      {{{0, 3}}, 0, SPACE_DEVICE_JVX, 0, 0},
      {{}, 0, SPACE_DEVICE_JVX, 0, -1},
      {{{2, 1}}, 2, SPACE_DEVICE_JVX, 0, -1},
      {{{2, 1}}, 0, SPACE_DEVICE_RAID_GROUP, 0, -1},
  };
  for (const Case& c : cases) {
    gWorld = {};
    gWorld.failedDisks = c.failed;
    auto space = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, c.deviceType, {});
    space->status.health = c.health;
    // No real count is -1, so a -1 afterwards shows that the output was not written.
    int count = -1;
    EXPECT_EQ(ORVAStgCoreSpaceIsJVXFakeNoraml(space.get(), &count), c.answer) << c.failed.size();
    EXPECT_EQ(count, c.count) << c.failed.size();
  }
  // failedDisks still holds the last case's {2,1}, but the failing lookup returns before reading
  // it. The null count pointer below must be accepted as well.
  gWorld.failedListFails = true;
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {});
  EXPECT_EQ(ORVAStgCoreSpaceIsJVXFakeNoraml(space.get(), nullptr), 0);
}

class JVXUnusedPartitions : public ::testing::Test {
 protected:
  void SetUp() override {
    gWorld = {};
    ClearSyslog();
    gWorld.members = {"/dev/sda", "/dev/sdb"};
    // md2 lies on partition 5 of sda and sdb; partition 6 has no array.
    space_ = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                       {{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}}});
    // All four disks get the same layout. sda and sdb are the space's members, sdc and sdd the
    // candidates; a test changes a single extent to make one candidate unfit.
    for (const char* disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
      gWorld.extents[Format("%s:5", disk)] = {2048, 1000};
      gWorld.extents[Format("%s:6", disk)] = {4096, 500};
    }
    gWorld.belonging = {"/dev/sda", "/dev/sdb"};
  }
  // Each group as "number:sectors:disk,disk".
  std::vector<std::string> Groups(const SpaceInfo& space, const std::vector<std::string>& extra,
                                  const std::vector<std::string>& parts, int expected = 0) {
    // Both lists live in locals because the query gets raw pointers that must stay valid during
    // the call.
    const auto extraList = ListOf(extra);
    const auto partList = ListOf(parts);
    Owned<SpacePartitionList> groups;
    EXPECT_EQ(ORVASpaceJVXUnusedPartitionGet(&space, extraList.get(), partList.get(), Out(groups)), expected);
    std::vector<std::string> shown;
    for (const SpacePartitionList& group : Each(groups.get())) {
      shown.push_back(Format("%d:%llu:%s", group.partNo, static_cast<unsigned long long>(group.ullSectors),
                             Join(ItemsOf(group.pDisks), ',').c_str()));
    }
    return shown;
  }
  Owned<SpaceInfo> space_;
};

TEST_F(JVXUnusedPartitions, GroupsByNumberKeepingOnlyPartitionsThatCouldJoinTheArray) {
  gWorld.extents["/dev/sdd:5"] = {2048, 999};  // cut unlike the array's members
  const auto groups = Groups(*space_, {"/dev/sdc", "/dev/sdd", "/dev/sda"},
                             {"/dev/sdd6", "/dev/sda5", "/dev/sdc5", "/dev/sdd5", "/dev/sdc6", "/dev/sda3"});
  // sdd5 drops out because 999 sectors differ from the members' 1000, sda5 because sda already
  // belongs to md2, and sda3 has no extent. Number 6 has no array to match, so sdc6 and sdd6 both
  // stay, with sdc first although sdd6 leads the input.
  EXPECT_EQ(groups, (std::vector<std::string>{"5:1000:/dev/sdc", "6:500:/dev/sdc,/dev/sdd"}));
}

TEST_F(JVXUnusedPartitions, APartitionBeyondTheTiersIsSkipped) {
  const auto groups = Groups(*space_, {"/dev/sdc"}, {"/dev/sdc15", "/dev/sdc6", "/dev/sdc20"});
  // Numbers 15 and 20 drop out without failing the call, and sdc6 between them still forms its
  // group.
  EXPECT_EQ(groups, (std::vector<std::string>{"6:500:/dev/sdc"}));
  EXPECT_EQ(LinesWith("/dev/sdc15").size(), 1U);
}

TEST_F(JVXUnusedPartitions, APathThatNamesNoPartitionIsSkippedOnce) {
  const auto groups = Groups(*space_, {"/dev/sdc"}, {"/dev/", "/dev/sdc6"});
  EXPECT_EQ(groups, (std::vector<std::string>{"6:500:/dev/sdc"}));
  // Exactly one line: the path must not be reported again by a later pass over the list.
  EXPECT_EQ(LinesWith("bad disk path: /dev/.").size(), 1U);
}

TEST_F(JVXUnusedPartitions, OnlyATopLevelHybridSpaceIsLookedAt) {
  auto child = MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {});
  CopyText(child->szParent, "/dev/vg1");
  const auto group = MakeSpace("/dev/vg2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {});
  for (const SpaceInfo* space : {child.get(), group.get()}) {
    // The address is a marker that is compared and not dereferenced. If the query wrote even a
    // null to its output, the comparison below would fail.
    SpacePartitionList* untouched = reinterpret_cast<SpacePartitionList*>(0x1);
    const auto parts = ListOf({"/dev/sdc5"});
    EXPECT_EQ(ORVASpaceJVXUnusedPartitionGet(space, nullptr, parts.get(), &untouched), 0) << space->szPath;
    EXPECT_EQ(untouched, reinterpret_cast<SpacePartitionList*>(0x1)) << space->szPath;
  }
}

}  // namespace
}  // namespace orva::test
