/*
 * These tests ask which tasks an array or a space may run in a given state, and how many disks
 * each task takes. Table rows hold the state, the expected answer and the expected limit; a loop
 * builds the records, prefills the limit with a marker and compares both results. The decision is
 * tried on one array, on a space with facts given by the test, and on a space with the library's
 * own facts. In that last case the fake-normal answer comes from a file-wide variable, which has
 * to be set before the call and cleared after the loop.
 */
#include "space/model/capability.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_jvx.h>

#include "unit/space/model/member_records.h"

namespace {
// The failing disks of a space that the JVX layer would find fake-normal; nothing: none is.
std::optional<int> gFakeNormalFailing;
}  // namespace

// The JVX layer's check, which this library does not make yet.
int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo*, int* pFailedDisks) {
  // With nothing set the count is written as 0; with 3 set the caller reads 3 and the function
  // answers 1.
  if (pFailedDisks) *pFailedDisks = gFakeNormalFailing.value_or(0);
  // The presence of a value decides, not the value itself: a stored 0 would still report a
  // fake-normal space.
  return gFakeNormalFailing ? 1 : 0;
}

namespace orva::test {
namespace {

// Expected as the largest count when a task sets no upper bound on the disks it takes. One old
// expansion unit row expects it as the smallest count too.
constexpr int32_t kAny = SPACE_DISK_COUNT_UNLIMITED;
// What a limit holds before a check; a field that keeps it was not written.
constexpr SpaceDiskLimit kUntouched{-7, -7, 7};

// Short names keep a whole member list on one table row.
constexpr uint32_t kSync = RAID_DISK_IN_SYNC;
constexpr uint32_t kFaulty = RAID_DISK_FAULTY;
constexpr uint32_t kError = RAID_DISK_ERROR;
constexpr uint32_t kRebuilding = RAID_DISK_REBUILDING;
constexpr uint32_t kSpare = RAID_DISK_HOT_SPARE;

// Builds members on partition 3 of sda, sdb and so on, one for each state in order. {kSync,
// kFaulty} gives /dev/sda3 in sync and /dev/sdb3 faulty. There are six paths, so a row may name at
// most six states; a longer row needs more paths first.
std::vector<Member> Members(std::initializer_list<uint32_t> states) {
  static const char* const kPaths[] = {"/dev/sda3", "/dev/sdb3", "/dev/sdc3", "/dev/sdd3", "/dev/sde3", "/dev/sdf3"};
  std::vector<Member> members;
  // The size is read before the new member goes in, so it is the index of the next unused path: 0
  // for the first state, 1 for the second.
  for (const uint32_t state : states) members.push_back({kPaths[members.size()], state});
  return members;
}

// The two numbers of a limit that differ between rows. The size is the same wherever the array
// check writes a limit, so the loop adds it instead of the rows.
struct Counts {
  int32_t maxDisks;
  int32_t minDisks;
};

// Comparing text makes a failed expectation print all three fields. An unwritten limit shows as
// "-7, -7, 7", which no expected count can be mistaken for.
std::string Show(const SpaceDiskLimit& limit) {
  return std::to_string(limit.maxDisks) + ", " + std::to_string(limit.minDisks) + ", " + std::to_string(limit.ullSize);
}

// The check of a single array, with no space around it. A refusal usually still writes the limit,
// with zero counts and the member size; the row with a member in error is the exception and leaves
// the limit alone. The space tests below depend on this difference, since some device types pass
// the array's limit on to the caller.
TEST(ArrayCapability, EachTaskByLevelStatusAndMembers) {
  struct Case {
    const char* what;
    SpaceTaskType task;
    uint32_t level;
    uint32_t status;
    std::vector<Member> members;
    int answer;
    // Counts{0, 0} is a different expectation: the check did write the limit, and wrote zeros.
    std::optional<Counts> counts;  // nothing: the limit is not written at all
  };
  // The counts follow from the size of the goal. RAID5 takes three disks, so a mirror of one needs
  // 2 more, of two needs 1, and of three needs 0; with a spare the goal is four, so a one-disk
  // mirror needs 3. A mirror holds at most four, so two disks leave room for 2, three for 1, and
  // four are refused. RAID6 from RAID5 needs one more disk, or none when a hot spare is there to
  // use.
  const Case cases[] = {
      {"a member in error stops every task", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kError}), 0, std::nullopt},
      {"repair of a degraded array takes its missing members", SPACE_TASK_REPAIR, RAID_LEVEL_RAID6,
       RAID_STATUS_DEGRADED, Members({kSync, kSync, kFaulty, kFaulty}), 1, Counts{2, 1}},
      {"repair while a spare already rebuilds the slot", SPACE_TASK_REPAIR, RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED,
       Members({kSync, kSync, kRebuilding}), 0, Counts{0, 0}},
      {"repair of a normal array", SPACE_TASK_REPAIR, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, Members({kSync, kSync}), 0,
       Counts{0, 0}},
      {"a rebuilding member stops other tasks", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kRebuilding}), 0, Counts{0, 0}},
      {"a degraded array runs nothing but repair", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED,
       Members({kSync, kSync, kFaulty}), 0, Counts{0, 0}},

      {"hot replacement in RAID5", SPACE_TASK_DISK_REPLACE, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 1, Counts{0, 0}},
      {"hot replacement in RAID10", SPACE_TASK_DISK_REPLACE, RAID_LEVEL_RAID10, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync}), 1, Counts{0, 0}},
      {"hot replacement in a two-disk mirror", SPACE_TASK_DISK_REPLACE, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 1, Counts{0, 0}},
      {"a one-disk mirror has nothing to replace from", SPACE_TASK_DISK_REPLACE, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync}), 0, Counts{0, 0}},
      {"no hot replacement in RAID0", SPACE_TASK_DISK_REPLACE, RAID_LEVEL_RAID0, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 0, Counts{0, 0}},

      {"RAID6 grows by disks", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAID6, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync}), 1, Counts{kAny, 1}},
      {"linear grows by disks", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_LINEAR, RAID_STATUS_NORMAL, Members({kSync}),
       1, Counts{kAny, 1}},
      {"RAID Q4 grows by disks", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAIDQ4, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync, kSync}), 1, Counts{kAny, 1}},
      {"a mirror does not grow by disks", SPACE_TASK_EXPAND_WITH_DISKS, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 0, Counts{0, 0}},

      {"RAID0 cannot grow into its disks", SPACE_TASK_EXPAND_UNALLOCATED, RAID_LEVEL_RAID0, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 0, Counts{0, 0}},
      {"linear cannot grow into its disks", SPACE_TASK_EXPAND_UNALLOCATED, RAID_LEVEL_LINEAR, RAID_STATUS_NORMAL,
       Members({kSync}), 0, Counts{0, 0}},
      {"a mirror grows into its disks", SPACE_TASK_EXPAND_UNALLOCATED, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 1, Counts{0, 0}},

      {"a one-disk mirror becomes RAID1", SPACE_TASK_TO_RAID1, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, Members({kSync}),
       1, Counts{3, 1}},
      {"a two-disk mirror is RAID1 already", SPACE_TASK_TO_RAID1, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 0, Counts{0, 0}},

      {"RAID5 from one disk needs two more", SPACE_TASK_RAID1_TO_RAID5, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync}), 1, Counts{kAny, 2}},
      {"RAID5 from two disks needs one more", SPACE_TASK_RAID1_TO_RAID5, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 1, Counts{kAny, 1}},
      {"RAID5 from three disks needs none", SPACE_TASK_RAID1_TO_RAID5, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 1, Counts{kAny, 0}},
      {"RAID5 is no mirror to migrate", SPACE_TASK_RAID1_TO_RAID5, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 0, Counts{0, 0}},

      {"RAID6 from RAID5 needs a disk", SPACE_TASK_RAID5_TO_RAID6, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 1, Counts{kAny, 1}},
      {"RAID6 from RAID5 may use its spare", SPACE_TASK_RAID5_TO_RAID6, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSpare}), 1, Counts{kAny, 0}},
      {"RAID6 from RAID6", SPACE_TASK_RAID5_TO_RAID6, RAID_LEVEL_RAID6, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync}), 0, Counts{0, 0}},

      {"a one-disk mirror takes no mirror", SPACE_TASK_ADD_MIRROR, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync}), 0, Counts{0, 0}},
      {"a two-disk mirror takes two more", SPACE_TASK_ADD_MIRROR, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 1, Counts{2, 1}},
      {"a three-disk mirror takes one more", SPACE_TASK_ADD_MIRROR, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 1, Counts{1, 1}},
      {"a four-disk mirror is full", SPACE_TASK_ADD_MIRROR, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync}), 0, Counts{0, 0}},

      {"RAID5 with spare from a one-disk mirror", SPACE_TASK_TO_RAID5_SPARE, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync}), 1, Counts{kAny, 3}},
      {"a spare for RAID5", SPACE_TASK_TO_RAID5_SPARE, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 1, Counts{1, 1}},
      {"RAID5 that has a spare", SPACE_TASK_TO_RAID5_SPARE, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSpare}), 0, Counts{0, 0}},
      {"RAID6 takes no spare this way", SPACE_TASK_TO_RAID5_SPARE, RAID_LEVEL_RAID6, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync}), 0, Counts{0, 0}},

      {"RAID Q4 is scrubbed", SPACE_TASK_DATA_SCRUBBING, RAID_LEVEL_RAIDQ4, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync, kSync, kSync}), 1, Counts{0, 0}},
      {"a mirror is not scrubbed", SPACE_TASK_DATA_SCRUBBING, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
       Members({kSync, kSync}), 0, Counts{0, 0}},
      {"an array is never deleted by itself", SPACE_TASK_DELETE, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 0, Counts{0, 0}},
      {"a sync is no task to ask for", SPACE_TASK_PARITY_SYNC, RAID_LEVEL_RAID5, RAID_STATUS_NORMAL,
       Members({kSync, kSync, kSync}), 0, Counts{0, 0}},
  };
  // The answer is checked twice for each row, with a limit and without one, since a caller may ask
  // for the yes or no alone.
  for (const Case& c : cases) {
    // The owner frees the array at the end of each turn, so no row sees the members of another.
    const Owned<RAIDInfo> array(MakeArray({.level = c.level, .status = c.status, .members = c.members}));
    // The marker has to be set anew for every row. A limit left over from the row before would
    // look like one that this call had written.
    SpaceDiskLimit limit = kUntouched;
    EXPECT_EQ(ORVASpaceIsRAIDCanDo(c.task, array.get(), &limit), c.answer) << c.what;
    // A written limit is expected to carry the member size even when the task is refused. Without
    // counts all three fields must still hold the marker.
    const SpaceDiskLimit expected =
        c.counts ? SpaceDiskLimit{c.counts->maxDisks, c.counts->minDisks, kMemberBytes} : kUntouched;
    EXPECT_EQ(Show(limit), Show(expected)) << c.what;
    // Passing no limit must neither crash nor change the answer.
    EXPECT_EQ(ORVASpaceIsRAIDCanDo(c.task, array.get(), nullptr), c.answer) << c.what << ", without a limit";
  }
  // A null array is answered with 0, a plain no. ORVASpaceCanDo treats a null space differently
  // and returns -1, as the last test shows.
  EXPECT_EQ(ORVASpaceIsRAIDCanDo(SPACE_TASK_REPAIR, nullptr, nullptr), 0);
}

