// The RAID action planner of hybrid spaces, on values: which steps new partition groups make of degraded, failing,
// small and new arrays, under the no-grow flag, with and without hot replacement, and for two-disk protection.
#include "space/operations/action_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orva::space::action_plan {
namespace {

// One size serves both builders: G gives it to the groups and S to the expected steps, so a step
// that carried another size than its group would fail the comparison of plans.
constexpr uint64_t kSectors = 0x200000;
constexpr uint32_t kInSync = RAID_DISK_IN_SYNC;
constexpr uint32_t kFaulty = RAID_DISK_FAULTY;
constexpr uint32_t kRebuilding = RAID_DISK_REBUILDING;
constexpr uint32_t kR1 = RAID_LEVEL_RAID1;
constexpr uint32_t kR5 = RAID_LEVEL_RAID5;
constexpr uint32_t kR6 = RAID_LEVEL_RAID6;
constexpr uint32_t kNormal = RAID_STATUS_NORMAL;
constexpr uint32_t kDegraded = RAID_STATUS_DEGRADED;

// An array whose counts follow its members, as md reports them; designed -1 means one slot per member.
Array Md(const char* path, uint32_t level, uint32_t status, std::vector<Member> members, int designed = -1) {
  // Both counts start at zero and are filled by the loop below. That loop has to read
  // array.members, because the members parameter has been moved from by then.
  Array array{path, level, status, designed, 0, 0, std::move(members)};
  for (const Member& member : array.members) {
    // A faulty member raises neither count: the crashed array of the failure cases, with sdb5
    // faulty, gets nothing from it for active or spare.
    if (member.state == kInSync) ++array.active;
    if (member.state == kRebuilding || member.state == RAID_DISK_HOT_SPARE) ++array.spare;
  }
  // With no explicit size the array has no missing slot: three members make designed 3.
  // DegradedRaid5 passes 4 for its three members, which leaves one slot to repair.
  if (designed < 0) array.designed = static_cast<int>(array.members.size());
  return array;
}

// A failed disk with its data partitions, counted as the failed-disk list counts them.
FailedDisk Failing(const char* disk, std::vector<FailedPart> parts) {
  FailedDisk failed{disk, 0, 0, 0, std::move(parts)};
  for (const FailedPart& part : failed.parts) {
    if (part.state == kPartNormal) ++failed.normal;
    // A partition that is no longer a member counts as failed too. FailingSdb therefore starts
    // with normal 2 and failed 1, the numbers from which the replacement tests reason.
    if (part.state == kPartFailed || part.state == kPartNotMember) ++failed.failed;
  }
  return failed;
}

// gtest prints a parameter through a PrintTo overload for its type. The overloads below forward
// here, so a failure shows the name of the case instead of a dump of its bytes.
template <class Case>
void PrintCase(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The name becomes part of the test's name. gtest accepts letters, digits and underscores there
// and stops on a duplicate within one suite, so a new row needs a unique name without spaces or
// dashes.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Disks may be bare names or full paths, as the rows use both. The planner turns disk and
// partition number into a path: sdd in group 5 appears in the plans as /dev/sdd5.
Group G(int partNo, std::vector<std::string> disks) { return {partNo, kSectors, std::move(disks)}; }

// The level is the one the array has before the step. A mirror that turns into RAID5 and then
// grows is thus expected as kR1 in the first step and kR5 in the second. For a create step there
// is no array yet: md is empty and the level is that of the new array.
Step S(SpaceTaskType kind, const char* md, uint32_t level, std::vector<std::string> parts, const char* replaced = "") {
  return {kind, md, level, std::move(parts), kSectors, replaced};
}

// md2 over partition 5: a RAID5 of four slots with one lost.
Array DegradedRaid5() { return Md("/dev/md2", kR5, kDegraded, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}, 4); }
// sdb is flagged faulty: its partition 7 failed, partitions 5 and 6 still serve.
FailedDisk FailingSdb() {
  // The order matters to the tests that index into parts: partition 5, the one md2 uses, is
  // parts[2], and partition 6 is parts[1].
  return Failing("/dev/sdb",
                 {{"/dev/sdb7", 7, kPartFailed}, {"/dev/sdb6", 6, kPartNormal}, {"/dev/sdb5", 5, kPartNormal}});
}
// Without an explicit size all three slots are taken, so a new disk is not needed for a repair and
// goes to a replacement or to growth.
Array Raid5OnSdb() { return Md("/dev/md2", kR5, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}); }

