// The failed-disk list of a hybrid space on disks that the kernel seems to have, and the planner's entry: its
// refusals by device type and task, the list order that callers walk, the groups it hands back, and hot replacement
// as the model's settings allow it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "space/operations/action_plan.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/member_records.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

constexpr int kNormal = space::action_plan::kPartNormal;
constexpr int kFailed = space::action_plan::kPartFailed;
constexpr int kNotMember = space::action_plan::kPartNotMember;
constexpr int kSpare = space::action_plan::kPartSpare;
constexpr uint64_t kDiskSectors = 65536;
constexpr uint64_t kPartSectors = 4096;
const std::vector<FakePartition> kJvxLayout = {{1, 2048, kPartSectors},
                                               {2, 8192, kPartSectors},
                                               {5, 16384, kPartSectors},
                                               {6, 24576, kPartSectors},
                                               {7, 32768, kPartSectors}};

void Flag(const char* disk) {
  std::filesystem::create_directories(std::string(SPACE_DISK_FLAG_FOLDER "/") + disk);
  ASSERT_EQ(ORVASpaceDiskFaultyFlagTouch(disk), 1);
}

// One part of a failed disk, as a comparable value.
struct Part {
  std::string path;
  int number;
  int state;
  bool operator==(const Part&) const = default;
};
std::vector<Part> PartsOf(const FailedDiskInfo& disk) {
  std::vector<Part> parts;
  for (const PartInfo& part : Each(disk.pParts)) parts.push_back({part.szPath, part.number, part.state});
  return parts;
}

Owned<SpacePartitionList> Groups(const std::vector<std::pair<int, std::vector<std::string>>>& groups) {
  Owned<SpacePartitionList> head;
  for (const auto& [partNo, disks] : groups) {
    SpacePartitionList* node = ORVASpacePartitionListAlloc();
    node->partNo = partNo;
    node->ullSectors = kPartSectors;
    for (const std::string& disk : disks) OLIBCSzListPush(&node->pDisks, disk.c_str());
    SpacePartitionList* raw = head.release();
    ORVASpacePartitionListPush(&raw, node);
    head.reset(raw);
  }
  return head;
}

// One step of a list, as a comparable value.
struct Action {
  std::string md;
  uint32_t level;
  int kind;
  std::vector<std::string> parts;
  std::string replaced;
  bool operator==(const Action&) const = default;
};
std::vector<Action> ActionsOf(const RAIDAction* list) {
  std::vector<Action> actions;
  for (const RAIDAction& action : Each(list)) {
    EXPECT_EQ(action.ullSectors, kPartSectors);
    actions.push_back({action.szMdPath, action.level, action.kind, ItemsOf(action.pslParts), action.szReplacedPart});
  }
  return actions;
}

class JvxSpace : public testing::Test {
 protected:
  void SetUp() override {
    // sdaa's partitions begin with sda's name; sdaa is no member.
    for (const char* disk : {"sda", "sdb", "sdc", "sdd", "sde", "sdaa"}) disks_.Add(disk, kDiskSectors, kJvxLayout);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(SPACE_DISK_FLAG_FOLDER, ignored);
    std::filesystem::remove(ORVA_UNIT_SETTINGS_FILE, ignored);
  }

  static Owned<SpaceInfo> Space(std::vector<ArraySpec> arrays, uint32_t deviceType = SPACE_DEVICE_JVX) {
    return MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, deviceType, arrays);
  }
  static ArraySpec Md2(std::vector<Member> members, int designed = -1) {
    ArraySpec spec;
    spec.members = std::move(members);
    spec.raidDisks = designed;
    return spec;
  }
  // md2 over partition 5 with a faulty member on sdb, md3 over partition 6 with a hot spare on sdc.
  static Owned<SpaceInfo> TwoArrays() {
    ArraySpec md3;
    md3.path = "/dev/md3";
    md3.members = {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdc6", RAID_DISK_HOT_SPARE}};
    return Space({Md2({{"/dev/sda5"}, {"/dev/sdb5", RAID_DISK_FAULTY}, {"/dev/sdc5"}}), md3});
  }

  FakeDisks disks_;
};

