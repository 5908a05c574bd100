#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_replace.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/space/model/member_records.h"
#include "unit/space/operations/repair_world.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

const ArraySpec kRAID5 = {.path = "/dev/md2", .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}}};
// The same array once md finished the hot replacement: the old member stays as a faulty one.
const ArraySpec kReplacedRAID5 = {
    .path = "/dev/md2",
    .members = {{"/dev/sda3"}, {"/dev/sdb3", RAID_DISK_FAULTY}, {"/dev/sdc3"}, {"/dev/sde3"}},
    .raidDisks = 3};
const ArraySpec kSystemRoot = {
    .path = "/dev/md0", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda1"}, {"/dev/sdb1"}}};

Request OnArrays(const std::vector<ArraySpec>& arrays, uint32_t deviceType = SPACE_DEVICE_RAID_GROUP,
                 const char* replaced = "/dev/sdb") {
  Owned<SpaceInfo> space = MakeSpace(kPool, SPACE_TYPE_POOL, deviceType, arrays);
  for (RAIDList& node : Each(space->pRaidList)) NumberSlots(*node.pInfo);
  return Request(std::move(space), {"/dev/sde"}, replaced);
}

class DiskReplace : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    gWorld.arrays = {{"/dev/md2", kReplacedRAID5}, {"/dev/md0", kSystemRoot}};
    gWorld.library = true;
    OLIBCErrSetEx(0, "", 0);
    ClearSyslog();
  }
};

TEST_F(DiskReplace, AnIncompleteRequestOrAModelWithoutHotReplacementRunsNoHook) {
  Request request = OnArrays({kRAID5});
  const Owned<OLIBCSzList> none = ListOf({});
  const struct {
    const char* name;
    void (*spoil)(AddDiskInput&, OLIBCSzList*);
  } cases[] = {
      {"no space", [](AddDiskInput& in, OLIBCSzList*) { in.pSpace = nullptr; }},
      {"no replaced disk", [](AddDiskInput& in, OLIBCSzList*) { in.szReplacedDisk = nullptr; }},
      {"no disk list", [](AddDiskInput& in, OLIBCSzList*) { in.pslDisks = nullptr; }},
      {"no new disk", [](AddDiskInput& in, OLIBCSzList* empty) { in.pslDisks = empty; }},
  };
  EXPECT_EQ(ORVASpaceDiskReplace(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddDiskInput input = request.input;
    c.spoil(input, none.get());
    OLIBCErrSetEx(0, "", 0);
    EXPECT_EQ(ORVASpaceDiskReplace(&input), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(LinesWith("Invalid input parameter").size(), 5U);

  gWorld.feature = false;
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(LinesWith("Not support replacement on this model").size(), 1U);
  EXPECT_EQ(gWorld.runs, std::vector<std::string>{});
}

TEST_F(DiskReplace, AMemberMovesToTheNewDiskByHotReplacementAndTheOldDiskGoes) {
  Request request = OnArrays({kRAID5});
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{
                             "hook-init disk_replace",
                             "hook-args /dev/sde replaced=/dev/sdb",
                             "hook 4 result=0 blocking=1",
                             "can-do 5",
                             "progress 1 -",
                             "init-disks /dev/md2 /dev/sde",
                             "progress 4 -",
                             "hot-replace /dev/md2 /dev/sdb3 /dev/sde3",
                             "update-block /dev/sde",
                             "dump",
                             "progress 4 /dev/md2",
                             "wait /dev/md2 two=0 mask=3",
                             "check-replace /dev/md2 /dev/sde3 0 1 /dev/sdb3 [] /dev/vg1",
                             "enum",
                             "deactivate /dev/sdb",
                             "expand-unalloc /dev/vg1",
                             "hook 5 result=0 blocking=0",
                             "hook-exit",
                         }));
  EXPECT_EQ(LinesWith("[Info] Start to replace disk (/dev/sdb) with new disk (/dev/sde) for space (/dev/vg1) ").size(),
            1U);
  EXPECT_EQ(LinesWith("[Info] Success to replace disk, start to deactivate disk (/dev/sdb) for (/dev/vg1)").size(), 1U);

  // With the no-grow flag the space keeps its size; a failed deactivation or block update is only logged.
  SetUp();
  request.input.blNoGrow = 1;
  gWorld.failing = {"deactivate /dev/sdb", "update-block"};
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
  EXPECT_FALSE(AnyRunStartsWith("expand-unalloc"));
  EXPECT_EQ(LinesWith("Failed to deactivate disk (/dev/sdb) ").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to update orvablock").size(), 1U);
}

// A hook program that fails cancels the replacement without an after action; an action that cannot run does not.
TEST_F(DiskReplace, TheBeforeActionDecides) {
  Request request = OnArrays({kRAID5});
  gWorld.beforeAnswer = 1;
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"hook-init disk_replace", "hook-args /dev/sde replaced=/dev/sdb",
                                                   "hook 4 result=0 blocking=1", "hook-exit"}));
  EXPECT_EQ(LinesWith("Some pre hook exec failed, skip replacement for [/dev/vg1]").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to exec pre plugin").size(), 0U);

  SetUp();
  gWorld.beforeAnswer = -1;
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
  EXPECT_TRUE(Ran("hot-replace /dev/md2 /dev/sdb3 /dev/sde3"));
  EXPECT_EQ(LinesWith("Failed to exec pre plugin for : [/dev/vg1]").size(), 1U);
  EXPECT_EQ(LinesWith("Some pre hook exec failed").size(), 0U);

  SetUp();
  gWorld.hookInitFails = true;
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(gWorld.runs, std::vector<std::string>{"hook-init disk_replace"});
}

