// Preparing disks for a space on disks that the kernel seems to have: the plan as the disks and the space give it,
// where a space's arrays lie, the sfdisk command lines of the data partitions and their order, disk initialisation,
// and the small disk checks. sfdisk and mdadm are scripts; sfdisk records every command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "sfdisk/dialect.h"
#include "support/failing_allocations.h"
#include "support/scripted_tool.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace {
// What the tests make the high-availability peer, the disks' protocols, the system and its partition step answer.
bool gHaRunning = false;
std::map<std::string, uint64_t> gPeerDataSectors;
std::map<std::string, int> gScsiProtocols;
int gSystemVersion = 8;
std::vector<std::string> gSystemPartitionDisks;
}  // namespace

int ORVAHAIsRunning(void) { return gHaRunning ? 1 : 0; }
uint64_t ORVAHAGetPartitionSizeDL(const char* szDisk, int iPartKind) {
  if (iPartKind != ORVA_HA_PARTITION_DATA) return 0;
  const auto found = gPeerDataSectors.find(szDisk);
  return found == gPeerDataSectors.end() ? 0 : found->second;
}
int ORVADiskScsiProtocolGet(const char* disk) {
  const auto found = gScsiProtocols.find(disk);
  return found == gScsiProtocols.end() ? 0 : found->second;
}
int ORVADiskFirstDataDevicePathGet(char* buffer, size_t size) {
  return orva::CopyText(buffer, size, "/dev/sda3") ? 0 : -1;
}
int PartitionLayoutGetMax(int* piVersion, int) {
  *piVersion = gSystemVersion;
  return 0;
}
int ORVASpaceDiskSysPartitionCreateAndJoin(const OLIBCSzList* pslDisks, int) {
  for (int i = 0; i < pslDisks->count; ++i) gSystemPartitionDisks.emplace_back(pslDisks->items[i]);
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModel = "/etc/orvainfo.conf";
constexpr const char* kRaidModel = "support_raid=\"yes\"\n";
constexpr const char* kCalls = "/tmp/sfdisk.calls";
constexpr const char* kFailures = "/tmp/sfdisk.fail";
// Records "$*" (an empty argument shows as a doubled blank) and fails the lines listed in the failure file.
constexpr const char* kRecordingSfdisk = R"(
echo "$*" >>/tmp/sfdisk.calls
if [ -f /tmp/sfdisk.fail ] && grep -qxF -- "$*" /tmp/sfdisk.fail; then echo refused >&2; exit 1; fi
exit 0
)";
constexpr uint64_t kGiB = 0x200000;
constexpr uint64_t kSystemArea = 0x900000;
const std::vector<FakePartition> kSystemPartitions{{1, 2048, 4980480}, {2, 4982528, 4194304}};

std::vector<std::string> Calls(std::string_view prefix = "") {
  std::vector<std::string> calls;
  std::ifstream file(kCalls);
  for (std::string line; std::getline(file, line);) {
    if (StartsWith(line, prefix)) calls.push_back(line);
  }
  return calls;
}

bool Logged(const std::string& piece) { return !LinesWith(piece).empty(); }

// Allocations fail while it lives.
struct NoMemoryScope {
  NoMemoryScope() { gAllocationsFail = true; }
  ~NoMemoryScope() { gAllocationsFail = false; }
  NoMemoryScope(const NoMemoryScope&) = delete;
  NoMemoryScope& operator=(const NoMemoryScope&) = delete;
};

struct Node {
  int partNo;
  uint64_t sectors;
  std::vector<std::string> disks;
  bool useRest = false;
};

Owned<SpacePartitionList> Plan(const std::vector<Node>& nodes) {
  SpacePartitionList* head = nullptr;
  for (const auto& node : nodes) {
    SpacePartitionList* made = ORVASpacePartitionListAlloc();
    made->partNo = node.partNo;
    made->ullSectors = node.sectors;
    made->blUseRest = node.useRest ? 1 : 0;
    for (const auto& disk : node.disks) OLIBCSzListPush(&made->pDisks, disk.c_str());
    ORVASpacePartitionListPush(&head, made);
  }
  return Owned<SpacePartitionList>(head);
}

std::vector<std::string> DisksOf(const SpacePartitionList& node) { return ItemsOf(node.pDisks); }

class DiskInit : public testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kCalls);
    ::unlink(kFailures);
    ASSERT_TRUE(ReplaceFile(kModel, kRaidModel));
    ClearSyslog();
    gHaRunning = false;
    gPeerDataSectors.clear();
    gScsiProtocols.clear();
    gSystemVersion = 8;
    gSystemPartitionDisks.clear();
  }
  void TearDown() override {
    ::unlink(kCalls);
    ::unlink(kFailures);
    ::unlink(kModel);
  }
  static void FailAt(const std::string& line) { ASSERT_TRUE(ReplaceFile(kFailures, line + "\n")); }

  FakeDisks disks_{kRecordingSfdisk};
  const ScriptedTool mdadm_ = ScriptTool("/sbin/mdadm", "exit 0");  // no superblock on a new partition
};

