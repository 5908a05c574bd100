/*
 * Runs the JVX plan executor against fake definitions of the RAID and space functions it calls,
 * and checks what it does in which order. The fakes write each call as a line of text to the
 * global gWorld and take their answers from it, so a test first arranges arrays and failures
 * there, then runs a plan and looks at the lines. Most tests hand a plan straight to
 * ORVASpaceJVXAddPartition through Run; the ones for ORVASpaceJVXAddDisk also go through the faked
 * disk initialisation and planner. The fixture's SetUp resets gWorld and must come before any
 * arrangement, also when a test calls it again for its next case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_fast_repair.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_raid.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The arrays as md shows them, what fails, and every call the executor made, in order.
struct World {
  // Keyed by md path; RAIDInfoGet answers from here, so a test changes what the executor sees by
  // replacing an entry.
  std::map<std::string, ArraySpec> arrays;
  // This set and the two below hold md paths. A call for a listed array is still recorded and then
  // answers -1.
  std::set<std::string> failingWaits;
  std::set<std::string> failingReplaces;
  std::set<std::string> failingChecks;
  bool migrationFails = false;
  bool autoScrubbing = true;
  bool diskInitCalled = false;
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> reports;  // md paths of each progress report of step 4
};
// Global because the faked functions have fixed signatures, with no parameter that could carry the
// state of a test.
World gWorld;

void Call(const std::string& line) { gWorld.calls.push_back(line); }

std::string Joined(const OLIBCSzList* list) { return Join(ItemsOf(list), ','); }

// Gives the position of the first identical line, or -1. Since -1 is less than any position, an
// order check such as Index(a) < Index(b) proves that b was called but not that a was. Where that
// matters, check a with Called or ASSERT_GE as well.
int Index(const std::string& line) {
  const auto found = std::ranges::find(gWorld.calls, line);
  return found == gWorld.calls.end() ? -1 : static_cast<int>(found - gWorld.calls.begin());
}
bool Called(const std::string& line) { return Index(line) >= 0; }
bool AnyCallStartsWith(const std::string& prefix) {
  return std::ranges::any_of(gWorld.calls, [&](const std::string& call) { return StartsWith(call, prefix); });
}

void Progress(AddDiskProgress* progress) {
  // Copies the names out of the list, so the reports stay usable after the executor has changed or
  // freed it.
  if (progress->step == SPACE_PROGRESS_PARITY_SYNC) gWorld.reports.push_back(ItemsOf(progress->pslDevices));
  if (progress->step == SPACE_PROGRESS_START) {
    // pExtra is read as a space for the start step only.
    Call(Format("start devices=%d space=%s", progress->pslDevices->count,
                static_cast<SpaceInfo*>(progress->pExtra)->szPath));
  }
}

}  // namespace
}  // namespace orva::test

using orva::test::Call;
using orva::test::gWorld;
using orva::test::Joined;

// Defined at global scope with the library's signature, like the functions after it, so that the
// executor's calls bind here. Answers 1 with an array built from the current entry, or 0 for an
// unknown path, and then leaves ppInfo untouched.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto found = gWorld.arrays.find(szPath);
  if (found == gWorld.arrays.end()) return 0;
  *ppInfo = orva::test::MakeArray(found->second);
  return 1;
}
int UpdateSpaceBlock(const SpaceInfo*, const OLIBCSzList* pslNewDisks) {
  Call("block " + Joined(pslNewDisks));
  return 0;
}
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char* szMdPath, const OLIBCSzList* pslParts) {
  Call(orva::Format("add %s %s", szMdPath, Joined(pslParts).c_str()));
  return 0;
}
int RAIDDevCountChange(const char* szMdPath, int count) {
  Call(orva::Format("count %s +%d", szMdPath, count));
  return 0;
}
// The mask is written as a decimal number, so the tests look for lines like "wait /dev/md2 3".
int RAIDRebuildingWait(const char* szMdPath, int32_t statusMask) {
  Call(orva::Format("wait %s %d", szMdPath, statusMask));
  return gWorld.failingWaits.contains(szMdPath) ? -1 : 0;
}
int ORVAStgCoreRAIDSetPartFail(const char* szMdPath, const char* szPartition) {
  Call(orva::Format("set-fail %s %s", szMdPath, szPartition));
  return 0;
}
int RAIDDiskReplace(const char* szMdPath, const char* szOld, const char* szNew) {
  Call(orva::Format("replace %s %s %s", szMdPath, szOld, szNew));
  return gWorld.failingReplaces.contains(szMdPath) ? -1 : 0;
}
// Always succeeds and records only the array and the new partition; a failing hot replacement is
// arranged through failingReplaces instead.
int CheckMDReplaceSuccess(const char* szMdPath, const char* szNewPart, int, int, const char*, const char*,
                          const char*) {
  Call(orva::Format("replace-check %s %s", szMdPath, szNewPart));
  return 0;
}
void RevertFromReplaceFail(const char* szMdPath, const char* szReplacedPart, const char* szNewPart) {
  Call(orva::Format("revert %s %s %s", szMdPath, szReplacedPart, szNewPart));
}
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts) {
  Call(orva::Format("check %s %s", szMdPath, Joined(pslParts).c_str()));
  return gWorld.failingChecks.contains(szMdPath) ? -1 : 0;
}
// Records the two partitions that form the new RAID5, which shows the members the executor chose.
int ORVASpaceMigrateRAID1To5(const RAID1To5MigrateInput* pInput) {
  Call(orva::Format("raid1to5 %s %s %s", pInput->pRAID->szPath, pInput->szFirstPart, pInput->szSecondPart));
  return gWorld.migrationFails ? -1 : 0;
}
int ORVASpaceVolumePause(const SpaceInfo* pSpace, const SpaceVolumePauseIn* pInput) {
  Call(orva::Format("pause %s task=%u", pSpace->szPath, pInput->buildTask));
  // Runs the callback between the two lines, so whatever it does appears in the log between
  // "pause" and "resume". Its result is handed back, and a failure in the paused part would reach
  // the executor.
  const int result = pInput->pfnCallback(pInput->pArg);
  Call("resume");
  return result;
}
int RAIDMigrate2RAID6(const RAIDInfo* info, const OLIBCSzList* pPartitions) {
  Call(orva::Format("raid6 %s %s", info->szPath, Joined(pPartitions).c_str()));
  return 0;
}
int ORVASpaceExpandByCreateRAID(const SpaceInfo*, RAIDLevelMask level, const OLIBCSzList* pslParts) {
  Call(orva::Format("create %d %s", static_cast<int>(level), Joined(pslParts).c_str()));
  return 0;
}
int ORVASpaceMapFileDump(void) {
  Call("dump");
  return 0;
}
int SpaceFastRepairFeedHintsStart(const char* szSpacePath) {
  Call(orva::Format("feeder %s", szSpacePath));
  // Always fails, which shows that a fast repair goes on when the feeder cannot be started.
  return -1;
}
int ORVAFastRepairConfigAutoScrubbingGet(void) { return gWorld.autoScrubbing ? 1 : 0; }
int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList**, SpacePartitionList** ppList) {
  gWorld.diskInitCalled = true;
  Call(orva::Format("init type=%u exclude=%s disks=%s", pInput->devType,
                    pInput->szExcludeDisk ? pInput->szExcludeDisk : "-", Joined(pInput->pslDisks).c_str()));
  // One group, partition 5 of /dev/sdd, as if the disk had just been partitioned. The planner
  // below uses the matching /dev/sdd5. The caller gets the list and owns it.
  SpacePartitionList* group = ORVASpacePartitionListAlloc();
  group->partNo = 5;
  OLIBCSzListPush(&group->pDisks, "/dev/sdd");
  ORVASpacePartitionListPush(ppList, group);
  return 0;
}
// One growth of md2, or nothing for task 27.
int ORVASpaceRAIDActionDecide(SpaceTaskType task, const SpaceInfo*, SpacePartitionList* pGroups, RAIDAction** ppList,
                              int blNoGrow, const char* szReplacedDisk) {
  Call(orva::Format("decide task=%d groups=%d no-grow=%d replaced=%s", static_cast<int>(task),
                    ORVASpacePartitionLayoutCount(pGroups), blNoGrow, szReplacedDisk ? szReplacedDisk : "-"));
  // Succeeds without touching ppList, so the executor is left with an empty plan.
  if (task == SPACE_TASK_JVX_TWO_DISK_REDUNDANCY) return 0;
  RAIDAction* action = ORVASpaceRAIDActionAlloc();
  orva::CopyText(action->szMdPath, "/dev/md2");
  action->kind = SPACE_TASK_EXPAND_WITH_DISKS;
  OLIBCSzListPush(&action->pslParts, "/dev/sdd5");
  *ppList = action;
  return 0;
}

namespace orva::test {
namespace {

// One step of a plan in short form. The defaults suit a step on a RAID5 that replaces nothing.
struct StepSpec {
  SpaceTaskType kind;
  const char* md;
  std::vector<std::string> parts;
  const char* replaced = "";
  RAIDLevelMask level = RAID_LEVEL_RAID5;
};

// The plan in the given order.
Owned<RAIDAction> Plan(const std::vector<StepSpec>& steps) {
  RAIDAction* head = nullptr;
  // Appending at the tail keeps the order of the steps. Some tests depend on it, because they show
  // that the executor departs from the plan's order.
  RAIDAction* tail = nullptr;
  for (const StepSpec& spec : steps) {
    RAIDAction* action = ORVASpaceRAIDActionAlloc();
    CopyText(action->szMdPath, spec.md);
    CopyText(action->szReplacedPart, spec.replaced);
    action->kind = spec.kind;
    action->level = spec.level;
    for (const std::string& part : spec.parts) OLIBCSzListPush(&action->pslParts, part.c_str());
    (tail ? tail->pNext : head) = action;
    tail = action;
  }
  return Owned<RAIDAction>(head);
}

// A pool /dev/vg1 over three arrays, with /dev/sdd as the added disk. input_ only points to space_
// and disks_, so those must outlive a run.
class JVXExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops the calls and failures of the previous case. input_ is not cleared here: flags such as
    // blNoGrow or szReplacedDisk survive a repeated SetUp within one test.
    gWorld = {};
    ClearSyslog();
    space_ = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                       {{.path = "/dev/md2"}, {.path = "/dev/md3"}, {.path = "/dev/md4", .level = RAID_LEVEL_RAID1}});
    // Each array is entered with its path alone. A test that depends on members, level or member
    // size replaces the entry, also for md4.
    for (RAIDList& node : Each(space_->pRaidList)) gWorld.arrays[node.pInfo->szPath] = {.path = node.pInfo->szPath};
    disks_ = ListOf({"/dev/sdd"});
    input_.pSpace = space_.get();
    input_.pslDisks = disks_.get();
    input_.pfnProgress = Progress;
  }
  int Run(const std::vector<StepSpec>& steps) {
    // Keeps the plan alive for the whole call and frees it afterwards.
    const auto plan = Plan(steps);
    return ORVASpaceJVXAddPartition(&input_, nullptr, plan.get());
  }

  Owned<SpaceInfo> space_;
  Owned<OLIBCSzList> disks_;
  AddDiskInput input_{};
};

TEST_F(JVXExecutor, ARepairIsAddedAndWaitedForBeforeTheGrowthAndTheFirstReportNamesBoth) {
  ASSERT_EQ(
      Run({{SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md3", {"/dev/sdd6"}}, {SPACE_TASK_REPAIR, "/dev/md2", {"/dev/sdd5"}}}),
      0);
  // The plan names the growth of md3 first, yet the repair of md2 is added and waited for before
  // md3 is touched, so no array grows while a repair is running. The space map is dumped after the
  // growth and before its wait. The checks come last and follow the plan's order, md3 before md2.
  const std::vector<std::string> expected = {
      "block /dev/sdd",         "add /dev/md2 /dev/sdd5",   "wait /dev/md2 3",
      "add /dev/md3 /dev/sdd6", "count /dev/md3 +1",        "dump",
      "wait /dev/md3 3",        "check /dev/md3 /dev/sdd6", "check /dev/md2 /dev/sdd5"};
  EXPECT_EQ(gWorld.calls, expected);
  ASSERT_FALSE(gWorld.reports.empty());
  // Names the arrays in the plan's order, although md2 is worked on first.
  EXPECT_EQ(gWorld.reports.front(), (std::vector<std::string>{"/dev/md3", "/dev/md2"}));
  EXPECT_FALSE(LinesWith("[Action][/dev/md2] repair by /dev/sdd5").empty());
  EXPECT_FALSE(LinesWith("[Action][/dev/md3] expand by /dev/sdd6").empty());
}

TEST_F(JVXExecutor, AColdReplacementMarksOnlyANormalMemberFaulty) {
  // sdb5 is faulty already and sdc5 is in sync, so the two steps take different paths.
  gWorld.arrays["/dev/md2"].members = {{"/dev/sda5"}, {"/dev/sdb5", RAID_DISK_FAULTY}, {"/dev/sdc5"}};
  ASSERT_EQ(Run({{SPACE_TASK_DISK_REPLACE_COLD, "/dev/md2", {"/dev/sdd5"}, "/dev/sdb5"},
                 {SPACE_TASK_DISK_REPLACE_COLD, "/dev/md2", {"/dev/sde5"}, "/dev/sdc5"}}),
            0);
  EXPECT_FALSE(Called("set-fail /dev/md2 /dev/sdb5"));
  EXPECT_FALSE(LinesWith("Partition [/dev/sdb5] is already failed/removed, skip setting failed").empty());
  // One member at a time: the second is marked only once the first has rebuilt.
  const int firstWait = Index("wait /dev/md2 3");
  EXPECT_LT(Index("add /dev/md2 /dev/sdd5"), firstWait);
  EXPECT_LT(firstWait, Index("set-fail /dev/md2 /dev/sdc5"));
  EXPECT_LT(Index("set-fail /dev/md2 /dev/sdc5"), Index("add /dev/md2 /dev/sde5"));
}

TEST_F(JVXExecutor, AFailedHotReplacementRevertsEveryHotReplacementOfThePlan) {
  gWorld.arrays["/dev/md2"].members = {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}};
  // Only md2 is told to fail, but the step of md3 must be undone as well.
  gWorld.failingReplaces = {"/dev/md2"};
  ASSERT_EQ(Run({{SPACE_TASK_DISK_REPLACE, "/dev/md2", {"/dev/sdd5"}, "/dev/sda5"},
                 {SPACE_TASK_DISK_REPLACE, "/dev/md3", {"/dev/sdd6"}, "/dev/sda6"}}),
            -1);
  EXPECT_FALSE(LinesWith("Failed to replace disk (/dev/sda5) in RAID (/dev/md2) by (/dev/sdd5)").empty());
  EXPECT_TRUE(Called("revert /dev/md2 /dev/sda5 /dev/sdd5"));
  EXPECT_TRUE(Called("revert /dev/md3 /dev/sda6 /dev/sdd6"));
}

TEST_F(JVXExecutor, AHotReplacementIsWaitedForAndChecked) {
  // md3 keeps its default entry, in which /dev/sda6 is no member; md2 gets the member that is to
  // be replaced.
  gWorld.arrays["/dev/md2"].members = {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}};
  ASSERT_EQ(Run({{SPACE_TASK_DISK_REPLACE, "/dev/md2", {"/dev/sdd5"}, "/dev/sda5"},
                 {SPACE_TASK_DISK_REPLACE, "/dev/md3", {"/dev/sdd6"}, "/dev/sda6"}}),
            0);
  // A member that has already left is not replaced: the new partition simply joins.
  EXPECT_TRUE(Called("add /dev/md3 /dev/sdd6"));
  EXPECT_FALSE(AnyCallStartsWith("replace /dev/md3"));
  // Asserted first, because a missing line would give -1 and pass the order check that follows.
  ASSERT_GE(Index("replace /dev/md2 /dev/sda5 /dev/sdd5"), 0);
  EXPECT_LT(Index("replace /dev/md2 /dev/sda5 /dev/sdd5"), Index("wait /dev/md2 3"));
  EXPECT_LT(Index("wait /dev/md2 3"), Index("replace-check /dev/md2 /dev/sdd5"));
  EXPECT_FALSE(AnyCallStartsWith("revert"));
}

TEST_F(JVXExecutor, ACreateNeedsTheRedundancysPartitions) {
  struct Case {
    int redundancy;
    std::vector<std::string> parts;
    int result;
  };
  // With redundancy 1 a single partition is too few and two are enough; redundancy 2 asks for
  // four, so three are refused.
  for (const Case& c : {Case{1, {"/dev/sdd7"}, -1}, Case{1, {"/dev/sdd7", "/dev/sde7"}, 0},
                        Case{2, {"/dev/sdd7", "/dev/sde7", "/dev/sdf7"}, -1}}) {
    SetUp();
    // Set after SetUp, which builds a new space.
    space_->minRedundancy = c.redundancy;
    // A create has no array yet, hence the empty path.
    EXPECT_EQ(Run({{SPACE_TASK_CREATE, "", c.parts, "", RAID_LEVEL_RAID1}}), c.result) << c.parts.size();
    EXPECT_EQ(AnyCallStartsWith("create "), c.result == 0);
  }
  // SetUp clears the log for each case, so this line comes from the last one, with redundancy 2.
  EXPECT_FALSE(LinesWith("Partition counts should >= 4").empty());
}

TEST_F(JVXExecutor, AWaitErrorOnAGrownArrayFailsAfterEveryGrownArrayWasWaitedFor) {
  // The array that is waited for first fails. The wait for md2 must still happen, and only then
  // does the plan fail, before any member check.
  gWorld.failingWaits = {"/dev/md3"};
  ASSERT_EQ(Run({{SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md3", {"/dev/sdd6"}},
                 {SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", {"/dev/sdd5"}}}),
            -1);
  EXPECT_TRUE(Called("wait /dev/md3 3"));
  EXPECT_TRUE(Called("wait /dev/md2 3"));
  EXPECT_FALSE(AnyCallStartsWith("check "));
}

// A failing repair wait or RAID1 to RAID5 migration stops the plan before the growth and the checks.
TEST_F(JVXExecutor, AFailureInAnEarlierPassStopsThePlan) {
  struct Case {
    const char* name;
    // Runs after SetUp, which would otherwise wipe what it arranges.
    std::function<void()> arrange;
    StepSpec first;
    const char* line;
  };
  const Case cases[] = {
      {"repair wait",
       [] { gWorld.failingWaits = {"/dev/md2"}; },
       {SPACE_TASK_REPAIR, "/dev/md2", {"/dev/sdd5"}},
       "RAID '/dev/md2' rebuilding err. Stop waiting"},
      {"migration",
       [] {
         // A RAID1 with a single member and two new partitions: the first, sdd5, goes into the
         // level change, and the second, sde5, would join afterwards.
         gWorld.arrays["/dev/md4"] = {
             .path = "/dev/md4", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}}, .raidDisks = 1};
         gWorld.migrationFails = true;
       },
       {SPACE_TASK_RAID1_TO_RAID5, "/dev/md4", {"/dev/sdd5", "/dev/sde5"}, "", RAID_LEVEL_RAID1},
       "Failed to migrate RAID 1 to RAID 5: [/dev/md4] with disk [/dev/sdd5]"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(Run({c.first, {SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md3", {"/dev/sdd6"}}}), -1) << c.name;
    EXPECT_FALSE(LinesWith(c.line).empty()) << c.name;
    EXPECT_FALSE(AnyCallStartsWith("add /dev/md3")) << c.name;
    EXPECT_FALSE(AnyCallStartsWith("check ")) << c.name;
  }
  // gWorld still holds the last case: after the failed migration, sde5 must not be added to an
  // array that is still a RAID1.
  EXPECT_FALSE(AnyCallStartsWith("add /dev/md4"));
}

TEST_F(JVXExecutor, AFailedMemberCheckFailsThePlanButTheChecksGoOn) {
  // The repair comes first in the plan, so its failed check precedes that of md3, which must still
  // run.
  gWorld.failingChecks = {"/dev/md2"};
  EXPECT_EQ(
      Run({{SPACE_TASK_REPAIR, "/dev/md2", {"/dev/sdd5"}}, {SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md3", {"/dev/sdd6"}}}),
      -1);
  // Only one step may be logged as failed: the line with [4] has to appear and the one with [6]
  // must not.
  EXPECT_FALSE(LinesWith("JVX task fail: [4]").empty());
  EXPECT_TRUE(Called("check /dev/md3 /dev/sdd6"));
  EXPECT_TRUE(LinesWith("JVX task fail: [6]").empty());
}

// The RAID1 keeps in-sync members only; the partitions of the step that were no member join afterwards.
TEST_F(JVXExecutor, ARaid1BecomesARaid5OverItsInSyncMembers) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    // Becomes raidDisks of the array, the number of members it is meant to have.
    int designed;
    std::vector<std::string> parts;
    std::string migration;
    std::string grown;  // empty: nothing joins afterwards
  };
  // The first two names in the migration line are the in-sync members, filled up with new
  // partitions. In the first case only sdb5 is in sync, so sdd5 becomes the second and nothing is
  // left over. In the second, sda5 and sdb5 are enough and sdd5 joins later. In the third, sda5
  // takes sdd5 and sde5 joins later.
  const Case cases[] = {
      {"a faulty first member is left out",
       {{"/dev/sda5", RAID_DISK_FAULTY}, {"/dev/sdb5"}},
       2,
       {"/dev/sda5", "/dev/sdd5"},
       "raid1to5 /dev/md4 /dev/sdb5 /dev/sdd5",
       ""},
      {"two in-sync members keep the mirror",
       {{"/dev/sda5"}, {"/dev/sdb5"}},
       2,
       {"/dev/sdb5", "/dev/sdd5"},
       "raid1to5 /dev/md4 /dev/sda5 /dev/sdb5",
       "add /dev/md4 /dev/sdd5"},
      {"one member and two new partitions",
       {{"/dev/sda5"}},
       1,
       {"/dev/sdd5", "/dev/sde5"},
       "raid1to5 /dev/md4 /dev/sda5 /dev/sdd5",
       "add /dev/md4 /dev/sde5"},
  };
  for (const Case& c : cases) {
    SetUp();
    gWorld.arrays["/dev/md4"] = {
        .path = "/dev/md4", .level = RAID_LEVEL_RAID1, .members = c.members, .raidDisks = c.designed};
    ASSERT_EQ(Run({{SPACE_TASK_RAID1_TO_RAID5, "/dev/md4", c.parts, "", RAID_LEVEL_RAID1}}), 0) << c.name;
    EXPECT_TRUE(Called(c.migration)) << c.name;
    // The default member size needs no pause; the next test shows the size that does.
    EXPECT_FALSE(AnyCallStartsWith("pause")) << c.name;
    if (c.grown.empty()) {
      EXPECT_FALSE(AnyCallStartsWith("add /dev/md4")) << c.name;
    } else {
      // The extra partition may join only once the array is a RAID5.
      EXPECT_LT(Index(c.migration), Index(c.grown)) << c.name;
      EXPECT_TRUE(Called("count /dev/md4 +1")) << c.name;
    }
    EXPECT_LT(Index(c.migration), Index("wait /dev/md4 3")) << c.name;
  }
}

TEST_F(JVXExecutor, ARaid1WhoseMemberSizeIsUnalignedChangesLevelWithItsVolumesPaused) {
  gWorld.arrays["/dev/md4"] = {.path = "/dev/md4",
                               .level = RAID_LEVEL_RAID1,
                               .members = {{"/dev/sda5"}},
                               .raidDisks = 1,
                               .devSize = kMemberBytes + 512};
  ASSERT_EQ(Run({{SPACE_TASK_RAID1_TO_RAID5, "/dev/md4", {"/dev/sdd5", "/dev/sde5"}, "", RAID_LEVEL_RAID1}}), 0);
  const int pause = Index("pause /dev/vg1 task=9");
  ASSERT_GE(pause, 0);
  EXPECT_LT(pause, Index("raid1to5 /dev/md4 /dev/sda5 /dev/sdd5"));
  EXPECT_LT(Index("raid1to5 /dev/md4 /dev/sda5 /dev/sdd5"), Index("resume"));
  // The new member joins after the resume, so the volumes stand still for the level change only,
  // not for the growth.
  EXPECT_LT(Index("resume"), Index("add /dev/md4 /dev/sde5"));
}

TEST_F(JVXExecutor, ASecondMirrorComesBeforeARaid6AndBothAreWaitedFor) {
  ASSERT_EQ(Run({{SPACE_TASK_RAID5_TO_RAID6, "/dev/md2", {"/dev/sdd5"}},
                 {SPACE_TASK_TO_RAID1, "/dev/md4", {"/dev/sdd6"}, "", RAID_LEVEL_RAID1}}),
            0);
  // The plan lists the RAID6 first, but the mirror on md4 is added, counted and waited for before
  // md2 changes its level.
  const int mirrored = Index("count /dev/md4 +1");
  ASSERT_GE(mirrored, 0);
  EXPECT_LT(Index("add /dev/md4 /dev/sdd6"), mirrored);
  EXPECT_LT(mirrored, Index("raid6 /dev/md2 /dev/sdd5"));
  EXPECT_LT(Index("wait /dev/md4 3"), Index("raid6 /dev/md2 /dev/sdd5"));
  EXPECT_TRUE(Called("check /dev/md2 /dev/sdd5"));
  EXPECT_TRUE(Called("check /dev/md4 /dev/sdd6"));
}

TEST_F(JVXExecutor, AFastRepairAsksForHintsOnlyWhereTheArrayOffersThem) {
  input_.blFastRepair = 1;
  // md2 offers requested-resync hints, md3 does not.
  ASSERT_TRUE(MakeDirectory("/sys/block/md2", 0755) && MakeDirectory("/sys/block/md2/md", 0755));
  // The presence of this file is what marks an array as offering hints. It starts at 0, so the 1
  // read below must have been written by the executor.
  ASSERT_TRUE(ReplaceFile("/sys/block/md2/md/enable_requested_resync_hints", "0\n"));
  ASSERT_EQ(Run({{SPACE_TASK_REPAIR, "/dev/md2", {"/dev/sdd5"}}, {SPACE_TASK_REPAIR, "/dev/md3", {"/dev/sdd6"}}}), 0);
  EXPECT_EQ(TrimLine(ReadFile("/sys/block/md2/md/enable_requested_resync_hints").value_or("")), "1");
  // Without the hint file the repair of md3 still goes ahead as an ordinary one.
  EXPECT_TRUE(Called("add /dev/md3 /dev/sdd6"));
  EXPECT_TRUE(Called("feeder /dev/vg1"));
}

TEST_F(JVXExecutor, NoFeederWithoutTheFastRepairFlag) {
  // blFastRepair is zero here, as input_ starts out zeroed.
  ASSERT_EQ(Run({{SPACE_TASK_REPAIR, "/dev/md2", {"/dev/sdd5"}}}), 0);
  EXPECT_FALSE(AnyCallStartsWith("feeder"));
}

TEST_F(JVXExecutor, TheModeNamesThePlannersTaskAndOnlyAReplacementLeavesItsDiskOut) {
  struct Case {
    int mode;
    int task;
    const char* excluded;
    int result;  // an empty plan is refused
  };
  // The two-disk mode fails because the planner answers it with no action. Mode 7 is none of the
  // named ones and is planned as an expansion.
  for (const Case& c : {Case{SPACE_JVX_ADD_EXPAND, SPACE_TASK_EXPAND_WITH_DISKS, "-", 0},
                        Case{SPACE_JVX_ADD_TWO_DISK, SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, "-", -1},
                        Case{SPACE_JVX_ADD_REPLACE, SPACE_TASK_DISK_REPLACE, "/dev/sda", 0},
                        Case{7, SPACE_TASK_EXPAND_WITH_DISKS, "-", 0}}) {
    SetUp();
    // Set for all modes: the planner receives the replaced disk each time, but only the replace
    // mode keeps it out of the disk initialisation.
    input_.szReplacedDisk = "/dev/sda";
    input_.blNoGrow = 1;
    EXPECT_EQ(ORVASpaceJVXAddDisk(&input_, c.mode), c.result) << c.mode;
    // Takes the first three calls: the start report, the disk initialisation and the planner, in
    // that order. What follows depends on the plan.
    const std::vector<std::string> head(gWorld.calls.begin(), gWorld.calls.begin() + 3);
    EXPECT_EQ(head, (std::vector<std::string>{"start devices=0 space=/dev/vg1",
                                              Format("init type=1 exclude=%s disks=/dev/sdd", c.excluded),
                                              Format("decide task=%d groups=1 no-grow=1 replaced=/dev/sda", c.task)}))
        << c.mode;
    EXPECT_EQ(Called("add /dev/md2 /dev/sdd5"), c.result == 0) << c.mode;
    EXPECT_EQ(LinesWith("failed to add partition to space: /dev/vg1").empty(), c.result == 0) << c.mode;
  }
}

TEST_F(JVXExecutor, AnEmptyPlanOrAReplacementWithoutItsDiskIsRefused) {
  EXPECT_EQ(ORVASpaceJVXAddPartition(&input_, nullptr, nullptr), -1);
  // Without a plan nothing is touched, not even the space block that a run otherwise updates
  // first.
  EXPECT_TRUE(gWorld.calls.empty());
  EXPECT_EQ(ORVASpaceJVXAddDisk(&input_, SPACE_JVX_ADD_REPLACE), -1);
  // The missing disk is noticed before initialisation, so the new disk has not been changed when
  // the call fails.
  EXPECT_FALSE(gWorld.diskInitCalled);
  EXPECT_FALSE(LinesWith("no replaced disk specified").empty());
}

}  // namespace
}  // namespace orva::test