// The facts of one case: fixed answers, and how often the member disks were counted.
struct Facts {
  // The defaults describe a healthy space: not crashed, not fake-normal and with no failed disks.
  // A row names just the facts in which it differs.
  bool crashed = false;
  bool fakeNormal = false;
  int failingDisks = 0;  // the fake-normal count
  int failedDisks = 0;
  // Two is enough for a replacement to be allowed. The rows that set 1, or -1 for a list that
  // could not be made, expect a refusal.
  int memberDisks = 2;
  // Passed on as the smallest disk count of the two-disk redundancy task: 3 here gives a limit of
  // kAny and 3.
  int migrateMinDisks = 0;
  // A pointer rather than a number, because Bind copies the facts into each function and a count
  // kept in a copy would never reach the test. The test owns the counter; null means that nobody
  // counts.
  int* memberDiskCalls = nullptr;

  // Turns the fixed values into the callbacks that space::CanDo asks. Each callback captures a
  // copy of the whole struct, so the result stays valid after a temporary Facts is gone. The
  // counter behind memberDiskCalls is not copied and has to outlive the callbacks.
  space::CapabilityFacts Bind() const {
    return {
        .crashed = [*this](const SpaceInfo&) { return crashed; },
        .jvxFakeNormal =
            [*this](const SpaceInfo&, int* failing) {
              *failing = failingDisks;
              // The failing count has been written by now whatever the answer is, so a caller that
              // is told no still reads a defined number.
              return fakeNormal;
            },
        .failedDisks = [*this](const SpaceInfo&) { return failedDisks; },
        .memberDisks =
            [*this](const SpaceInfo&) {
              // All copies of the facts share one target, so the calls add up in a single place.
              if (memberDiskCalls) ++*memberDiskCalls;
              return memberDisks;
            },
        .jvxMigrateMinDisks = [*this](const SpaceInfo&) { return migrateMinDisks; },
    };
  }
};