TEST_F(DiskInit, TheModeFollowsTheDeviceType) {
  const std::pair<uint32_t, int> cases[] = {{SPACE_DEVICE_JVX, SPACE_PARTITION_HYBRID},
                                            {SPACE_DEVICE_RAID_GROUP, SPACE_PARTITION_PRIMARY},
                                            {SPACE_DEVICE_SINGLE, SPACE_PARTITION_PRIMARY},
                                            {SPACE_DEVICE_RAID_GROUPS, SPACE_PARTITION_PRIMARY},
                                            {0, SPACE_PARTITION_PRIMARY}};
  for (const auto& [type, expected] : cases) {
    int mode = 0;
    EXPECT_EQ(ORVASpaceDiskDataPartitionTypeGet(type, &mode), 0);
    EXPECT_EQ(mode, expected) << type;
  }
  EXPECT_EQ(ORVASpaceDiskDataPartitionTypeGet(1, nullptr), -1);
}

TEST_F(DiskInit, APlanOfNewDisksUsesLayoutEightForAnUnknownVersion) {
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  disks_.Add("sdb", 20 * kGiB + kGiB / 2, kSystemPartitions);
  const auto list = ListOf({"/dev/sda", "/dev/sdb"});
  for (const uint32_t version : {0u, 9u}) {
    SpaceDataPartitionPlanIn input{};
    input.devType = SPACE_DEVICE_RAID_GROUP;
    input.pslDisks = list.get();
    input.layoutVersion = version;
    Owned<SpacePartitionList> plan;
    int mode = 0;
    ClearSyslog();
    EXPECT_EQ(ORVASpaceDiskDataPartitionPlan(&input, Out(plan), &mode), 0);
    EXPECT_EQ(mode, SPACE_PARTITION_PRIMARY);
    EXPECT_TRUE(Logged(Format("Wrong partition layout version [%u]", version)));
    ASSERT_EQ(ORVASpacePartitionLayoutCount(plan.get()), 2);
    for (const auto& node : Each(plan.get())) {
      EXPECT_EQ(node.partNo, 3);
      EXPECT_EQ(node.ullSectors, 20 * kGiB - kSystemArea - 204800);
      EXPECT_EQ(node.blUseRest, 0);
    }
  }
  // A hybrid space of two disks that may lose two has no tier: nothing to make.
  SpaceDataPartitionPlanIn hybrid{};
  hybrid.redundancy = 2;
  hybrid.devType = SPACE_DEVICE_JVX;
  hybrid.pslDisks = list.get();
  hybrid.layoutVersion = 8;
  SpacePartitionList* nothing = nullptr;
  int hybridMode = 0;
  EXPECT_EQ(ORVASpaceDiskDataPartitionPlan(&hybrid, &nothing, &hybridMode), 0);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(hybridMode, SPACE_PARTITION_HYBRID);

  // The plan fails whole, and hands nothing out, when a disk has no room for a partition.
  disks_.Add("sdc", kSystemArea + 1000, kSystemPartitions);
  const auto small = ListOf({"/dev/sda", "/dev/sdc"});
  SpaceDataPartitionPlanIn input{};
  input.devType = SPACE_DEVICE_RAID_GROUP;
  input.pslDisks = small.get();
  input.layoutVersion = 8;
  SpacePartitionList* plan = nullptr;
  int mode = 0;
  EXPECT_EQ(ORVASpaceDiskDataPartitionPlan(&input, &plan, &mode), -1);
  EXPECT_EQ(plan, nullptr);
  EXPECT_TRUE(Logged("failed to decide partition layout: 1"));

  const auto empty = ListOf({});
  input.pslDisks = empty.get();
  EXPECT_EQ(ORVASpaceDiskDataPartitionPlan(&input, &plan, &mode), -1);
  EXPECT_EQ(ORVASpaceDiskDataPartitionPlan(nullptr, &plan, &mode), -1);
}