// The rows are positional, so the order of the fields is part of the table: a row that sets a late
// field has to spell out the defaulted ones before it.
struct GeneralCase {
  const char* name;
  std::vector<Array> arrays;
  std::vector<FailedDisk> failed;
  std::vector<Group> groups;
  // Compared as a whole, so the order of the steps counts as well as their content.
  Plan expected;
  std::vector<std::vector<std::string>> left;  // the disks each group keeps
  bool noGrow = false;
  // Chooses the kind of step for a member on a failing disk: SPACE_TASK_DISK_REPLACE when true,
  // SPACE_TASK_DISK_REPLACE_COLD when false. It does not reach the replacement asked for through
  // replacedDisk: the last row sets it to false and still expects SPACE_TASK_DISK_REPLACE.
  bool hotReplace = true;
  // Decides how many disks a new array needs. With 1, two disks make a mirror and three a RAID5;
  // with 2, three disks get no step and four make a RAID6.
  int redundancy = 1;
  const char* replacedDisk = "";
};

// The rows together fix the order in which new disks are spent: lost slots first, then members on
// failing disks, then a change of level, then growth. In RepairThenGrow four slots with three
// members leave one gap, so sdd5 repairs it and sde5 is left to expand.
std::vector<GeneralCase> GeneralCases() {
  // Two rows turn on the counts of the failed disks. In FewestNormalPartitionsReplacedFirst sdc
  // has one normal partition against two on sdb, so sde5 replaces sdc5 before sdf5 replaces sdb5.
  // In AReplacementSteersTheNextGroupToItsDisk sdb starts at 2 normal and 1 failed; losing
  // partition 5 makes that 1 and 2, against 1 and 1 on sdd, and sdb then also gives up partition 6
  // in md3.
  return {
      {"RepairThenGrow",
       {DegradedRaid5()},
       {},
       {G(5, {"sdd", "sde"})},
       {S(SPACE_TASK_REPAIR, "/dev/md2", kR5, {"/dev/sdd5"}),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sde5"})},
       {{}}},
      {"NoGrowRepairsOnly",
       {DegradedRaid5()},
       {},
       {G(5, {"sdd", "sde"})},
       {S(SPACE_TASK_REPAIR, "/dev/md2", kR5, {"/dev/sdd5"})},
       {{"sde"}},
       true},
      {"RebuildingSpareFillsTheSlot",
       {Md("/dev/md2", kR5, kDegraded, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5", kRebuilding}})},
       {},
       {G(5, {"sdd"})},
       {S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sdd5"})},
       {{}}},
      {"HotReplaceOfAMemberOnAFailingDisk",
       {Raid5OnSdb()},
       {FailingSdb()},
       {G(5, {"sdd", "sde"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR5, {"/dev/sdd5"}, "/dev/sdb5"),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sde5"})},
       {{}}},
      {"ColdReplaceWithoutHotReplacement",
       {Raid5OnSdb()},
       {FailingSdb()},
       {G(5, {"sdd"})},
       {S(SPACE_TASK_DISK_REPLACE_COLD, "/dev/md2", kR5, {"/dev/sdd5"}, "/dev/sdb5")},
       {{}},
       false,
       false},
      {"FailingDiskAmongTheNewDisksTakesNoStep",
       {Raid5OnSdb()},
       {FailingSdb()},
       {G(5, {"/dev/sdb", "sdd"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR5, {"/dev/sdd5"}, "/dev/sdb5")},
       {{}}},
      {"FewestNormalPartitionsReplacedFirst",
       {Md("/dev/md2", kR6, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}, {"/dev/sdd5"}})},
       {FailingSdb(), Failing("/dev/sdc", {{"/dev/sdc6", 6, kPartFailed}, {"/dev/sdc5", 5, kPartNormal}})},
       {G(5, {"sde", "sdf", "sdg"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR6, {"/dev/sde5"}, "/dev/sdc5"),
        S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR6, {"/dev/sdf5"}, "/dev/sdb5"),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR6, {"/dev/sdg5"})},
       {{}}},
      {"AmongEquallyFailingDisksTheFirstListedIsReplaced",
       {Md("/dev/md2", kR6, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}, {"/dev/sdd5"}})},
       {Failing("/dev/sdc",
                {{"/dev/sdc7", 7, kPartFailed}, {"/dev/sdc6", 6, kPartNormal}, {"/dev/sdc5", 5, kPartNormal}}),
        FailingSdb()},
       {G(5, {"sde"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR6, {"/dev/sde5"}, "/dev/sdc5")},
       {{}}},
      // The spare takes over from the member on the failing disk, so the new disk only grows the array.
      {"HotSpareStandsInForAMemberOnAFailingDisk",
       {Md("/dev/md2", kR5, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}, {"/dev/sdd5", RAID_DISK_HOT_SPARE}},
           3)},
       {FailingSdb()},
       {G(5, {"sde"})},
       {S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sde5"})},
       {{}}},
      // Without the first replacement sdd, with fewer normal partitions, would be chosen for md3.
      {"AReplacementSteersTheNextGroupToItsDisk",
       {Raid5OnSdb(), Md("/dev/md3", kR5, kNormal, {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdd6"}})},
       {FailingSdb(), Failing("/dev/sdd", {{"/dev/sdd7", 7, kPartFailed}, {"/dev/sdd6", 6, kPartNormal}})},
       {G(5, {"sde"}), G(6, {"sde"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR5, {"/dev/sde5"}, "/dev/sdb5"),
        S(SPACE_TASK_DISK_REPLACE, "/dev/md3", kR5, {"/dev/sde6"}, "/dev/sdb6")},
       {{}, {}}},
      {"SingleMemberBecomesRaid5ThenGrows",
       {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}})},
       {},
       {G(5, {"sdb", "sdc", "sdd"})},
       {S(SPACE_TASK_RAID1_TO_RAID5, "/dev/md2", kR1, {"/dev/sdb5", "/dev/sdc5"}),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sdd5"})},
       {{}}},
      {"SingleMemberGainsAMirror",
       {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}})},
       {},
       {G(5, {"sdb"})},
       {S(SPACE_TASK_TO_RAID1, "/dev/md2", kR1, {"/dev/sdb5"})},
       {{}}},
      {"MirrorBecomesRaid5ThroughItsSecondMember",
       {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}})},
       {},
       {G(5, {"sdc"})},
       {S(SPACE_TASK_RAID1_TO_RAID5, "/dev/md2", kR1, {"/dev/sdb5", "/dev/sdc5"})},
       {{}}},
      {"MirrorOfThreeBecomesRaid6ThenGrows",
       {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}})},
       {},
       {G(5, {"sdd", "sde"})},
       {S(SPACE_TASK_RAID5_TO_RAID6, "/dev/md2", kR1, {"/dev/sdd5"}),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR6, {"/dev/sde5"})},
       {{}}},
      {"DegradedMirrorIsRepairedThenBecomesRaid5",
       {Md("/dev/md2", kR1, kDegraded, {{"/dev/sda5"}}, 2)},
       {},
       {G(5, {"sdc", "sdd"})},
       {S(SPACE_TASK_REPAIR, "/dev/md2", kR1, {"/dev/sdc5"}),
        S(SPACE_TASK_RAID1_TO_RAID5, "/dev/md2", kR1, {"/dev/sdd5"})},
       {{}}},
      {"OneNewDiskIsTooFewForAnArray", {DegradedRaid5()}, {}, {G(6, {"sdd"})}, {}, {{"sdd"}}},
      {"NewArraysKeepTheirDisksInTheGroup",
       {DegradedRaid5()},
       {},
       {G(6, {"sdd", "sde"}), G(7, {"sdd", "sde", "sdf"})},
       {S(SPACE_TASK_CREATE, "", kR1, {"/dev/sdd6", "/dev/sde6"}),
        S(SPACE_TASK_CREATE, "", kR5, {"/dev/sdd7", "/dev/sde7", "/dev/sdf7"})},
       {{"sdd", "sde"}, {"sdd", "sde", "sdf"}}},
      {"DoubleRedundancyCreatesRaid6FromFour",
       {},
       {},
       {G(5, {"sda", "sdb", "sdc"}), G(6, {"sda", "sdb", "sdc", "sdd"})},
       {S(SPACE_TASK_CREATE, "", kR6, {"/dev/sda6", "/dev/sdb6", "/dev/sdc6", "/dev/sdd6"})},
       {{"sda", "sdb", "sdc"}, {"sda", "sdb", "sdc", "sdd"}},
       false,
       true,
       2},
      {"NoGrowCreatesNothing", {}, {}, {G(5, {"sda", "sdb"})}, {}, {{"sda", "sdb"}}, true},
      {"ReplacedDiskLeavesForTheFirstNewDisk",
       {Raid5OnSdb()},
       {},
       {G(5, {"sdd", "sde"})},
       {S(SPACE_TASK_DISK_REPLACE, "/dev/md2", kR5, {"/dev/sdd5"}, "/dev/sdb5"),
        S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR5, {"/dev/sde5"})},
       {{}},
       false,
       false,
       1,
       "/dev/sdb"},
  };
}