TEST_F(DiskReplace, ARequestTheSpaceCannotTakeIsRefusedBeforeAnyDiskIsTouched) {
  const struct {
    const char* name;
    const char* replaced;
    uint32_t deviceType;
    int inUse;
    int sizeNotEnough;
    int canDo;
    const char* line;
    int code;
  } cases[] = {
      {"a disk of no array", "/dev/sdz", SPACE_DEVICE_RAID_GROUP, 0, 0, 1,
       "disk (/dev/sdz) doest not belong to any raid", 0},
      {"a new disk in use", "/dev/sdb", SPACE_DEVICE_RAID_GROUP, 1, 0, 1,
       "stop replacing space, because added disk (/dev/sde) is in used.", OLIBC_ERR_DISK_IN_USE},
      {"a new disk too small", "/dev/sdb", SPACE_DEVICE_RAID_GROUP, 0, 1, 1, "disk size is not enough.", 0},
      {"a space that cannot", "/dev/sdb", SPACE_DEVICE_RAID_GROUP, 0, 0, 0, "can not do replace",
       OLIBC_ERR_NOT_SUPPORTED},
      {"a single disk", "/dev/sdb", SPACE_DEVICE_SINGLE, 0, 0, 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.inUse = c.inUse;
    gWorld.sizeNotEnough = c.sizeNotEnough;
    gWorld.canDo = c.canDo;
    Request request = OnArrays({kRAID5}, c.deviceType, c.replaced);
    EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
    if (c.line) {
      EXPECT_EQ(LinesWith(c.line).size(), 1U);
    }
    if (c.code) {
      EXPECT_EQ(OLIBCErrGet(), c.code);
    }
    EXPECT_FALSE(AnyRunStartsWith("init-disks"));
    EXPECT_FALSE(AnyRunStartsWith("jvx"));
    EXPECT_FALSE(AnyRunStartsWith("deactivate"));
    EXPECT_EQ(gWorld.runs.end()[-2], "hook 5 result=-1 blocking=0");
    EXPECT_EQ(gWorld.runs.back(), "hook-exit");
  }
}

// A replacement that does not finish is undone: the old member's replacement request withdrawn and the new
// partition dropped; the old disk stays.
TEST_F(DiskReplace, AFailureAfterTheStartIsReverted) {
  const struct {
    const char* step;
    const char* line;
    const char* revert;
  } cases[] = {
      {"init-disks", "failed to init disk", "revert /dev/md2 /dev/sdb3 -"},
      {"hot-replace", "Failed to replace disk (/dev/sdb3) in RAID (/dev/md2) by (/dev/sde)",
       "revert /dev/md2 /dev/sdb3 /dev/sde3"},
      {"dump", "Failed to dump map file for space: '/dev/vg1' ", "revert /dev/md2 /dev/sdb3 /dev/sde3"},
      {"wait", "RAID '/dev/md2' replace err. Stop waiting finished", "revert /dev/md2 /dev/sdb3 /dev/sde3"},
      {"check-replace", "MD repair fail: [/dev/md2]", "revert /dev/md2 /dev/sdb3 /dev/sde3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    SetUp();
    gWorld.failing = {c.step};
    Request request = OnArrays({kRAID5});
    EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
    EXPECT_EQ(OLIBCErrGet(), kStepError);
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    EXPECT_EQ(RunsStartingWith("revert"), std::vector<std::string>{c.revert});
    EXPECT_LT(At(c.revert), At("hook 5 result=-1 blocking=0"));
    EXPECT_FALSE(AnyRunStartsWith("deactivate"));
    EXPECT_FALSE(AnyRunStartsWith("expand-unalloc"));
    EXPECT_FALSE(AnyRunStartsWith("sysfs"));
  }

  // Growth fails after a replacement that is kept.
  SetUp();
  gWorld.failing = {"expand-unalloc"};
  Request request = OnArrays({kRAID5});
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(LinesWith("Failed to check and expand '/dev/vg1'").size(), 1U);
  EXPECT_FALSE(AnyRunStartsWith("revert"));
  EXPECT_TRUE(Ran("deactivate /dev/sdb"));
}

// The old disk goes only when every array that holds a member on it can lose it, and no array of the space still
// keeps an in-sync member there: a smaller new disk may not reach every tier of a hybrid space.
TEST_F(DiskReplace, TheOldDiskGoesOnlyWhenNoArrayOfTheSpaceNeedsIt) {
  const ArraySpec tier5 = {.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}};
  const ArraySpec tier6 = {.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}};
  const ArraySpec tier5Replaced = {
      .path = "/dev/md2",
      .members = {{"/dev/sda5"}, {"/dev/sdb5", RAID_DISK_FAULTY}, {"/dev/sdc5"}, {"/dev/sde5"}},
      .raidDisks = 3};
  const ArraySpec tier6Replaced = {.path = "/dev/md3",
                                   .level = RAID_LEVEL_RAID1,
                                   .members = {{"/dev/sda6"}, {"/dev/sdb6", RAID_DISK_FAULTY}, {"/dev/sde6"}},
                                   .raidDisks = 2};
  ArraySpec tier6Alone = tier6;
  tier6Alone.status = RAID_STATUS_DEGRADED;
  tier6Alone.members = {{"/dev/sda6", RAID_DISK_FAULTY}, {"/dev/sdb6"}};
  const struct {
    const char* name;
    std::vector<ArraySpec> live;
    bool enumFails;
    const char* replaced;
    bool deactivated;
  } cases[] = {
      {"every tier replaced", {tier5Replaced, tier6Replaced, kSystemRoot}, false, "/dev/sdb", true},
      {"a tier the new disk did not reach", {tier5Replaced, tier6, kSystemRoot}, false, "/dev/sdb", false},
      {"the same, the disk named by its name", {tier5Replaced, tier6, kSystemRoot}, false, "sdb", false},
      {"a tier that cannot lose its member", {tier5Replaced, tier6Alone}, false, "/dev/sdb", false},
      {"arrays that cannot be listed", {tier5Replaced, tier6Replaced}, true, "/dev/sdb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.arrays.clear();
    for (const auto& array : c.live) gWorld.arrays[array.path] = array;
    if (c.enumFails) gWorld.failing = {"enum"};
    Request request = OnArrays({tier5, tier6}, SPACE_DEVICE_JVX, c.replaced);
    EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
    EXPECT_TRUE(Ran(Format("jvx 3 %s", c.replaced)));
    EXPECT_EQ(Ran(Format("deactivate %s", c.replaced)), c.deactivated);
    EXPECT_TRUE(Ran("expand-unalloc /dev/vg1"));
  }
  EXPECT_EQ(LinesWith("Faied to enum all raids").size(), 1U);

  SetUp();
  gWorld.arrays = {{"/dev/md2", kReplacedRAID5}, {"/dev/md3", tier6}};
  Request request = OnArrays({tier5, tier6}, SPACE_DEVICE_JVX);
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
  EXPECT_EQ(LinesWith("[Info] disk (/dev/sdb) still holds an in-sync member of (/dev/md3), keep it active").size(), 1U);

  SetUp();
  gWorld.failing = {"jvx"};
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(LinesWith("Failed to add disk to JVX for replacement").size(), 1U);
  EXPECT_FALSE(AnyRunStartsWith("deactivate"));
}

// A RAID Q4 array hands the ageing role to its most worn in-sync member outside the first slot, or to the new
// partition; when the old partition held the first slot and another member ages, the rebuild runs in two passes.
TEST_F(DiskReplace, ARaidQ4MemberIsReplacedDifferentially) {
  const ArraySpec q4 = {
      .path = "/dev/md2", .level = RAID_LEVEL_RAIDQ4, .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}}};
  const struct {
    const char* name;
    const char* replaced;
    int newDiskLife;
    const char* mdadm;
    const char* wait;
    const char* check;
  } cases[] = {
      {"the first slot, a member ages", "/dev/sda", 90,
       "--orva-replace /dev/md2 --age /dev/sdc3 --replaced /dev/sda3 --by /dev/sde3 --first /dev/sda3 --progress ",
       "wait /dev/md2 two=1 mask=3", "check-replace /dev/md2 /dev/sde3 1 0 /dev/sda3 [/dev/sdc3] /dev/vg1"},
      {"the first slot, the new disk ages", "/dev/sda", 5,
       "--orva-replace /dev/md2 --age /dev/sde3 --replaced /dev/sda3 --by /dev/sde3 --first /dev/sda3 --progress ",
       "wait /dev/md2 two=0 mask=3", "check-replace /dev/md2 /dev/sde3 1 0 /dev/sda3 [/dev/sde3] /dev/vg1"},
      {"another slot", "/dev/sdb", 90,
       "--orva-replace /dev/md2 --age /dev/sdc3 --replaced /dev/sdb3 --by /dev/sde3 --first /dev/sda3 --progress ",
       "wait /dev/md2 two=0 mask=3", "check-replace /dev/md2 /dev/sde3 1 1 /dev/sdb3 [/dev/sdc3] /dev/vg1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.arrays = {{"/dev/md2", q4}};
    gWorld.lives = {{"/dev/sda", 50}, {"/dev/sdb", 30}, {"/dev/sdc", 10}, {"/dev/sde", c.newDiskLife}};
    ::unlink(kMdadmArgs);
    const auto mdadm = ScriptTool("/sbin/mdadm", Format(R"(echo "$@" >>%s)", kMdadmArgs));
    Request request = OnArrays({q4}, SPACE_DEVICE_RAID_GROUP, c.replaced);
    EXPECT_EQ(ORVASpaceDiskReplace(&request.input), 0);
    const auto calls = Split(ReadFile(kMdadmArgs).value_or(""), '\n');
    ASSERT_GE(calls.size(), 1U);
    EXPECT_TRUE(StartsWith(calls[0], c.mdadm)) << calls[0];
    EXPECT_FALSE(AnyRunStartsWith("hot-replace"));
    // The block is written by the road and again after it.
    EXPECT_EQ(RunsStartingWith("update-block"),
              (std::vector<std::string>{"update-block /dev/sde", "update-block /dev/sde"}));
    EXPECT_TRUE(Ran(c.wait));
    EXPECT_TRUE(Ran(c.check));
  }

  // When the two-pass rebuild was chosen, a failure also withdraws the replacement request of the ageing member.
  for (const char* failure : {"mdadm", "wait"}) {
    SCOPED_TRACE(failure);
    SetUp();
    gWorld.arrays = {{"/dev/md2", q4}};
    gWorld.lives = {{"/dev/sda", 50}, {"/dev/sdb", 30}, {"/dev/sdc", 10}, {"/dev/sde", 90}};
    const bool toolFails = std::string(failure) == "mdadm";
    const auto mdadm = ScriptTool("/sbin/mdadm", toolFails ? "exit 1" : "exit 0");
    if (!toolFails) gWorld.failing = {"wait"};
    Request request = OnArrays({q4}, SPACE_DEVICE_RAID_GROUP, "/dev/sda");
    EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
    EXPECT_EQ(LinesWith("Failed to repair diff RAID: [/dev/md2]").size(), toolFails ? 1U : 0U);
    EXPECT_EQ(RunsStartingWith("revert"), std::vector<std::string>{"revert /dev/md2 /dev/sda3 /dev/sde3"});
    EXPECT_EQ(RunsStartingWith("sysfs"), std::vector<std::string>{"sysfs /dev/md2 /dev/sdc3 state -want_replacement"});
  }

  // An array that cannot be read gives no ageing member.
  SetUp();
  gWorld.arrays.clear();
  Request request = OnArrays({q4}, SPACE_DEVICE_RAID_GROUP, "/dev/sda");
  EXPECT_EQ(ORVASpaceDiskReplace(&request.input), -1);
  EXPECT_EQ(LinesWith("Failed to get RAID info: [/dev/md2]").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to get bad disk").size(), 1U);

  // Nor does a life ordering left with no candidate: the only other in-sync member holds the first slot, and the new
  // partition names no disk.
  SetUp();
  ArraySpec degraded = q4;
  degraded.members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3", RAID_DISK_FAULTY}};
  gWorld.arrays = {{"/dev/md2", degraded}};
  gWorld.partitionNumber = 0;
  Request unordered = OnArrays({degraded}, SPACE_DEVICE_RAID_GROUP, "/dev/sdb");
  EXPECT_EQ(ORVASpaceDiskReplace(&unordered.input), -1);
  EXPECT_EQ(LinesWith("Failed to get worst device").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to get bad disk").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to replace disk (/dev/sdb3) in RAID (/dev/md2) by (/dev/sde)").size(), 1U);
  EXPECT_EQ(RunsStartingWith("revert"), std::vector<std::string>{"revert /dev/md2 /dev/sdb3 /dev/sde0"});
  EXPECT_FALSE(AnyRunStartsWith("update-block"));
  EXPECT_FALSE(AnyRunStartsWith("sysfs"));
  EXPECT_EQ(gWorld.runs.end()[-2], "hook 5 result=-1 blocking=0");
}

}  // namespace
}  // namespace orva::test