TEST_F(DiskInit, ArraysOfASpaceLieWhereTheirFirstMembersPartitionsLie) {
  disks_.Add("sda", 40 * kGiB,
             {{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 1000000}, {6, 10469376, 2000000}});
  const auto space =
      MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                {{.path = "/dev/md3", .members = {{"/dev/sda6"}}}, {.path = "/dev/md2", .members = {{"/dev/sda5"}}}});
  Owned<SpaceDataPartitionLayout> layout;
  ASSERT_EQ(ORVASpaceDiskDataPartitionLayoutGet(space.get(), Out(layout)), 2);
  const SpaceDataPartitionLayout* raw = layout.get();
  EXPECT_EQ(raw[0].partNo, 5);
  EXPECT_EQ(raw[0].ullStart, 9453280u);
  EXPECT_EQ(raw[0].ullEnd, 9453280u + 1000000 - 1);
  EXPECT_EQ(raw[1].partNo, 6);
  EXPECT_EQ(raw[1].ullSize, 2000000u);

  struct Case {
    const char* what;
    std::vector<ArraySpec> arrays;
    const char* line;
  };
  const Case failures[] = {
      {"a partition that is not a data partition", {{.members = {{"/dev/sda2"}}}}, "Bad partition number: 2"},
      {"a partition beyond the number of arrays", {{.members = {{"/dev/sda6"}}}}, "Bad partition number: 6"},
      {"two arrays on one partition",
       {{.path = "/dev/md2", .members = {{"/dev/sda5"}}}, {.path = "/dev/md3", .members = {{"/dev/sda5"}}}},
       "Bad partition number: 5"},
      {"a partition that does not exist", {{.members = {{"/dev/sda7"}}}}, "Failed to get partition '/dev/sda7' size"},
      {"no array", {}, "has no RAID"},
  };
  for (const auto& c : failures) {
    const auto bad = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX, c.arrays);
    SpaceDataPartitionLayout* none = nullptr;
    EXPECT_EQ(ORVASpaceDiskDataPartitionLayoutGet(bad.get(), &none), -1) << c.what;
    EXPECT_EQ(none, nullptr) << c.what;
    EXPECT_TRUE(Logged(c.line)) << c.what;
  }
  ORVASpaceDiskDataPartitionLayoutFree(nullptr);
}

TEST_F(DiskInit, AnArrayLiesWhereItsFirstReadableMemberLiesInSyncMembersFirst) {
  // sdc was pulled: md keeps its member, faulty, at the head of the list. sdb is still there but fell out of sync.
  disks_.Add("sda", 40 * kGiB, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 1000000}});
  disks_.Add("sdb", 40 * kGiB, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9500000, 3000000}});
  struct Case {
    const char* what;
    std::vector<Member> members;
    uint64_t start;
    uint64_t size;
  };
  const Case cases[] = {
      {"a gone member before a readable one", {{"/dev/sdc5", RAID_DISK_FAULTY}, {"/dev/sda5"}}, 9453280, 1000000},
      {"an in-sync member before a readable faulty one listed first",
       {{"/dev/sdb5", RAID_DISK_FAULTY}, {"/dev/sdc5", RAID_DISK_FAULTY}, {"/dev/sda5"}},
       9453280,
       1000000},
      {"the readable one of members none of which is in sync",
       {{"/dev/sdc5", RAID_DISK_FAULTY}, {"/dev/sdb5", RAID_DISK_FAULTY}},
       9500000,
       3000000},
  };
  for (const auto& c : cases) {
    const auto space =
        MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX, {{.path = "/dev/md2", .members = c.members}});
    Owned<SpaceDataPartitionLayout> layout;
    ASSERT_EQ(ORVASpaceDiskDataPartitionLayoutGet(space.get(), Out(layout)), 1) << c.what;
    EXPECT_EQ(layout->partNo, 5) << c.what;
    EXPECT_EQ(layout->ullStart, c.start) << c.what;
    EXPECT_EQ(layout->ullSize, c.size) << c.what;
  }

  // With no member readable it fails on the first listed one.
  const auto gone = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                              {{.members = {{"/dev/sdc5", RAID_DISK_FAULTY}, {"/dev/sda7"}}}});
  SpaceDataPartitionLayout* none = nullptr;
  EXPECT_EQ(ORVASpaceDiskDataPartitionLayoutGet(gone.get(), &none), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(Logged("Failed to get partition '/dev/sdc5' size"));
}