TEST_F(JvxSpace, FailedDisksAreTheFlaggedOnesWithAFailedDataPartition) {
  Flag("sda");
  Flag("sdb");
  const Owned<SpaceInfo> space = TwoArrays();
  Owned<FailedDiskInfo> failed;
  ASSERT_EQ(ORVAStgCoreSpaceFailedDiskInfoGet(space.get(), Out(failed)), 0);
  ASSERT_TRUE(failed);
  // The last disk found leads; sdc, unflagged, is no failed disk although partition 7 is in no array.
  const FailedDiskInfo& sdb = *failed;
  EXPECT_STREQ(sdb.szDisk, "/dev/sdb");
  EXPECT_EQ(sdb.normalCount, 1);
  EXPECT_EQ(sdb.failedCount, 2);
  EXPECT_EQ(sdb.spareCount, 0);
  EXPECT_EQ(sdb.unflaggedFailedCount, 0);
  EXPECT_EQ(PartsOf(sdb),
            (std::vector<Part>{{"/dev/sdb7", 7, kNotMember}, {"/dev/sdb6", 6, kNormal}, {"/dev/sdb5", 5, kFailed}}));
  ASSERT_TRUE(sdb.pNext);
  const FailedDiskInfo& sda = *sdb.pNext;
  EXPECT_STREQ(sda.szDisk, "/dev/sda");
  EXPECT_EQ(PartsOf(sda),
            (std::vector<Part>{{"/dev/sda7", 7, kNotMember}, {"/dev/sda6", 6, kNormal}, {"/dev/sda5", 5, kNormal}}));
  EXPECT_FALSE(sda.pNext);
}

TEST_F(JvxSpace, HotSparesAreCountedApartAndRebuildingMembersAsNormal) {
  Flag("sdc");
  ArraySpec md3;
  md3.path = "/dev/md3";
  md3.members = {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdc6", RAID_DISK_HOT_SPARE}};
  const Owned<SpaceInfo> space = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5", RAID_DISK_REBUILDING}}), md3});
  Owned<FailedDiskInfo> failed;
  ASSERT_EQ(ORVAStgCoreSpaceFailedDiskInfoGet(space.get(), Out(failed)), 0);
  ASSERT_TRUE(failed);
  const FailedDiskInfo& sdc = *failed;
  EXPECT_STREQ(sdc.szDisk, "/dev/sdc");
  EXPECT_EQ(sdc.normalCount, 1);
  EXPECT_EQ(sdc.spareCount, 1);
  EXPECT_EQ(sdc.failedCount, 1);
  EXPECT_EQ(PartsOf(sdc),
            (std::vector<Part>{{"/dev/sdc7", 7, kNotMember}, {"/dev/sdc6", 6, kSpare}, {"/dev/sdc5", 5, kNormal}}));
  EXPECT_FALSE(sdc.pNext);
}

TEST_F(JvxSpace, NoFlaggedDiskNoFailedDisk) {
  const Owned<SpaceInfo> space = TwoArrays();
  Owned<FailedDiskInfo> failed;
  ASSERT_EQ(ORVAStgCoreSpaceFailedDiskInfoGet(space.get(), Out(failed)), 0);
  EXPECT_FALSE(failed);
}

TEST_F(JvxSpace, OtherSpacesLeaveTheListAlone) {
  Flag("sdb");
  const Owned<SpaceInfo> space =
      Space({Md2({{"/dev/sda5"}, {"/dev/sdb5", RAID_DISK_FAULTY}})}, SPACE_DEVICE_RAID_GROUP);
  auto* kept = static_cast<FailedDiskInfo*>(std::calloc(1, sizeof(FailedDiskInfo)));
  FailedDiskInfo* list = kept;
  EXPECT_EQ(ORVAStgCoreSpaceFailedDiskInfoGet(space.get(), &list), 0);
  EXPECT_EQ(list, kept);
  ORVAStgCoreSpaceFailedDiskInfoFree(list);
  EXPECT_EQ(ORVAStgCoreSpaceFailedDiskInfoGet(nullptr, &list), -1);
}

TEST_F(JvxSpace, StepsReachTheCallerFirstThenFromTheLastBack) {
  const Owned<SpaceInfo> space = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}, 4)});
  space->pRaidList->pInfo->status = RAID_STATUS_DEGRADED;
  const Owned<SpacePartitionList> groups = Groups({{5, {"sdd", "sde"}}, {7, {"sdd", "sde"}}});
  Owned<RAIDAction> list;
  ASSERT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, space.get(), groups.get(), Out(list), 0, nullptr),
            0);
  EXPECT_EQ(ActionsOf(list.get()),
            (std::vector<Action>{{"/dev/md2", RAID_LEVEL_RAID5, SPACE_TASK_REPAIR, {"/dev/sdd5"}, ""},
                                 {"", RAID_LEVEL_RAID1, SPACE_TASK_CREATE, {"/dev/sdd7", "/dev/sde7"}, ""},
                                 {"/dev/md2", RAID_LEVEL_RAID5, SPACE_TASK_EXPAND_WITH_DISKS, {"/dev/sde5"}, ""}}));
  EXPECT_TRUE(ItemsOf(groups->pDisks).empty()) << "the steps took both disks of partition 5";
  EXPECT_EQ(ItemsOf(groups->pNext->pDisks), (std::vector<std::string>{"sdd", "sde"})) << "a new array leaves them";
}

