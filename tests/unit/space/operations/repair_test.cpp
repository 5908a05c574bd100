/*
 * Drives ORVASpaceRepair, ORVASpaceFaultyDiskDeactivate and DiskDeactivate against faked platform
 * calls and checks the order of the work, the return value, the error slot and the log. A test
 * sets fields of the global gWorld, builds a Request, runs the repair and then reads back
 * gWorld.runs, where the fakes append one text line per recorded call. Whole-list comparisons pin
 * the complete sequence, while Ran, At and AnyRunStartsWith pick out single steps and their order.
 * Since that state is global, a test that plays several scenarios calls SetUp between them, or
 * clears the runs itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/space/model/member_records.h"
#include "unit/space/operations/repair_world.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The faulty /dev/sdc3 is what degrades the array. The disk that OnArray offers, /dev/sdd, is no
// member here, so a /dev/sdd3 in the runs can only be the newly prepared partition.
const ArraySpec kDegradedRAID5 = {
    .path = "/dev/md2",
    .status = RAID_STATUS_DEGRADED,
    .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3", RAID_DISK_FAULTY}},
};

// The device type selects the path through the repair: the default RAID group takes the
// single-array path, SPACE_DEVICE_JVX goes to the hybrid planner and 0 matches no path at all. The
// array given here is the request's own copy, separate from the entry in gWorld.arrays.
Request OnArray(const ArraySpec& array, uint32_t deviceType = SPACE_DEVICE_RAID_GROUP) {
  return Request(MakeSpace(kPool, SPACE_TYPE_POOL, deviceType, {array}), {"/dev/sdd"});
}

// The list's free function is handed a second one for the nodes' pTarget, which MakeGroups
// allocates with ORVASpaceMultiRAIDAddDiskInAlloc. The two have to stay a matching pair if the
// target type changes.
struct FreeGroups {
  void operator()(SpaceMultiDiskGroupIn* head) const {
    ORVASpaceMultiDiskGroupInFree(head, ORVASpaceMultiRAIDAddDiskInFree);
  }
};
using Groups = std::unique_ptr<SpaceMultiDiskGroupIn, FreeGroups>;

// One group per array, each with its disks.
Groups MakeGroups(const std::vector<std::pair<const char*, std::vector<std::string>>>& groups) {
  // A null head is the empty list, so no groups at all give a null Groups, for which unique_ptr
  // runs no deleter.
  SpaceMultiDiskGroupIn* head = nullptr;
  for (const auto& [md, disks] : groups) {
    SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& disk : disks) OLIBCSzListPush(&node->pDisks, disk.c_str());
    node->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(md, 0);
    // The head is taken from the return value because the first push starts from null and has no
    // list to extend in place.
    head = ORVASpaceMultiDiskGroupInPush(node, head);
  }
  return Groups(head);
}

class SpaceRepair : public testing::Test {
 protected:
  // Runs before each test and is also called by hand between scenarios. Runs, failing steps, error
  // code and log lines would otherwise carry over, and both the exact run lists and the counts of
  // log lines would then include the previous scenario.
  void SetUp() override {
    gWorld = World{};
    gWorld.arrays = {{"/dev/md2", kDegradedRAID5}};
    OLIBCErrSetEx(0, "", 0);
    ClearSyslog();
  }
};

TEST_F(SpaceRepair, AMissingInputOrSpaceFailsAtOnce) {
  // The peer is switched on so that the empty run list means something: these two failures return
  // before the validity check and before the peer is told, unlike the rejected request in the next
  // test.
  gWorld.haRunning = true;
  EXPECT_EQ(ORVASpaceRepair(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  AddDiskInput noSpace{};
  EXPECT_EQ(ORVASpaceRepair(&noSpace), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // An empty list also rules out "valid", so both inputs are turned down before the first recorded
  // call.
  EXPECT_EQ(gWorld.runs, std::vector<std::string>{});
}

// A single-disk space, or disks the space cannot take: no hook runs, and the peer hears of the failure.
TEST_F(SpaceRepair, ARequestTheSpaceCannotTakeRunsNoHook) {
  gWorld.haRunning = true;
  gWorld.validAnswer = 0;
  Request request(MakeSpace("/dev/sdd3", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {}), {"/dev/sde"});
  EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Comparing the whole list shows what is absent as well: no "hook-init" and no "ha-disks". The
  // two closing lines are how the peer hears of a failure, and a successful repair does not have
  // them.
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"valid 4", "ha-res -1", "ha-dump 0"}));
}

// The reference sequence for a successful repair. InitDisks turns /dev/sdd into /dev/sdd3, and
// from then on the partition is added and checked, not the disk. Action 4 opens the work and
// blocks, action 5 closes it with the result and does not. The map file is dumped after the array
// has changed and before the wait, and the space is read again before it is expanded.
TEST_F(SpaceRepair, OneArrayGetsTheNewPartitionsInsideTheHook) {
  gWorld.haRunning = true;
  Request request = OnArray(kDegradedRAID5);
  // The result is 0 although the fake behind "ha-repair" answers -1, so what the peer says about a
  // finished repair does not decide the outcome.
  EXPECT_EQ(ORVASpaceRepair(&request.input), 0);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{
                             "valid 4",
                             "ha-disks 0 /dev/sdd",
                             "hook-init repair",
                             "hook-args /dev/sdd",
                             "hook 4 result=0 blocking=1",
                             "progress 1 -",
                             "init-disks /dev/md2 /dev/sdd",
                             "progress 4 -",
                             "add-disk /dev/md2 /dev/sdd3",
                             "dump",
                             "progress 4 /dev/md2",
                             "wait /dev/md2 two=0 mask=3",
                             "check /dev/md2 /dev/sdd3",
                             "ha-repair /dev/vg1 0",
                             "space-get /dev/vg1",
                             "expand-unalloc /dev/vg1",
                             "hook 5 result=0 blocking=0",
                             "hook-exit",
                         }));
  // Without the storage-management library the faulty disks stay; the repair still succeeds.
  EXPECT_EQ(LinesWith("Failed to dlopen [ORVASpaceTableUpdateAll] of [liborvastoragemgmt.so]").size(), 1U);
  // Deactivating the faulty disks leaves no line in the run list here, because the library lookup
  // fails before any of its functions is called. The log is the only trace of the attempt.
  EXPECT_EQ(LinesWith("Failed to deactivate faulty disks").size(), 1U);
}

// The empty array list is noticed only once the hook is open, so the after action still has to run
// and carry the failure.
TEST_F(SpaceRepair, ASpaceWithoutAnArrayHasNothingToRepair) {
  Request request(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {}), {"/dev/sdd"});
  EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith("bad parameters").size(), 1U);
  EXPECT_FALSE(AnyRunStartsWith("progress"));
  EXPECT_FALSE(AnyRunStartsWith("init-disks"));
  // The last line is "hook-exit", which puts the after action second from the end. This position
  // holds because the peer is not running here; with it, two more lines would follow.
  EXPECT_EQ(gWorld.runs.end()[-2], "hook 5 result=-1 blocking=0");
}

TEST_F(SpaceRepair, AMirrorReportsItsOwnStepAndTheNoGrowFlagKeepsTheSize) {
  // Only the request's copy becomes a mirror, while /dev/md2 in gWorld.arrays keeps its original
  // spec. The step number 3 is therefore chosen from the level in the request.
  ArraySpec mirror = kDegradedRAID5;
  mirror.level = RAID_LEVEL_RAID1;
  Request request = OnArray(mirror);
  request.input.blNoGrow = 1;
  EXPECT_EQ(ORVASpaceRepair(&request.input), 0);
  EXPECT_TRUE(Ran("progress 3 -"));
  EXPECT_TRUE(Ran("progress 3 /dev/md2"));
  EXPECT_FALSE(AnyRunStartsWith("progress 4"));
  // The flag has two effects: it is passed on as the 1 in "ha-repair", and the expansion that
  // normally follows is left out.
  EXPECT_TRUE(Ran("ha-repair /dev/vg1 1"));
  EXPECT_FALSE(AnyRunStartsWith("expand-unalloc"));
}

// Every failure ends in the after action with RESULT -1 and tells the peer; requested-resync hints asked for the
// array are withdrawn. A failed step keeps its own code; only a failed growth sets the repair's.
TEST_F(SpaceRepair, AFailedStepEndsTheRepairAndWithdrawsTheHints) {
  // Each row fails one step by its bare name, in the order in which the repair reaches them. Only
  // "init-disks" comes before the hints are requested, so that row expects no request. The last
  // row differs in its code: the fake sets kStepError, but the repair replaces it with
  // OLIBC_ERR_STORAGE.
  const struct {
    const char* step;
    const char* line;
    bool hintsAsked;
    int code;
  } cases[] = {
      {"init-disks", "failed to init disk", false, kStepError},
      {"add-disk", "Failed to add disk into RAID: /dev/md2", true, kStepError},
      {"dump", "Failed to dump map file for space: '/dev/vg1' ", true, kStepError},
      {"wait", "RAID '/dev/md2' rebuilding err. Stop waiting", true, kStepError},
      {"check", "MD repair fail: [/dev/md2]", true, kStepError},
      {"expand-unalloc", "Failed to check and expand '/dev/vg1'", true, OLIBC_ERR_STORAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    SetUp();
    gWorld.haRunning = true;
    gWorld.failing = {c.step};
    Request request = OnArray(kDegradedRAID5);
    // Without this flag no hints would be requested, and the rows that expect them to be withdrawn
    // would have nothing to observe.
    request.input.blFastRepair = 1;
    EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
    EXPECT_EQ(OLIBCErrGet(), c.code);
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    const auto& runs = gWorld.runs;
    // Stops the test before the iterator arithmetic below, since end() - 4 on a shorter list would
    // be undefined behaviour.
    ASSERT_GE(runs.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(runs.end() - 4, runs.end()),
              (std::vector<std::string>{"hook 5 result=-1 blocking=0", "hook-exit", "ha-res -1", "ha-dump 0"}));
    EXPECT_EQ(Ran("hints /dev/md2 1"), c.hintsAsked);
    // Once the array is repaired, its hints stay.
    EXPECT_EQ(Ran("hints /dev/md2 0"), c.hintsAsked && std::string(c.step) != "expand-unalloc");
  }

  // A failed peer refresh is only logged.
  SetUp();
  gWorld.haRunning = true;
  // Two failures are needed: "add-disk" leads into the failure path, and "ha-res" then fails
  // inside it. The dump that follows must still happen.
  gWorld.failing = {"add-disk", "ha-res"};
  Request request = OnArray(kDegradedRAID5);
  EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
  EXPECT_EQ(LinesWith("Failed to repair res '/dev/vg1'").size(), 1U);
  EXPECT_TRUE(Ran("ha-dump 0"));
}

// Opening the hook is a condition for the repair, but the steps after it are not: arguments that
// cannot be set and a before action that answers nonzero are logged and the work goes on.
TEST_F(SpaceRepair, AHookThatCannotOpenStopsBeforeAnyWorkAndAFailedBeforeActionGoesOn) {
  gWorld.hookInitFails = true;
  Request request = OnArray(kDegradedRAID5);
  EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
  EXPECT_FALSE(AnyRunStartsWith("init-disks"));
  // The trailing space matters. "hook " matches the action lines only, whereas "hook-init" is
  // logged here even though it fails.
  EXPECT_FALSE(AnyRunStartsWith("hook "));
  EXPECT_EQ(LinesWith("Failed to init plugin[0x0C00 ").size(), 1U);

  // Only the world is reset. The request is a local of the test and is used again unchanged.
  SetUp();
  gWorld.beforeAnswer = 1;
  gWorld.failing = {"hook-args"};
  EXPECT_EQ(ORVASpaceRepair(&request.input), 0);
  EXPECT_EQ(LinesWith("Failed to set plugin arguments").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to exec pre plugin for : [/dev/vg1]").size(), 1U);
  // The after action reports the result of the repair itself, so the failed arguments and the
  // before action leave no mark on it.
  EXPECT_TRUE(Ran("hook 5 result=0 blocking=0"));
}

// Hints are asked for only when the request, the setting and a parity level want them; a kernel that has none (the
// stock answer -1) never fails the repair, nor does a feeder that cannot start.
TEST_F(SpaceRepair, RequestedResyncHintsAndTheFeeder) {
  // The hints column is true only where fastRepair is 1, the setting is 1 and the level is not
  // RAID 1. The feeder follows fastRepair alone: "setting off" and "a mirror" expect a feeder
  // without hints. As the feeder's fake always answers -1, each row that starts one also shows
  // that this failure is ignored.
  const struct {
    const char* name;
    uint32_t fastRepair;
    int setting;
    uint32_t level;
    int kernelAnswer;
    bool hints;
    bool feeder;
  } cases[] = {
      {"asked and taken", 1, 1, RAID_LEVEL_RAID5, 1, true, true},
      {"asked, kernel without them", 1, 1, RAID_LEVEL_RAID6, -1, true, true},
      {"setting off", 1, 0, RAID_LEVEL_RAID5, 1, false, true},
      {"a mirror", 1, 1, RAID_LEVEL_RAID1, 1, false, true},
      {"not asked", 0, 1, RAID_LEVEL_RAID5, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.autoScrubbing = c.setting;
    gWorld.hintsAnswer = c.kernelAnswer;
    ArraySpec array = kDegradedRAID5;
    array.level = c.level;
    Request request = OnArray(array);
    request.input.blFastRepair = c.fastRepair;
    EXPECT_EQ(ORVASpaceRepair(&request.input), 0);
    EXPECT_EQ(Ran("hints /dev/md2 1"), c.hints);
    if (c.hints) {
      // The request has to precede the new partition, because adding it is what sets off the
      // resync the hints are meant for. At gives -1 for a line that was not logged, so the Ran
      // check above has to come first.
      EXPECT_LT(At("hints /dev/md2 1"), At("add-disk /dev/md2 /dev/sdd3"));
    }
    // A successful repair leaves its hints on; only failures withdraw them.
    EXPECT_FALSE(Ran("hints /dev/md2 0"));
    EXPECT_EQ(Ran("feeder /dev/vg1"), c.feeder);
    if (c.feeder) {
      // The wait lasts for the whole rebuild, so a feeder started after it would have nothing left
      // to feed.
      EXPECT_LT(At("feeder /dev/vg1"), At("wait /dev/md2 two=0 mask=3"));
    }
  }
}

// A RAID Q4 array hands the role of its most worn in-sync member to the one new partition, and waits for both passes.
TEST_F(SpaceRepair, ARaidQ4ArrayIsRepairedDifferentially) {
  const ArraySpec q4 = {.path = "/dev/md2",
                        .level = RAID_LEVEL_RAIDQ4,
                        .status = RAID_STATUS_DEGRADED,
                        .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}, {"/dev/sdd3", RAID_DISK_FAULTY}}};
  gWorld.arrays = {{"/dev/md2", q4}};
  // Remaining life, so the lowest value is the most worn. /dev/sdd has the least with 5, but it is
  // faulty and passed over. Among 60, 20 and 40 the lowest is 20, which makes /dev/sdb3 the member
  // to be replaced.
  gWorld.lives = {{"/dev/sda", 60}, {"/dev/sdb", 20}, {"/dev/sdc", 40}, {"/dev/sdd", 5}};
  // The scripted tool appends its arguments to a file. The file is removed first, so that calls[0]
  // comes from this repair and not from an earlier run.
  const auto mdadm = ScriptTool("/sbin/mdadm", Format(R"(echo "$@" >>%s)", kMdadmArgs));
  ::unlink(kMdadmArgs);
  Request request(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {q4}), {"/dev/sde", "/dev/sdf"});
  EXPECT_EQ(ORVASpaceRepair(&request.input), 0);

  const auto calls = Split(ReadFile(kMdadmArgs).value_or(""), '\n');
  ASSERT_GE(calls.size(), 1U);
  // /dev/sde3 comes from the first of the two disks offered. The prefix ends after "--progress "
  // because the value behind it is not fixed by the test.
  EXPECT_TRUE(StartsWith(calls[0], "--orva-repair /dev/md2 --age /dev/sdb3 --by /dev/sde3 --progress ")) << calls[0];
  // mdadm itself brings the new partition in, which takes the place of the ordinary add step.
  EXPECT_FALSE(AnyRunStartsWith("add-disk"));
  EXPECT_LT(At("update-block /dev/sde,/dev/sdf"), At("dump"));
  // two=1 asks the wait to cover both stages; the RAID 5 repair passes two=0.
  EXPECT_TRUE(Ran("wait /dev/md2 two=1 mask=3"));
  EXPECT_TRUE(Ran("check /dev/md2 /dev/sde3"));
  EXPECT_FALSE(AnyRunStartsWith("sysfs"));

  // A differential repair that fails, at once or in its wait, withdraws the replacement request of every member.
  for (const char* failure : {"mdadm", "wait"}) {
    SCOPED_TRACE(failure);
    SetUp();
    // SetUp has put the RAID 5 array back under /dev/md2, so the Q4 array must be entered again
    // for each round.
    gWorld.arrays = {{"/dev/md2", q4}};
    const auto failing = ScriptTool("/sbin/mdadm", std::string(failure) == "mdadm" ? "exit 1" : "exit 0");
    if (std::string(failure) == "wait") gWorld.failing = {"wait"};
    EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
    // All four members are written to, in member order, including the faulty /dev/sdd3 and the two
    // that were not chosen for replacement.
    EXPECT_EQ(
        RunsStartingWith("sysfs"),
        (std::vector<std::string>{
            "sysfs /dev/md2 /dev/sda3 state -want_replacement", "sysfs /dev/md2 /dev/sdb3 state -want_replacement",
            "sysfs /dev/md2 /dev/sdc3 state -want_replacement", "sysfs /dev/md2 /dev/sdd3 state -want_replacement"}));
    // The withdrawal belongs to the repair and has to be finished before the after action reports
    // the result.
    EXPECT_LT(At("sysfs /dev/md2 /dev/sdd3 state -want_replacement"), At("hook 5 result=-1 blocking=0"));
    // This line is logged only when mdadm itself fails. When the wait fails, mdadm has already
    // succeeded and the message must not appear.
    EXPECT_EQ(LinesWith("Failed to repair diff RAID: [/dev/md2]").size(), std::string(failure) == "mdadm" ? 1U : 0U);
  }
}

TEST_F(SpaceRepair, DiskGroupsAreAddedEachToItsArrayAndWaitedForTogether) {
  gWorld.arrays = {{"/dev/md2", kDegradedRAID5}, {"/dev/md3", {.path = "/dev/md3", .status = RAID_STATUS_DEGRADED}}};
  // The request's own disk list is empty because the disks come from the groups. /dev/md3 is not
  // among the space's arrays either; it is found by its path through gWorld.arrays.
  Request request(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {kDegradedRAID5}), {});
  const Groups groups = MakeGroups({{"/dev/md2", {"/dev/sdd"}}, {"/dev/md3", {"/dev/sde", "/dev/sdf"}}});
  // The request receives a bare pointer while Groups keeps ownership, so groups has to outlive the
  // repair call.
  request.input.pDiskGroups = groups.get();
  request.input.blFastRepair = 1;
  EXPECT_EQ(ORVASpaceRepair(&request.input), 0);
  // The second list of "multi-wait", after the bar, is for arrays with two stages. It is empty but
  // not null, since a null list would be logged as "(null)".
  for (const char* run :
       {"init-disks /dev/md2 /dev/sdd", "hints /dev/md2 1", "add-disk /dev/md2 /dev/sdd3",
        "init-disks /dev/md3 /dev/sde,/dev/sdf", "add-disk /dev/md3 /dev/sde3,/dev/sdf3", "dump",
        "progress 4 /dev/md2,/dev/md3", "feeder /dev/vg1", "multi-wait /dev/md2,/dev/md3 | ",
        "check /dev/md2 /dev/sdd3", "check /dev/md3 /dev/sde3,/dev/sdf3", "expand-unalloc /dev/vg1"}) {
    EXPECT_TRUE(Ran(run)) << run;
  }
  // The dump waits for the last group to join, and a single wait then covers both arrays. The
  // members are checked only after that wait.
  EXPECT_LT(At("add-disk /dev/md3 /dev/sde3,/dev/sdf3"), At("dump"));
  EXPECT_LT(At("dump"), At("multi-wait /dev/md2,/dev/md3 | "));
  EXPECT_LT(At("multi-wait /dev/md2,/dev/md3 | "), At("check /dev/md2 /dev/sdd3"));
}

// A group that fails is logged and the others are still repaired; the repair as a whole fails.
TEST_F(SpaceRepair, AFailedGroupLeavesTheOthersRepairedAndFailsTheRepair) {
  // Failing entries with a path, such as "add-disk /dev/md3", hit that array alone and leave
  // /dev/md2 working. The waited column shows when the group dropped out: the first three rows
  // fail before joining, so only /dev/md2 is waited for, whereas the last fails after the shared
  // wait and has both arrays in it.
  const struct {
    const char* name;
    std::vector<std::string> failing;
    const char* groupArray;  // of the second group
    const char* line;
    const char* waited;
  } cases[] = {
      {"an array that cannot be read", {}, "/dev/md9", "RAID [/dev/md9] is not found [0x0600 ", "/dev/md2"},
      {"disks that cannot be prepared", {"init-disks /dev/md3"}, "/dev/md3", "failed to init disk", "/dev/md2"},
      {"partitions md refuses",
       {"add-disk /dev/md3"},
       "/dev/md3",
       "Failed to add disk into RAID: /dev/md3",
       "/dev/md2"},
      {"a member left out of sync", {"check /dev/md3"}, "/dev/md3", "MD repair fail: [/dev/md3]", "/dev/md2,/dev/md3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.arrays = {{"/dev/md2", kDegradedRAID5}, {"/dev/md3", {.path = "/dev/md3", .status = RAID_STATUS_DEGRADED}}};
    gWorld.failing = {c.failing.begin(), c.failing.end()};
    Request request(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {kDegradedRAID5}), {});
    // /dev/md9 has no entry in gWorld.arrays, so looking it up answers 0 with a not-found code.
    // That group drops out before its disks are prepared.
    const Groups groups = MakeGroups({{"/dev/md2", {"/dev/sdd"}}, {c.groupArray, {"/dev/sde"}}});
    request.input.pDiskGroups = groups.get();
    request.input.blFastRepair = 1;
    EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    EXPECT_TRUE(Ran(Format("multi-wait %s | ", c.waited)));
    EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
    // The hints of a group that did not join are withdrawn; those of the repaired array stay.
    EXPECT_EQ(Ran("hints /dev/md3 0"), Ran("hints /dev/md3 1"));
    // /dev/md2 is repaired in each row, so its hints are requested and stay on even though the
    // repair as a whole returns -1.
    EXPECT_TRUE(Ran("hints /dev/md2 1"));
    EXPECT_FALSE(Ran("hints /dev/md2 0"));
  }

  // A wait that fails checks no group and keeps no group's hints.
  SetUp();
  gWorld.arrays = {{"/dev/md2", kDegradedRAID5}, {"/dev/md3", {.path = "/dev/md3", .status = RAID_STATUS_DEGRADED}}};
  gWorld.failing = {"multi-wait"};
  Request waited(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {kDegradedRAID5}), {});
  const Groups groups = MakeGroups({{"/dev/md2", {"/dev/sdd"}}, {"/dev/md3", {"/dev/sde"}}});
  waited.input.pDiskGroups = groups.get();
  waited.input.blFastRepair = 1;
  EXPECT_EQ(ORVASpaceRepair(&waited.input), -1);
  // The code set by the failed wait itself is kept, not replaced by one of the repair's own.
  EXPECT_EQ(OLIBCErrGet(), kStepError);
  EXPECT_EQ(LinesWith("Multiple RAID rebuilding err. Stop waiting").size(), 1U);
  EXPECT_TRUE(Ran("multi-wait /dev/md2,/dev/md3 | "));
  EXPECT_FALSE(AnyRunStartsWith("check"));
  EXPECT_FALSE(AnyRunStartsWith("expand-unalloc"));
  EXPECT_TRUE(Ran("hints /dev/md2 0"));
  EXPECT_TRUE(Ran("hints /dev/md3 0"));
  EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));

  // A space of several groups whose request carries no disk groups fails too, before any wait.
  SetUp();
  Request request(MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {kDegradedRAID5}), {});
  EXPECT_EQ(ORVASpaceRepair(&request.input), -1);
  EXPECT_FALSE(AnyRunStartsWith("multi-wait"));
}

TEST_F(SpaceRepair, AHybridSpaceIsRepairedByItsPlannerAndOtherTypesByNothing) {
  Request jvx = OnArray(kDegradedRAID5, SPACE_DEVICE_JVX);
  EXPECT_EQ(ORVASpaceRepair(&jvx.input), 0);
  // The dash means that no replaced disk was named, which is how this call differs from a disk
  // replacement through the same planner.
  EXPECT_TRUE(Ran("jvx 1 -"));
  EXPECT_FALSE(AnyRunStartsWith("init-disks"));

  SetUp();
  gWorld.failing = {"jvx"};
  EXPECT_EQ(ORVASpaceRepair(&jvx.input), -1);
  // The planner's fake sets kStepError, so this code shows that the repair puts its own in place.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_FALSE(AnyRunStartsWith("expand-unalloc"));

  SetUp();
  // Device type 0 matches neither the RAID paths nor the planner. The repair does nothing to the
  // arrays and still counts as a success.
  Request unknown = OnArray(kDegradedRAID5, 0);
  EXPECT_EQ(ORVASpaceRepair(&unknown.input), 0);
  EXPECT_FALSE(AnyRunStartsWith("init-disks"));
  EXPECT_FALSE(AnyRunStartsWith("jvx"));
}

// Adds nothing to the fixture; it reuses the same reset and lists these tests under a name of
// their own.
class FaultyDiskDeactivation : public SpaceRepair {};

TEST_F(FaultyDiskDeactivation, EachUnusedFailedDiskIsDeactivatedAndAFailureIsOnlyLogged) {
  EXPECT_EQ(ORVASpaceFaultyDiskDeactivate(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  const Owned<SpaceInfo> space = MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {kDegradedRAID5});
  gWorld.library = true;
  gWorld.unusedFailedDisks = {"/dev/sdc", "/dev/sdh"};
  // The key names one disk, so /dev/sdc fails and /dev/sdh does not. With /dev/sdc first in the
  // list, the later "deactivate /dev/sdh" proves that the loop carries on, and the overall result
  // stays 0.
  gWorld.failing = {"deactivate /dev/sdc"};
  EXPECT_EQ(ORVASpaceFaultyDiskDeactivate(space.get()), 0);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"table-update", "table-failed /dev/vg1", "deactivate /dev/sdc",
                                                   "deactivate /dev/sdh"}));
  EXPECT_EQ(LinesWith("[Info] Find unused faulty disk, start to deactivate disk (/dev/sdh) for (/dev/vg1)").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to deactivate disk (/dev/sdc)").size(), 1U);
  // These direct calls reach the recording fake as well, so they have to come after the comparison
  // of the whole run list. Here the failure of a single disk is returned to the caller, not just
  // logged.
  EXPECT_EQ(DiskDeactivate("/dev/sdh"), 0);
  EXPECT_EQ(DiskDeactivate("/dev/sdc"), -1);
}

TEST_F(FaultyDiskDeactivation, NothingIsDeactivatedWithoutAFreshTableOrTheLibrary) {
  const Owned<SpaceInfo> space = MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {kDegradedRAID5});
  gWorld.unusedFailedDisks = {"/dev/sdc"};
  // The rows break the chain at its successive points: finding the library, updating the table and
  // listing the disks. In the last row the fake has already filled the list when it fails, so the
  // test also shows that disks from a failed listing are not touched.
  const struct {
    const char* name;
    bool library;
    bool updateFails;
    const char* failing;
  } cases[] = {
      {"no library", false, false, ""},
      {"a table that cannot be updated", true, true, ""},
      {"a listing that fails", true, false, "table-failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the runs are cleared, not the whole world, because SetUp would also drop the unused
    // failed disk set above. The other three fields are therefore assigned anew in each row.
    gWorld.runs.clear();
    gWorld.library = c.library;
    gWorld.tableUpdateFails = c.updateFails;
    gWorld.failing = {c.failing};
    EXPECT_EQ(ORVASpaceFaultyDiskDeactivate(space.get()), -1);
    EXPECT_FALSE(AnyRunStartsWith("deactivate"));
  }
  // The last row left the library present. Exactly one log line names this symbol, as the "no
  // library" row already gave up at the table update and did not get as far as looking it up.
  gWorld.library = false;
  EXPECT_EQ(DiskDeactivate("/dev/sdc"), -1);
  EXPECT_EQ(LinesWith("Failed to dlopen [ORVAStgMgmtDiskDeactivate] of [liborvastoragemgmt.so]").size(), 1U);
}

}  // namespace
}  // namespace orva::test