TEST_F(DiskInit, ADiskSmallerThanATiersEndIsLeftOutOfThatTier) {
  // Tiers 5 and 6 on two 40 GiB members; sdc reaches past tier 6, sdd only past tier 5.
  const std::vector<FakePartition> member{
      {1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 10000000}, {6, 19469376, 10000000}};
  disks_.Add("sda", 40 * kGiB, member);
  disks_.Add("sdb", 40 * kGiB, member);
  disks_.Add("sdc", 40 * kGiB, kSystemPartitions);
  disks_.Add("sdd", 19469376 + 1000, kSystemPartitions);
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                               {{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}},
                                {.path = "/dev/md3", .members = {{"/dev/sda6"}, {"/dev/sdb6"}}}});
  const auto fresh = ListOf({"/dev/sdc", "/dev/sdd"});
  SpaceDataPartitionPlanIn input{};
  input.devType = SPACE_DEVICE_JVX;
  input.pslDisks = fresh.get();
  input.pSpace = space.get();
  input.layoutVersion = 8;
  Owned<SpacePartitionList> plan;
  int mode = 0;
  ASSERT_EQ(ORVASpaceDiskDataPartitionPlan(&input, Out(plan), &mode), 0);
  EXPECT_EQ(mode, SPACE_PARTITION_HYBRID);
  std::vector<std::pair<int, std::vector<std::string>>> nodes;
  for (const auto& node : Each(plan.get())) nodes.emplace_back(node.partNo, DisksOf(node));
  const std::vector<std::pair<int, std::vector<std::string>>> expected{
      {5, {"/dev/sdc", "/dev/sdd"}}, {6, {"/dev/sdc"}}, {7, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}};
  EXPECT_EQ(nodes, expected);
  EXPECT_EQ(plan->ullSectors, 10000000u);

  // The member being replaced takes no part in the new tier.
  input.szExcludeDisk = "/dev/sdb";
  ASSERT_EQ(ORVASpaceDiskDataPartitionPlan(&input, Out(plan), &mode), 0);
  nodes.clear();
  for (const auto& node : Each(plan.get())) nodes.emplace_back(node.partNo, DisksOf(node));
  const std::vector<std::pair<int, std::vector<std::string>>> without{
      {5, {"/dev/sdc", "/dev/sdd"}}, {6, {"/dev/sdc"}}, {7, {"/dev/sda", "/dev/sdc"}}};
  EXPECT_EQ(nodes, without);
}

TEST_F(DiskInit, ANewDiskOfAnExistingSpaceGetsWhatItsMembersTell) {
  // sda and sdb are members; sdc, the new disk, is of one size with sda; sde is a member without a data partition.
  constexpr uint64_t kMemberData = 30000000;
  disks_.Add("sda", 40 * kGiB, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, kMemberData}});
  disks_.Add("sdb", 60 * kGiB, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, 50000000}});
  disks_.Add("sdc", 40 * kGiB - kGiB / 2, kSystemPartitions);
  disks_.Add("sde", 40 * kGiB, kSystemPartitions);
  const uint64_t room = 40 * kGiB - kGiB / 2 - kSystemArea;
  // A member whose replacement needs less than the new disk's room but within a tier's worth of it.
  constexpr uint64_t kRequired = 73000000;
  const uint64_t memberBytes = (kRequired - 65536) * 512;
  const Owned<RAIDInfo> v1(MakeArray({.devSize = memberBytes, .sbMajor = 1}));
  const Owned<RAIDInfo> v09(MakeArray({.devSize = memberBytes, .sbMajor = 0, .sbMinor = 90}));
  struct Case {
    const char* what;
    std::vector<Member> members;
    const char* excluded;
    const RAIDInfo* array;
    int answer;
    uint64_t sectors;
    bool useRest;
  };
  const Case cases[] = {
      {"the same-sized member's data partition",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       nullptr,
       nullptr,
       0,
       kMemberData,
       false},
      {"the member being replaced is no model: the room is kept",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sda",
       nullptr,
       0,
       room,
       true},
      {"what replacing a member of a version 1 superblock needs",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sda",
       v1.get(),
       0,
       kRequired,
       false},
      {"a version 0.90 superblock asks for nothing", {{"/dev/sda3"}, {"/dev/sdb3"}}, "sda", v09.get(), 0, room, true},
      {"a same-sized member without a data partition", {{"/dev/sde3"}, {"/dev/sdb3"}}, nullptr, nullptr, -1, 0, false},
  };
  const auto fresh = ListOf({"/dev/sdc"});
  for (const auto& c : cases) {
    ClearSyslog();
    const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {{.members = c.members}});
    SpaceDataPartitionPlanIn input{};
    input.devType = SPACE_DEVICE_RAID_GROUP;
    input.pslDisks = fresh.get();
    input.pSpace = space.get();
    input.szExcludeDisk = c.excluded;
    input.pRAIDInfo = c.array;
    input.layoutVersion = 8;
    Owned<SpacePartitionList> plan;
    int mode = 0;
    ASSERT_EQ(ORVASpaceDiskDataPartitionPlan(&input, Out(plan), &mode), c.answer) << c.what;
    if (c.answer != 0) {
      EXPECT_EQ(plan, nullptr) << c.what;
      EXPECT_TRUE(Logged("Fail to get partition info of 3 partition of [/dev/sde]")) << c.what;
      continue;
    }
    ASSERT_EQ(ORVASpacePartitionLayoutCount(plan.get()), 1) << c.what;
    EXPECT_EQ(plan->partNo, 3) << c.what;
    EXPECT_EQ(plan->ullSectors, c.sectors) << c.what;
    EXPECT_EQ(plan->blUseRest, c.useRest ? 1 : 0) << c.what;
    EXPECT_EQ(DisksOf(*plan), (std::vector<std::string>{"/dev/sdc"})) << c.what;
  }
}