TEST_F(JvxSpace, MembersOnAFailedDiskAreReplacedAsTheModelAllows) {
  Flag("sdb");
  for (const bool hot : {true, false}) {
    SCOPED_TRACE(hot ? "hot replacement" : "no hot replacement");
    if (hot) {
      ASSERT_TRUE(ReplaceFile(ORVA_UNIT_SETTINGS_FILE, "support_raid_disk_replacement=\"yes\"\n"));
    } else {
      std::filesystem::remove(ORVA_UNIT_SETTINGS_FILE);
    }
    const Owned<SpaceInfo> space = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}})});
    // The failed disk itself is offered too; it takes no step.
    const Owned<SpacePartitionList> groups = Groups({{5, {"sdb", "sdd"}}});
    Owned<RAIDAction> list;
    ASSERT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_REPAIR, space.get(), groups.get(), Out(list), 1, nullptr), 0);
    const int kind = hot ? SPACE_TASK_DISK_REPLACE : SPACE_TASK_DISK_REPLACE_COLD;
    EXPECT_EQ(ActionsOf(list.get()),
              (std::vector<Action>{{"/dev/md2", RAID_LEVEL_RAID5, kind, {"/dev/sdd5"}, "/dev/sdb5"}}));
    EXPECT_TRUE(ItemsOf(groups->pDisks).empty());
  }
}

TEST_F(JvxSpace, OnlyJvxSpacesArePlanned) {
  struct Case {
    uint32_t deviceType;
    int result;
  };
  for (const Case c :
       {Case{0, 0}, Case{SPACE_DEVICE_RAID_GROUP, -1}, Case{SPACE_DEVICE_SINGLE, -1}, Case{SPACE_DEVICE_EUNIT_OLD, -1},
        Case{SPACE_DEVICE_EUNIT_OLD_2, -1}, Case{SPACE_DEVICE_RAID_GROUPS, -1}, Case{7, 0}}) {
    SCOPED_TRACE(c.deviceType);
    const Owned<SpaceInfo> space = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}})}, c.deviceType);
    const Owned<SpacePartitionList> groups = Groups({{5, {"sdd"}}});
    RAIDAction* list = nullptr;
    EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, space.get(), groups.get(), &list, 0, nullptr),
              c.result);
    EXPECT_FALSE(list);
  }
  const Owned<SpaceInfo> jvx = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}})});
  const Owned<SpacePartitionList> groups = Groups({{5, {"sdd"}}});
  RAIDAction* list = nullptr;
  EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_CREATE, jvx.get(), groups.get(), &list, 0, nullptr), -1);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, jvx.get(), nullptr, &list, 0, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, nullptr, groups.get(), &list, 0, nullptr), -1);
  EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, jvx.get(), groups.get(), nullptr, 0, nullptr), -1);
  EXPECT_FALSE(list);
  EXPECT_EQ(ItemsOf(groups->pDisks), std::vector<std::string>{"sdd"});
}

TEST_F(JvxSpace, TwoDiskProtectionRefusesADegradedArray) {
  const Owned<SpaceInfo> space = Space({Md2({{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}, 4)});
  space->pRaidList->pInfo->status = RAID_STATUS_DEGRADED;
  const Owned<SpacePartitionList> groups = Groups({{5, {"sdd"}}});
  RAIDAction* list = nullptr;
  EXPECT_EQ(ORVASpaceRAIDActionDecide(SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, space.get(), groups.get(), &list, 0, nullptr),
            -1);
  EXPECT_FALSE(list);
}

TEST(ActionRecords, PushPutsEveryLaterActionRightAfterTheHead) {
  RAIDAction* head = nullptr;
  for (const char* md : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
    RAIDAction* action = ORVASpaceRAIDActionAlloc();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->pslParts->count, 0);
    std::snprintf(action->szMdPath, sizeof action->szMdPath, "%s", md);
    ASSERT_EQ(ORVASpaceRAIDActionPush(&head, action), 0);
  }
  const Owned<RAIDAction> list(head);
  EXPECT_EQ(ORVASpaceRAIDActionPush(&head, nullptr), 0);
  EXPECT_EQ(ORVASpaceRAIDActionPush(nullptr, head), -1);
  std::vector<std::string> order;
  for (const RAIDAction& action : Each(head)) order.push_back(action.szMdPath);
  EXPECT_EQ(order, (std::vector<std::string>{"/dev/md2", "/dev/md4", "/dev/md3"}));
}

}  // namespace
}  // namespace orva::test