// Has to stay in the namespace of GeneralCase, because gtest finds it by argument-dependent
// lookup.
void PrintTo(const GeneralCase& c, std::ostream* os) { PrintCase(c, os); }

class GeneralPlanner : public testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralPlanner, PlansTheSteps) {
  const GeneralCase& c = GetParam();
  // The planner takes the disks it uses out of the groups and the parameter is const, so it works
  // on a copy that is compared with the left column afterwards.
  std::vector<Group> groups = c.groups;
  Facts facts;
  facts.arrays = c.arrays;
  facts.failed = c.failed;
  facts.noGrow = c.noGrow;
  facts.hotReplace = c.hotReplace;
  facts.redundancy = c.redundancy;
  facts.replacedDisk = c.replacedDisk;
  // The replaced disk carries partition 5 of md2 only.
  facts.replacedBelongs = [](const Array& array, int partNo) { return array.mdPath == "/dev/md2" && partNo == 5; };
  const auto plan = PlanGeneral(groups, facts);
  // Has to stop the test here, because the next line dereferences the optional.
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, c.expected);
  // Guards the indexing below. A group whose disks were all used stays in the list with no disks,
  // which is why such rows say {{}} and not {}. Disks used for a new array remain in their group.
  ASSERT_EQ(groups.size(), c.left.size());
  for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].disks, c.left[i]) << "group " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneralPlanner, testing::ValuesIn(GeneralCases()), CaseName<GeneralCase>);