TEST_F(DiskInit, PrimaryPartitionsTakeTheAppliancesCommandLines) {
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  disks_.Add("sdb", 20 * kGiB, kSystemPartitions);
  auto plan = Plan({{3, 1000, {"/dev/sda"}}, {3, 5000, {"/dev/sdb"}, true}});
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), 0);
  auto calls = Calls("-N");
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"-N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sdb",
                                             "-N3  -uS -q -f -j260352 -z1000 -tfd -F /dev/sda"}));
  // Each disk's data partitions go first.
  auto cleans = Calls("--fast-delete");
  std::sort(cleans.begin(), cleans.end());
  EXPECT_EQ(cleans, (std::vector<std::string>{"--fast-delete 3:128 /dev/sda", "--fast-delete 3:128 /dev/sdb"}));

  // A SAS disk is aligned; the HA peer's size wins; a model without RAID caps its data disk at /tmp/volume.<N>.
  gScsiProtocols["/dev/sdb"] = 2;
  gHaRunning = true;
  gPeerDataSectors["/dev/sda"] = 777;
  ::unlink(kCalls);
  plan = Plan({{3, 1000, {"/dev/sda", "/dev/sdb"}, true}});
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), 0);
  calls = Calls("-N");
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"-N3 -A -uS -q -f -j260352 -z-1 -tfd -F /dev/sdb",
                                             "-N3 -uS -q -f -j260352 -z777 -tfd -F /dev/sda"}));
  gHaRunning = false;
  gScsiProtocols.clear();

  ASSERT_TRUE(ReplaceFile(kModel, ""));
  ASSERT_TRUE(ReplaceFile("/tmp/volume.2", ""));
  ::unlink(kCalls);
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), 0);
  ::unlink("/tmp/volume.2");
  calls = Calls("-N");
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"-N3  -uS -q -f -j260352 -z-1 -t83 -F /dev/sdb",
                                             "-N3  -uS -q -f -j260352 -z4194304 -t83 -F /dev/sda"}));
}

TEST_F(DiskInit, TheDataPartitionStartsWhereTheLayoutHasIt) {
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  const auto plan = Plan({{3, 1000, {"/dev/sda"}, true}});
  ASSERT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), 0);
  const auto calls = Calls("-N");
  ASSERT_EQ(calls.size(), 1u);
  // The platform's sfdisk reads the line as the appliance's does.
  const std::vector<std::string> pieces = Split(calls.front(), ' ');
  const std::vector<std::string_view> arguments(pieces.begin(), pieces.end());
  const auto command = sfdisk::ParseCommand(arguments);
  ASSERT_TRUE(std::holds_alternative<sfdisk::Command>(command)) << std::get<std::string>(command);
  sfdisk::Disk disk{
      sfdisk::Label::kMbr, 20 * kGiB, 20 * kGiB - 1, {{1, 2048, 4980480, 0xFD}, {2, 4982528, 4194304, 0xFD}}, {1, 2}};
  const auto made = sfdisk::PlanCommand(std::get<sfdisk::Command>(command), disk);
  ASSERT_TRUE(std::holds_alternative<sfdisk::Plan>(made)) << std::get<std::string>(made);
  const auto& create = std::get<sfdisk::Plan>(made).create;
  EXPECT_EQ(create.value_or(sfdisk::Partition{}).start, 9437184u);
}

TEST_F(DiskInit, PartitionNumbersAreMadeInAscendingOrderAndABadNumberTouchesNoDisk) {
  const std::vector<FakePartition> logical{
      {1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 1000000}, {6, 10469376, 1000000}, {7, 11485472, 1000000}};
  disks_.Add("sda", 20 * kGiB, logical);
  disks_.Add("sdb", 20 * kGiB, logical);
  const auto plan =
      Plan({{8, 1000, {"/dev/sda", "/dev/sdb"}}, {6, 1000, {"/dev/sda", "/dev/sdb"}}, {7, 1000, {"/dev/sda"}}});
  ASSERT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_HYBRID, plan.get()), 0);
  std::vector<std::string> numbers;
  for (const auto& call : Calls("-N")) numbers.push_back(call.substr(0, call.find(' ')));
  EXPECT_EQ(numbers, (std::vector<std::string>{"-N6", "-N6", "-N7", "-N8", "-N8"}));

  // The first failing number stops the plan: nothing of the later numbers is made.
  ::unlink(kCalls);
  FailAt("-N6 -uS -q -f -o10469376 -z1000 -tfd -F /dev/sdb");
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_HYBRID, plan.get()), -1);
  EXPECT_TRUE(Logged("Fail to create partition parallelly"));
  for (const auto& call : Calls("-N")) EXPECT_TRUE(StartsWith(call, "-N6")) << call;

  // Numbers outside 0 to 14 fail the whole plan before any disk is touched, wherever they stand.
  for (const int bad : {15, -1, 100}) {
    ::unlink(kCalls);
    OLIBCErrSetEx(0, __FILE__, __LINE__);
    const auto wrong = Plan({{6, 1000, {"/dev/sda"}}, {bad, 1000, {"/dev/sda"}}, {7, 1000, {"/dev/sda"}}});
    EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_HYBRID, wrong.get()), -1) << bad;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << bad;
    EXPECT_TRUE(Calls().empty()) << bad;
  }
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_NONE, plan.get()), 0);
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, nullptr), -1);
  EXPECT_TRUE(Calls().empty());

  // Without memory for the jobs the work is not started.
  ::unlink(kFailures);
  OLIBCErrSetEx(0, __FILE__, __LINE__);
  int answer = 0;
  {
    const NoMemoryScope noMemory;
    answer = ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_HYBRID, plan.get());
  }
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_FAILED);
  EXPECT_TRUE(Calls().empty());

  // A model without RAID leaves the logical partition's type to the partition layer.
  ASSERT_TRUE(ReplaceFile(kModel, ""));
  const auto one = Plan({{6, 1000, {"/dev/sda"}}});
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_HYBRID, one.get()), 0);
  EXPECT_EQ(Calls("-N"), (std::vector<std::string>{"-N6 -uS -q -f -o10469376 -z1000 -t0 -F /dev/sda"}));
}