// One row of the space tables. The fields after limit have defaults, so a plain row stops there.
// Rows are filled by position: one that changes a late field must also spell out those before it,
// as the second redundancy row gives health, activity, type and topLevel to reach minRedundancy.
struct SpaceCase {
  const char* what;
  SpaceTaskType task;
  uint32_t deviceType;
  std::vector<ArraySpec> arrays;
  Facts facts;
  int answer;
  SpaceDiskLimit limit;  // as it is afterwards; kUntouched where nothing is written
  // A set of SPACE_HEALTH bits, where 0 means that nothing is wrong. Bits may be joined, as in the
  // row of a unit that is degraded and has a group that is not normal.
  int32_t health = 0;
  uint32_t activity = SPACE_ACTIVITY_IDLE;
  uint32_t type = SPACE_TYPE_VOLUME;
  // False gives the space a parent path, which makes it a volume inside a pool and rules out
  // conversion.
  bool topLevel = true;
  // The redundancy the space already has. With 1 the two-disk redundancy task is allowed, with 2
  // it is refused.
  int32_t minRedundancy = 1;
};

// Runs one row: builds the space, puts the row's state on it, and asks space::CanDo with the row's
// facts. Both tables share it, so a new field in SpaceCase takes effect only once it is applied
// here.
void Check(const SpaceCase& c) {
  auto space = MakeSpace("/dev/vg1/lv", c.type, c.deviceType, c.arrays);
  space->status.health = c.health;
  space->status.activity = c.activity;
  space->minRedundancy = c.minRedundancy;
  // The parent path is the one thing that sets a pool's volume apart from a volume of its own in
  // these rows.
  if (!c.topLevel) CopyText(space->szParent, "/dev/vg1");
  // The marker shows whether the decision wrote the limit, and which of its fields.
  SpaceDiskLimit limit = kUntouched;
  EXPECT_EQ(space::CanDo(c.task, *space, c.facts.Bind(), &limit), c.answer) << c.what;
  EXPECT_EQ(Show(limit), Show(c.limit)) << c.what;
}