// The name is shared with the parameterized suite without a clash, since that one registers as
// Cases/GeneralPlanner. The planner updates the facts it is given: the step that replaces sdb5
// moves one partition from normal to failed, so 2 and 1 become 1 and 2.
TEST(GeneralPlanner, AReplacementCountsAsFailedOnItsDisk) {
  std::vector<Group> groups{G(5, {"sdd"})};
  Facts facts;
  facts.arrays = {Raid5OnSdb()};
  facts.failed = {FailingSdb()};
  ASSERT_TRUE(PlanGeneral(groups, facts).has_value());
  // Read from facts after the call, not from a fresh FailingSdb(), because the change is made in
  // the caller's object.
  const FailedDisk& sdb = facts.failed.front();
  EXPECT_EQ(sdb.normal, 1);
  EXPECT_EQ(sdb.failed, 2);
  EXPECT_EQ(sdb.parts[2].state, kPartFailed) << sdb.parts[2].path;
  // Partition 6 belongs to no group here, so it has to keep its state; marking the whole disk as
  // failed would show up in this line.
  EXPECT_EQ(sdb.parts[1].state, kPartNormal) << sdb.parts[1].path;
}

// Rows for input that must give no plan at all, which differs from an empty plan:
// OneNewDiskIsTooFewForAnArray and NoGrowCreatesNothing above expect a plan with no steps.
struct FailureCase {
  const char* name;
  std::vector<Array> arrays;
  std::vector<Group> groups;
  int redundancy = 1;
};

void PrintTo(const FailureCase& c, std::ostream* os) { PrintCase(c, os); }

class GeneralPlannerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(GeneralPlannerFailure, HandsOutNoPlan) {
  std::vector<Group> groups = GetParam().groups;
  Facts facts;
  facts.arrays = GetParam().arrays;
  facts.redundancy = GetParam().redundancy;
  EXPECT_FALSE(PlanGeneral(groups, facts).has_value());
}

// The last two rows have no arrays and fail on the request alone: a redundancy of 3, where 1 and 2
// are planned for, and a path that ends after /dev/ and so leaves no disk name to build a
// partition from.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralPlannerFailure,
    testing::Values(FailureCase{"CrashedArray",
                                {Md("/dev/md2", kR5, RAID_STATUS_CRASHED, {{"/dev/sda5"}, {"/dev/sdb5", kFaulty}}, 3)},
                                {G(5, {"sdd"})}},
                    FailureCase{"LevelOtherThanMirrorOrParity",
                                {Md("/dev/md2", RAID_LEVEL_RAID10, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}})},
                                {G(5, {"sdd"})}},
                    FailureCase{"NormalMirrorOfTwoWithOneMemberSeen",
                                {[] {
                                  Array array = Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}}, 2);
                                  // Overrides the count Md took from the list, so the array claims
                                  // two active members while one is listed. A mirror of two
                                  // becomes RAID5 through its second member, as
                                  // MirrorBecomesRaid5ThroughItsSecondMember shows, and here there
                                  // is none to name.
                                  array.active = 2;
                                  return array;
                                }()},
                                {G(5, {"sdd"})}},
                    FailureCase{"RedundancyOutOfRange", {}, {G(5, {"sda", "sdb"})}, 3},
                    FailureCase{"NewDiskThatNamesNoDisk", {}, {G(5, {"/dev/"})}}),
    CaseName<FailureCase>);