TEST_F(DiskInit, ADiskThatGetsADataPartitionIsNoLongerDeactivated) {
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  fs::create_directories("/run/orvastorage/disks/sda");
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/disks/sda/deactivated", ""));
  FailAt("-N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sda");
  const auto plan = Plan({{3, 1000, {"/dev/sda"}, true}});
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), -1);
  EXPECT_TRUE(Logged("Fail to create single primary partition on [/dev/sda]"));
  EXPECT_TRUE(fs::exists("/run/orvastorage/disks/sda/deactivated"));
  ::unlink(kFailures);
  EXPECT_EQ(ORVASpaceDiskDataPartitionCreate(SPACE_PARTITION_PRIMARY, plan.get()), 0);
  EXPECT_FALSE(fs::exists("/run/orvastorage/disks/sda/deactivated"));
}

TEST_F(DiskInit, CleaningDeletesTheDataPartitionsOfEveryDiskOfTheNode) {
  const auto node = Plan({{3, 1000, {"/dev/sda", "/dev/sdb"}}});
  EXPECT_EQ(ORVASpaceDiskDataPartitionClean(node.get()), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--fast-delete 3:128 /dev/sda", "--fast-delete 3:128 /dev/sdb"}));
  FailAt("--fast-delete 3:128 /dev/sda");
  ::unlink(kCalls);
  EXPECT_EQ(ORVASpaceDiskDataPartitionClean(node.get()), -1);
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_TRUE(Logged("Failed to clean data partition of /dev/sda"));
  EXPECT_EQ(ORVASpaceDiskDataPartitionClean(nullptr), -1);
}

TEST_F(DiskInit, NewDisksOfARaidGroupGetOneMergedNodeAndTheirNames) {
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  disks_.Add("sdb", 20 * kGiB + kGiB / 2, kSystemPartitions);
  const auto list = ListOf({"/dev/sda", "/dev/sdb"});
  for (const uint32_t type : {SPACE_DEVICE_RAID_GROUP, SPACE_DEVICE_RAID_GROUPS}) {
    gSystemPartitionDisks.clear();
    SpaceDataPartitionPlanIn input{};
    input.devType = type;
    input.pslDisks = list.get();
    Owned<OLIBCSzList> names;
    Owned<SpacePartitionList> plan;
    ASSERT_EQ(ORVASpaceDiskInit(&input, Out(names), Out(plan)), 0);
    EXPECT_EQ(input.layoutVersion, 8u);
    EXPECT_EQ(gSystemPartitionDisks, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
    EXPECT_EQ(ItemsOf(names.get()), (std::vector<std::string>{"/dev/sda3", "/dev/sdb3"}));
    ASSERT_EQ(ORVASpacePartitionLayoutCount(plan.get()), 1);
    EXPECT_EQ(plan->partNo, 3);
    EXPECT_EQ(plan->ullSectors, 20 * kGiB - kSystemArea - 204800);
    EXPECT_EQ(DisksOf(*plan), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  }
  // A system on a newer layout than the disks get leaves the system partitions alone.
  gSystemVersion = 9;
  gSystemPartitionDisks.clear();
  SpaceDataPartitionPlanIn input{};
  input.devType = SPACE_DEVICE_RAID_GROUP;
  input.pslDisks = list.get();
  EXPECT_EQ(ORVASpaceDiskInit(&input, nullptr, nullptr), 0);
  EXPECT_TRUE(gSystemPartitionDisks.empty());

  // A failed partition fails the whole step and hands nothing out.
  FailAt(Format("-N3  -uS -q -f -j260352 -z%llu -tfd -F /dev/sdb",
                static_cast<unsigned long long>(20 * kGiB - kSystemArea - 204800)));
  OLIBCSzList* names = nullptr;
  SpacePartitionList* plan = nullptr;
  EXPECT_EQ(ORVASpaceDiskInit(&input, &names, &plan), -1);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(plan, nullptr);
  EXPECT_TRUE(Logged("Failed to create partition: 1"));
  EXPECT_EQ(ORVASpaceDiskInit(nullptr, &names, &plan), -1);
}

TEST_F(DiskInit, ANewTierOnLiveMembersDoesNotCleanTheMembers) {
  // Tier 5 ends at sector 29453279 of two 40 GiB members; the new disk is too small to join it, so the plan's first
  // node is a new tier across the members alone.
  const std::vector<FakePartition> member{{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 20000000}};
  disks_.Add("sda", 40 * kGiB, member);
  disks_.Add("sdb", 40 * kGiB, member);
  disks_.Add("sdc", 10 * kGiB, kSystemPartitions);
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                               {{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}}});
  const auto fresh = ListOf({"/dev/sdc"});
  SpaceDataPartitionPlanIn input{};
  input.devType = SPACE_DEVICE_JVX;
  input.pslDisks = fresh.get();
  input.pSpace = space.get();
  Owned<OLIBCSzList> names;
  ASSERT_EQ(ORVASpaceDiskInit(&input, Out(names), nullptr), 0);
  EXPECT_EQ(ItemsOf(names.get()), (std::vector<std::string>{"/dev/sda6", "/dev/sdb6"}));
  EXPECT_TRUE(Calls("--fast-delete").empty());
  EXPECT_EQ(Calls("-N6").size(), 2u);
}

TEST_F(DiskInit, NewDisksThatJoinATierAreCleanedAndTakeTheSpacesLayout) {
  // Members of layout version 7 with tier 5; sdc is new, reaches past tier 5, and joins it and the new tier 6. Its
  // MBR and extended partition 3 are what the partition layer makes before its first logical partition.
  const std::vector<FakePartition> member{{1, 256, 4980480}, {2, 4980736, 4194304}, {5, 9453280, 20000000}};
  disks_.Add("sda", 40 * kGiB, member);
  disks_.Add("sdb", 40 * kGiB, member);
  disks_.Add("sdc", 40 * kGiB, {member[0], member[1], {3, 9437184, 40 * kGiB - 9437184, 0x05}, member[2]});
  {
    std::fstream sdc(FakeDisks::Device("sdc"), std::ios::in | std::ios::out | std::ios::binary);
    sdc.seekp(510);
    sdc.write("\x55\xAA", 2);
    ASSERT_TRUE(sdc.flush());
  }
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                               {{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}}});
  const auto fresh = ListOf({"/dev/sdc"});
  SpaceDataPartitionPlanIn input{};
  input.devType = SPACE_DEVICE_JVX;
  input.pslDisks = fresh.get();
  input.pSpace = space.get();
  input.layoutVersion = 8;
  Owned<OLIBCSzList> names;
  ASSERT_EQ(ORVASpaceDiskInit(&input, Out(names), nullptr), 0);
  EXPECT_EQ(input.layoutVersion, 7u);
  EXPECT_EQ(ItemsOf(names.get()), (std::vector<std::string>{"/dev/sdc5", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"}));
  EXPECT_TRUE(Logged("[Info] Clean data partition on /dev/sdc"));
  const auto cleans = Calls("--fast-delete");
  ASSERT_FALSE(cleans.empty());
  for (const auto& clean : cleans) EXPECT_EQ(clean, "--fast-delete 3:128 /dev/sdc");
  EXPECT_EQ(Calls("-N6").size(), 3u);

  // The space's layout version cannot be had without memory.
  ::unlink(kCalls);
  int answer = 0;
  {
    const NoMemoryScope noMemory;
    answer = ORVASpaceDiskInit(&input, nullptr, nullptr);
  }
  EXPECT_EQ(answer, -1);
  EXPECT_TRUE(Logged("Fail to get disk partition layout of space [/dev/vg1]"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DiskInit, APlanWithNothingToMakeTouchesNoDisk) {
  // Two disks cannot hold a tier that may lose two.
  disks_.Add("sda", 20 * kGiB, kSystemPartitions);
  disks_.Add("sdb", 20 * kGiB, kSystemPartitions);
  const auto list = ListOf({"/dev/sda", "/dev/sdb"});
  SpaceDataPartitionPlanIn input{};
  input.redundancy = 2;
  input.devType = SPACE_DEVICE_JVX;
  input.pslDisks = list.get();
  OLIBCErrSetEx(0, __FILE__, __LINE__);
  OLIBCSzList* names = nullptr;
  SpacePartitionList* plan = nullptr;
  EXPECT_EQ(ORVASpaceDiskInit(&input, &names, &plan), -1);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(plan, nullptr);
  EXPECT_TRUE(Logged("No data partition fits on the new disks: 2"));
  EXPECT_NE(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(gSystemPartitionDisks.empty());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DiskInit, DiskListsAreCheckedAgainstALevelsLimits) {
  disks_.Add("sda", 20 * kGiB, {});
  disks_.Add("sdb", 20 * kGiB, {});
  disks_.Add("sdc", 10 * kGiB, {});
  struct Case {
    const char* what;
    std::vector<std::string> disks;
    SpaceDiskLimit limit;
    int answer;
    const char* line;
  };
  const Case cases[] = {
      {"one disk for RAID5",
       {"/dev/sda"},
       {SPACE_RAID_NO_MAX_DISKS, 3, 0},
       -1,
       "Disks is not enough for building : diskCount=1, minimal: 3"},
      {"three disks for RAID5", {"/dev/sda", "/dev/sdb", "/dev/sdc"}, {SPACE_RAID_NO_MAX_DISKS, 3, 0}, 0, nullptr},
      {"a disk below the size does not count",
       {"/dev/sda", "/dev/sdb", "/dev/sdc"},
       {SPACE_RAID_NO_MAX_DISKS, 3, 15 * kGiB * 512},
       -1,
       "diskCount=2, minimal: 3"},
      {"a disk that is not there does not count",
       {"/dev/sda", "/dev/sdb", "/dev/sdz"},
       {4, 3, 0},
       -1,
       "Failed to get disk information '/dev/sdz'"},
      {"five disks for RAID1",
       {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sda", "/dev/sdb"},
       {4, 1, 0},
       -1,
       "Disks count is too much for building : diskCount=5, maximal: 4"},
      {"no disk without a minimum", {}, {4, -1, 0}, 0, nullptr},
      {"no disk with a minimum", {}, {4, 1, 0}, -1, "diskCount=0, minimal: 1"},
  };
  for (const auto& c : cases) {
    ClearSyslog();
    const auto list = ListOf(c.disks);
    EXPECT_EQ(ORVASpaceDiskLimitCheck(list.get(), &c.limit), c.answer) << c.what;
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.what;
    }
  }
  const SpaceDiskLimit none{SPACE_RAID_NO_MAX_DISKS, 0, 0};
  EXPECT_EQ(ORVASpaceDiskLimitCheck(nullptr, &none), 0);
  EXPECT_EQ(ORVASpaceDiskLimitCheck(nullptr, nullptr), -1);
}

TEST_F(DiskInit, TheDisksASpaceSpans) {
  const std::vector<ArraySpec> arrays{{.path = "/dev/md2"},
                                      {.path = "/dev/md3", .members = {{"/dev/sda6"}, {"/dev/sdb6"}}}};
  const std::pair<uint32_t, int> cases[] = {
      {SPACE_DEVICE_JVX, 3}, {SPACE_DEVICE_RAID_GROUPS, 5}, {SPACE_DEVICE_RAID_GROUP, 5}, {SPACE_DEVICE_SINGLE, 1}};
  for (const auto& [type, count] : cases) {
    EXPECT_EQ(ORVASpaceDiskTotalCountGet(MakeSpace("/dev/vg1", SPACE_TYPE_POOL, type, arrays).get()), count) << type;
  }
  EXPECT_EQ(ORVASpaceDiskTotalCountGet(MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX, {}).get()), 0);
  EXPECT_EQ(ORVASpaceDiskTotalCountGet(MakeSpace("/dev/sdd", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {}).get()), 1);
  EXPECT_EQ(ORVASpaceDiskTotalCountGet(nullptr), -1);
}

TEST_F(DiskInit, ADisksStatusInTheSystemArrays) {
  RAIDSystem system{};
  system.pRoot = MakeArray({.path = "/dev/md0", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda1"}}});
  uint32_t root = 0, swap = 0;
  EXPECT_EQ(ORVASpaceDiskCheckSystemStatus("/dev/sda", &system, &root, &swap), 1);
  EXPECT_EQ(root, static_cast<uint32_t>(RAID_DISK_IN_SYNC));
  EXPECT_EQ(ORVASpaceDiskCheckSystemStatus("/dev/sdb", &system, &root, &swap), 0);
  RAIDSystemFree(&system);
  // Without a pair the system arrays are read, and there are none here.
  EXPECT_EQ(ORVASpaceDiskCheckSystemStatus("/dev/sda", nullptr, &root, &swap), -1);
  EXPECT_TRUE(Logged("Failed to get system raid info"));
  EXPECT_EQ(ORVASpaceDiskCheckSystemStatus(nullptr, nullptr, &root, &swap), -1);
  EXPECT_EQ(ORVASpaceDiskCheckSystemStatus("/dev/sda", nullptr, nullptr, &swap), -1);
}

}  // namespace
}  // namespace orva::test