// Relies on the defaults of ArraySpec, which the rows read as a normal RAID5 without a spare.
// Changing those defaults changes what many rows test.
const ArraySpec kRaid5{};
// The array has two members, yet some rows pair it with memberDisks = 1. That works because the
// number of disks of the space comes from the facts and not from this array.
const ArraySpec kMirror{.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}, {"/dev/sdb5"}}};
// One of three members is faulty, so this array alone needs one disk for its repair.
const ArraySpec kDegradedRaid5{.path = "/dev/md3",
                               .status = RAID_STATUS_DEGRADED,
                               .members = {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdc6", RAID_DISK_FAULTY}}};

// The limit expected when the space's own rules write the two counts but not the size, which keeps
// its marker of 7. Rows that expect kMemberBytes instead are those where the limit came from the
// array check.
constexpr SpaceDiskLimit Counted(int32_t maxDisks, int32_t minDisks) {
  return {maxDisks, minDisks, kUntouched.ullSize};
}

// A JVX space is judged by its own rules, not by passing an array's limit on. A refusal here
// leaves the limit untouched, and so do the allowed tasks that take no new disks, such as
// deletion, replacement and scrubbing. Where counts are written, the size is not.
TEST(SpaceCapability, Jvx) {
  // Repair takes as many disks as have failed: 2 failed gives at most 2, and a count of 0 on a
  // degraded space is raised to 1. On a fake-normal space the failing count is capped, so 1 stays
  // 1 but 3 becomes 2. A pool needs three disks, so a volume on one disk asks for 2 more and a
  // volume on two asks for 1; when the disks cannot be listed, the answer is no.
  const SpaceCase cases[] = {
      {"deletion", SPACE_TASK_DELETE, SPACE_DEVICE_JVX, {kRaid5}, {}, 1, kUntouched},
      {"a crashed space is not even deleted here",
       SPACE_TASK_DELETE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.crashed = true},
       0,
       kUntouched},
      {"a space without arrays", SPACE_TASK_DELETE, SPACE_DEVICE_JVX, {}, {}, 0, kUntouched},
      {"a transient task", SPACE_TASK_TRANSIENT, SPACE_DEVICE_JVX, {kRaid5}, {}, 0, kUntouched},
      {"the free-space tree is no task of a space",
       SPACE_TASK_FREE_SPACE_TREE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {},
       0,
       kUntouched},

      {"repair of a degraded space takes its failed disks",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_JVX,
       {kRaid5, kDegradedRaid5},
       {.failedDisks = 2},
       1,
       Counted(2, 1),
       SPACE_HEALTH_DEGRADED},
      {"no repair while the space rebuilds",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_JVX,
       {kDegradedRaid5},
       {.failedDisks = 1},
       0,
       kUntouched,
       SPACE_HEALTH_DEGRADED,
       SPACE_ACTIVITY_BACKGROUND},
      {"a degraded space whose failed disks cannot be counted still takes one",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_JVX,
       {kDegradedRaid5},
       {.failedDisks = 0},
       1,
       Counted(1, 1),
       SPACE_HEALTH_DEGRADED},
      {"a fake-normal space with one failing disk still takes a disk",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.fakeNormal = true, .failingDisks = 1},
       1,
       Counted(1, 1)},
      {"a fake-normal space with three failing disks",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.fakeNormal = true, .failingDisks = 3},
       1,
       Counted(2, 1)},
      {"a healthy space needs no repair", SPACE_TASK_REPAIR, SPACE_DEVICE_JVX, {kRaid5}, {}, 0, kUntouched},

      {"replacement when every array is normal",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5, kMirror},
       {},
       1,
       kUntouched},
      {"no replacement with a degraded array",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5, kDegradedRaid5},
       {},
       0,
       kUntouched},
      {"no replacement on a one-disk space",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.memberDisks = 1},
       0,
       kUntouched},
      {"no replacement when the disks cannot be listed",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.memberDisks = -1},
       0,
       kUntouched},
      {"no replacement on a fake-normal space",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.fakeNormal = true},
       0,
       kUntouched},
      {"no replacement while the space builds",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_BACKGROUND},

      {"expansion of a healthy space",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {},
       1,
       Counted(kAny, 1)},
      {"no expansion of a space whose group is not normal",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {},
       0,
       kUntouched,
       SPACE_HEALTH_VG_NOT_NORMAL},
      {"no expansion of a fake-normal space",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.fakeNormal = true},
       0,
       kUntouched},

      {"scrubbing over a RAID5", SPACE_TASK_DATA_SCRUBBING, SPACE_DEVICE_JVX, {kMirror, kRaid5}, {}, 1, kUntouched},
      {"nothing to scrub over a mirror", SPACE_TASK_DATA_SCRUBBING, SPACE_DEVICE_JVX, {kMirror}, {}, 0, kUntouched},

      {"a one-disk volume becomes a pool with two more disks",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_JVX,
       {kMirror},
       {.memberDisks = 1},
       1,
       Counted(kAny, 2)},
      {"a two-disk volume becomes a pool with one more",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_JVX,
       {kMirror},
       {.memberDisks = 2},
       1,
       Counted(kAny, 1)},
      {"no conversion when the disks cannot be listed",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_JVX,
       {kMirror},
       {.memberDisks = -1},
       0,
       kUntouched},
      {"a pool is no volume to convert",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_JVX,
       {kMirror},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_IDLE,
       SPACE_TYPE_POOL},
      {"a pool's volume is not converted",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_JVX,
       {kMirror},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_IDLE,
       SPACE_TYPE_VOLUME,
       false},

      {"two-disk redundancy",
       SPACE_TASK_JVX_TWO_DISK_REDUNDANCY,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {.migrateMinDisks = 3},
       1,
       Counted(kAny, 3)},
      {"two-disk redundancy once more",
       SPACE_TASK_JVX_TWO_DISK_REDUNDANCY,
       SPACE_DEVICE_JVX,
       {kRaid5},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_IDLE,
       SPACE_TYPE_VOLUME,
       true,
       2},
      {"no growth into unallocated room", SPACE_TASK_EXPAND_UNALLOCATED, SPACE_DEVICE_JVX, {kRaid5}, {}, 0, kUntouched},
  };
  // Each row gets a fresh space and limit, so rows may be added or moved freely.
  for (const SpaceCase& c : cases) Check(c);
}