TEST(GeneralPlannerFailure, NoFailingPartitionToReplace) {
  // md2 misses no slot, yet the failed-disk list says its member on sdb still serves on a failing disk whose own
  // partition 5 is already marked as replaced.
  std::vector<Group> groups{G(5, {"sdd", "sde"})};
  Facts facts;
  facts.arrays = {Raid5OnSdb()};
  facts.failed = {FailingSdb()};
  // Just the state changes; the counts stay at normal 2 and failed 1, so the disk still looks as
  // if it had partitions to replace.
  facts.failed[0].parts[2].state = kPartFailed;
  EXPECT_FALSE(PlanGeneral(groups, facts).has_value());
}

struct TwoDiskCase {
  const char* name;
  std::vector<Array> arrays;
  std::vector<Group> groups;
  // std::nullopt stands for a request that cannot be planned, such as a degraded array or a mirror
  // with too few new disks.
  std::optional<Plan> expected;
};

void PrintTo(const TwoDiskCase& c, std::ostream* os) { PrintCase(c, os); }

class TwoDiskProtection : public testing::TestWithParam<TwoDiskCase> {};

// Each array that gets new disks has to reach RAID6 or the whole plan is refused. A mirror of two
// with sdc and sdd goes to RAID5 with three members and to RAID6 with four; with sdc alone it
// would stop at RAID5, so there is no plan.
TEST_P(TwoDiskProtection, EndsInRaid6) {
  std::vector<Group> groups = GetParam().groups;
  // Comparing the optionals keeps a refused plan and an empty one apart. What remains in the
  // groups is not checked here.
  EXPECT_EQ(PlanTwoDiskProtection(groups, GetParam().arrays), GetParam().expected);
}

Array Raid5() { return Md("/dev/md2", kR5, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}); }

// In NewArrayNeedsFourDisks group 6 has three disks and is passed over without failing the plan,
// while group 7 with four gets its RAID6. Too few disks are thus an error for an existing array
// but not for a new one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoDiskProtection,
    testing::Values(
        TwoDiskCase{"Raid5GainsASecondParity",
                    {Raid5()},
                    {G(5, {"sdd"})},
                    Plan{S(SPACE_TASK_RAID5_TO_RAID6, "/dev/md2", kR5, {"/dev/sdd5"})}},
        TwoDiskCase{"Raid5GainsASecondParityThenGrows",
                    {Raid5()},
                    {G(5, {"sdd", "sde"})},
                    Plan{S(SPACE_TASK_RAID5_TO_RAID6, "/dev/md2", kR5, {"/dev/sdd5"}),
                         S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR6, {"/dev/sde5"})}},
        TwoDiskCase{"MirrorThroughRaid5",
                    {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}})},
                    {G(5, {"sdc", "sdd"})},
                    Plan{S(SPACE_TASK_RAID1_TO_RAID5, "/dev/md2", kR1, {"/dev/sdb5", "/dev/sdc5"}),
                         S(SPACE_TASK_RAID5_TO_RAID6, "/dev/md2", kR5, {"/dev/sdd5"})}},
        TwoDiskCase{"MirrorThatStopsAtRaid5",
                    {Md("/dev/md2", kR1, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}})},
                    {G(5, {"sdc"})},
                    std::nullopt},
        TwoDiskCase{"DegradedArray", {DegradedRaid5()}, {G(5, {"sdd"})}, std::nullopt},
        TwoDiskCase{"NewArrayNeedsFourDisks",
                    {Raid5()},
                    {G(6, {"sdd", "sde", "sdf"}), G(7, {"sdd", "sde", "sdf", "sdg"})},
                    Plan{S(SPACE_TASK_CREATE, "", kR6, {"/dev/sdd7", "/dev/sde7", "/dev/sdf7", "/dev/sdg7"})}},
        TwoDiskCase{"Raid6OnlyGrows",
                    {Md("/dev/md2", kR6, kNormal, {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}, {"/dev/sdd5"}})},
                    {G(5, {"sde"})},
                    Plan{S(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", kR6, {"/dev/sde5"})}}),
    CaseName<TwoDiskCase>);

}  // namespace
}  // namespace orva::space::action_plan