// The same decision for the other device types. A single RAID group passes the array's limit on
// for most tasks, so even a refusal can carry zeros and the member size. A refusal by a rule of
// the space itself, such as a crash or running background work, comes before the array is asked
// and leaves the marker in place.
TEST(SpaceCapability, RaidGroupsAndOldExpansionUnits) {
  // Three working members and a hot spare, so the request for another spare has to be refused by
  // the array.
  const ArraySpec kNormalRaid5WithSpare{
      .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}, {"/dev/sdd3", kSpare}}};
  // For an old unit the needs of the arrays add up: one faulty member in the RAID5 and two in the
  // RAID6 give 3. Repair of such a unit also needs the degraded bit to stand alone; with a second
  // health bit it is refused. Growth into unallocated room expects no bound on either count for an
  // old unit, but the array's own zeros for several groups, where it is allowed even though the
  // volume group is not normal.
  const SpaceCase cases[] = {
      {"a RAID group is not deleted through this check",
       SPACE_TASK_DELETE,
       SPACE_DEVICE_RAID_GROUP,
       {kRaid5},
       {},
       0,
       {0, 0, kMemberBytes}},
      {"nor is an old expansion unit", SPACE_TASK_DELETE, SPACE_DEVICE_EUNIT_OLD_2, {kRaid5}, {}, 0, kUntouched},
      {"nor are several groups", SPACE_TASK_DELETE, SPACE_DEVICE_RAID_GROUPS, {kRaid5}, {}, 0, kUntouched},

      {"repair of a degraded group",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_RAID_GROUP,
       {kDegradedRaid5},
       {.failedDisks = 1},
       1,
       Counted(1, 1),
       SPACE_HEALTH_DEGRADED},
      {"a degraded group whose failed disks cannot be counted still takes one",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_RAID_GROUP,
       {kDegradedRaid5},
       {.failedDisks = 0},
       1,
       Counted(1, 1),
       SPACE_HEALTH_DEGRADED},
      {"repair only when degraded alone",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_EUNIT_OLD,
       {kDegradedRaid5},
       {.failedDisks = 1},
       0,
       kUntouched,
       SPACE_HEALTH_DEGRADED | SPACE_HEALTH_VG_NOT_NORMAL},
      {"a crashed group",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_RAID_GROUP,
       {kRaid5},
       {.crashed = true},
       0,
       kUntouched},
      {"expansion hands the array's answer through",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_RAID_GROUP,
       {kRaid5},
       {},
       1,
       {kAny, 1, kMemberBytes}},
      {"a spare for a RAID5 that has none",
       SPACE_TASK_TO_RAID5_SPARE,
       SPACE_DEVICE_RAID_GROUP,
       {kRaid5},
       {},
       1,
       {1, 1, kMemberBytes}},
      {"a RAID5 with a spare takes none",
       SPACE_TASK_TO_RAID5_SPARE,
       SPACE_DEVICE_RAID_GROUP,
       {kNormalRaid5WithSpare},
       {},
       0,
       {0, 0, kMemberBytes}},
      {"no replacement while building",
       SPACE_TASK_DISK_REPLACE,
       SPACE_DEVICE_RAID_GROUP,
       {kRaid5},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_BACKGROUND},

      {"an old unit grows by disks",
       SPACE_TASK_EXPAND_WITH_DISKS,
       SPACE_DEVICE_EUNIT_OLD_2,
       {kMirror, kRaid5},
       {},
       1,
       Counted(kAny, 1)},
      {"an old unit grows into its disks",
       SPACE_TASK_EXPAND_UNALLOCATED,
       SPACE_DEVICE_EUNIT_OLD_2,
       {kRaid5},
       {},
       1,
       Counted(kAny, kAny)},
      {"an old unit is repaired with the sum of its arrays' needs",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_EUNIT_OLD_2,
       {kDegradedRaid5,
        {.path = "/dev/md4",
         .level = RAID_LEVEL_RAID6,
         .status = RAID_STATUS_DEGRADED,
         .members = {{"/dev/sda7"}, {"/dev/sdb7"}, {"/dev/sdc7", kFaulty}, {"/dev/sdd7", kFaulty}}}},
       {},
       1,
       Counted(3, 1),
       SPACE_HEALTH_DEGRADED},
      {"an old unit is not scrubbed here",
       SPACE_TASK_DATA_SCRUBBING,
       SPACE_DEVICE_EUNIT_OLD_2,
       {kRaid5},
       {},
       0,
       kUntouched},

      {"several groups are repaired",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_RAID_GROUPS,
       {kRaid5, kDegradedRaid5},
       {.failedDisks = 1},
       1,
       Counted(1, 1),
       SPACE_HEALTH_DEGRADED},
      {"several groups without a counted failed disk",
       SPACE_TASK_REPAIR,
       SPACE_DEVICE_RAID_GROUPS,
       {kDegradedRaid5},
       {},
       1,
       Counted(1, 1),
       SPACE_HEALTH_DEGRADED},
      {"several groups are scrubbed",
       SPACE_TASK_DATA_SCRUBBING,
       SPACE_DEVICE_RAID_GROUPS,
       {kMirror, kRaid5},
       {},
       1,
       {0, 0, kMemberBytes}},
      {"but not while they build",
       SPACE_TASK_DATA_SCRUBBING,
       SPACE_DEVICE_RAID_GROUPS,
       {kRaid5},
       {},
       0,
       kUntouched,
       0,
       SPACE_ACTIVITY_BACKGROUND},
      {"growth into unallocated room asks only the arrays",
       SPACE_TASK_EXPAND_UNALLOCATED,
       SPACE_DEVICE_RAID_GROUPS,
       {kRaid5},
       {},
       1,
       {0, 0, kMemberBytes},
       SPACE_HEALTH_VG_NOT_NORMAL},
      {"several groups are not converted",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       SPACE_DEVICE_RAID_GROUPS,
       {kRaid5},
       {},
       0,
       kUntouched},

      {"a single disk", SPACE_TASK_EXPAND_WITH_DISKS, SPACE_DEVICE_SINGLE, {kRaid5}, {}, 0, kUntouched},
      {"no device type", SPACE_TASK_DELETE, 0, {kRaid5}, {}, 0, kUntouched},
      {"a device type beyond the known ones", SPACE_TASK_EXPAND_WITH_DISKS, 7, {kRaid5}, {}, 0, kUntouched},
  };
  // The device types differ in their rules but not in how they are asked, so the rows run through
  // the same helper as the JVX table.
  for (const SpaceCase& c : cases) Check(c);
}

// The number of member disks is needed only to work out the smallest count. A caller that passes
// no limit therefore gets its answer without the disks being listed.
TEST(SpaceCapability, ConversionWithoutALimitListsNoDisks) {
  auto space = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {kMirror});
  int calls = 0;
  // A list that fails would turn the answer into 0, as the JVX table shows. The answer of 1 below
  // is thus proof in itself that the failure was never met.
  const Facts facts{.memberDisks = -1, .memberDiskCalls = &calls};
  EXPECT_EQ(space::CanDo(SPACE_TASK_CONVERT_JVX_TO_POOL, *space, facts.Bind(), nullptr), 1);
  // The counter confirms that the callback was not asked at all.
  EXPECT_EQ(calls, 0);
}

// The library's own facts: the crashed state of the record, the fake-normal answer, the failed disks counted from the
// members and the member disks listed from them.
TEST(SpaceCapability, TheSystemsFactsReachTheDecision) {
  // Here the number of disks really comes from the member paths, so the arrays must have the right
  // members, unlike in the tables above.
  const ArraySpec twoDisks{.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}, {"/dev/sdb5"}}};
  const ArraySpec oneDisk{.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}}};
  // One member is present for three slots, so two disks are missing. The repair row expects that
  // number as its largest count.
  const ArraySpec twoMissing{
      .level = RAID_LEVEL_RAID1, .status = RAID_STATUS_DEGRADED, .members = {{"/dev/sda6"}}, .raidDisks = 3};
  struct Case {
    const char* what;
    SpaceTaskType task;
    std::vector<ArraySpec> arrays;
    int32_t health;
    // Goes into the variable behind the fake check, so {} means not fake-normal and 3 means
    // fake-normal with three failing disks.
    std::optional<int> fakeNormal;  // the failing disks of a fake-normal space
    int answer;
    SpaceDiskLimit limit;
  };
  // These rows repeat decisions from the JVX table, but each depends on a fact that the library
  // has to find by itself. Three failing disks are again cut to 2, and two missing members give 2.
  const Case cases[] = {
      {"replacement on two disks", SPACE_TASK_DISK_REPLACE, {twoDisks}, 0, {}, 1, kUntouched},
      {"no replacement on one disk", SPACE_TASK_DISK_REPLACE, {oneDisk}, 0, {}, 0, kUntouched},
      {"a one-disk volume becomes a pool with two more",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       {oneDisk},
       0,
       {},
       1,
       Counted(kAny, 2)},
      {"a two-disk volume becomes a pool with one more",
       SPACE_TASK_CONVERT_JVX_TO_POOL,
       {twoDisks},
       0,
       {},
       1,
       Counted(kAny, 1)},
      {"a crashed space is not deleted here", SPACE_TASK_DELETE, {twoDisks}, SPACE_HEALTH_CRASHED, {}, 0, kUntouched},
      {"repair takes the missing members",
       SPACE_TASK_REPAIR,
       {twoDisks, twoMissing},
       SPACE_HEALTH_DEGRADED,
       {},
       1,
       Counted(2, 1)},
      {"a fake-normal space is repaired", SPACE_TASK_REPAIR, {twoDisks}, 0, 3, 1, Counted(2, 1)},
      {"a fake-normal space is not expanded", SPACE_TASK_EXPAND_WITH_DISKS, {twoDisks}, 0, 3, 0, kUntouched},
  };
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, c.arrays);
    space->status.health = c.health;
    // Has to be set before the call below, which reaches the fake check. Setting it in every turn
    // also clears the value of the row before.
    gFakeNormalFailing = c.fakeNormal;
    SpaceDiskLimit limit = kUntouched;
    EXPECT_EQ(ORVASpaceCanDo(c.task, space.get(), &limit), c.answer) << c.what;
    EXPECT_EQ(Show(limit), Show(c.limit)) << c.what;
  }
  // The variable outlives this test, so a value left in it would make spaces in later tests
  // fake-normal. The loop uses checks that do not end the test, so this line is reached even after
  // a failed row.
  gFakeNormalFailing.reset();
}

// An error is -1 and not 0, so a caller can tell a missing space from a task that is not allowed.
// The limit stays as it was.
TEST(SpaceCapability, ANullSpaceIsAnError) {
  SpaceDiskLimit limit = kUntouched;
  EXPECT_EQ(ORVASpaceCanDo(SPACE_TASK_DELETE, nullptr, &limit), -1);
  EXPECT_EQ(Show(limit), Show(kUntouched));
}

}  // namespace
}  // namespace orva::test
