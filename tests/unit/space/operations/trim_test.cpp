// TRIM of volumes: the table of scheduled TRIM, its removal with the scheduler task, and the TRIM support of spaces
// from the disks' queue attributes in a throw-away /sys/block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/scheduler.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_trim.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// Ids in the order in which the scheduler stub received them. Failed attempts are included,
// because the stub records the id before it chooses its answer.
std::vector<long> gRemovedTasks;
// Makes the stub answer -1 with a write error; the attempt still lands in gRemovedTasks.
bool gRemovalFails = false;
std::function<void()> gAfterRemoval;  // what happens once a task is gone
// Holds full device paths such as "/dev/sdb", not bare disk names, since the stub compares the
// whole string that the library passes.
std::set<std::string> gTrimOff;
std::set<std::string> gZeroesOff;

}  // namespace
}  // namespace orva::test

// The platform's scheduler and its switches per disk.
int ORVASchedTaskRemove(long taskId) {
  // Recording comes first and the hook second, so a hook that spoils the table runs after the id
  // is noted and before the library sees the answer.
  orva::test::gRemovedTasks.push_back(taskId);
  if (orva::test::gAfterRemoval) orva::test::gAfterRemoval();
  if (!orva::test::gRemovalFails) return 0;
  OLIBCErrSetEx(OLIBC_ERR_WRITE, __FILE__, __LINE__);
  return -1;
}
// The lookup builds a std::string from the pointer, so disk must not be null here or in the stub
// below.
int ORVADiskIsTrimOff(const char* disk) { return orva::test::gTrimOff.contains(disk) ? 1 : 0; }
int ORVADiskIsDZATOff(const char* disk) { return orva::test::gZeroesOff.contains(disk) ? 1 : 0; }

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Resets the stubs and the file system before a test. There is no TearDown, so what a test leaves
// in the table's place or under /sys/block stays until the next SetUp. Tests that loop over cases
// also call SetUp themselves.
class Trim : public ::testing::Test {
 protected:
  void SetUp() override {
    gRemovedTasks.clear();
    gRemovalFails = false;
    gAfterRemoval = nullptr;
    gTrimOff.clear();
    gZeroesOff.clear();
    // remove_all copes with all three states a test can leave: a table file, a directory put in
    // its place, or nothing.
    fs::remove_all(SPACE_TRIM_TABLE);
    // The iterator throws if /sys/block does not exist, so the environment has to provide that
    // directory, even if empty.
    for (const auto& entry : fs::directory_iterator("/sys/block")) fs::remove_all(entry.path());
  }

  // Everything one query gives back, compared as a whole: return value, enabled flag and task id.
  struct Enabled {
    int result;
    int enabled;
    long id;
    bool operator==(const Enabled&) const = default;
  };
  static Enabled Get(const char* volume) {
    // The sevens mark outputs that were not written: the answers expected below are 0 or 1 for the
    // flag and 17, 4 or -1 for the id, so {-1, 7, 7} means that the call failed and left both
    // alone.
    Enabled got{0, 7, 7};
    got.result = ORVASpaceTrimEnableGet(volume, &got.enabled, &got.id);
    return got;
  }

  // A disk's queue attributes; an empty value leaves the attribute out.
  static void Disk(const std::string& name, const std::string& maxBytes, const std::string& zeroes) {
    const std::string queue = "/sys/block/" + name + "/queue";
    fs::create_directories(queue);
    if (!maxBytes.empty()) {
      // A failed ASSERT here returns from Disk alone; the calling test goes on, though it is
      // marked as failed.
      ASSERT_TRUE(ReplaceFile(queue + "/discard_max_bytes", maxBytes + "\n"));
    }
    if (!zeroes.empty()) {
      ASSERT_TRUE(ReplaceFile(queue + "/discard_zeroes_data", zeroes + "\n"));
    }
  }

  // Asks about a volume on one array of the given level and members. The pair holds the return
  // value and the answer; an answer of -7 would mean that the call wrote nothing.
  static std::pair<int, int> Support(uint32_t level, const std::vector<Member>& members) {
    Owned<SpaceInfo> space =
        MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{.level = level, .members = members}});
    int answer = -7;
    const int result = ORVASpaceTrimSupport(space.get(), &answer);
    return {result, answer};
  }
};

TEST_F(Trim, TableKeepsTheTaskOfEachVolume) {
  // No table exists yet, which counts as "not enabled" and not as an error: result 0, flag 0, id
  // -1.
  EXPECT_EQ(Get("/volume2"), (Enabled{0, 0, -1}));
  ASSERT_EQ(ORVASpaceTrimEnableSet("/volume2", 1, 17), 0);
  ASSERT_EQ(ORVASpaceTrimEnableSet("/volume3", 1, 4), 0);
  EXPECT_EQ(Get("/volume2"), (Enabled{0, 1, 17}));
  EXPECT_EQ(Get("/volume1"), (Enabled{0, 0, -1}));
  // Disabling drops the id as well: /volume2 goes from {0, 1, 17} back to {0, 0, -1}, while the
  // entry of /volume3 has to survive the rewrite.
  ASSERT_EQ(ORVASpaceTrimEnableSet("/volume2", 0, 0), 0);
  EXPECT_EQ(Get("/volume2"), (Enabled{0, 0, -1}));
  EXPECT_EQ(Get("/volume3"), (Enabled{0, 1, 4}));
  // Disabling a volume that has no entry succeeds.
  EXPECT_EQ(ORVASpaceTrimEnableSet("/volume9", 0, 0), 0);

  EXPECT_EQ(ORVASpaceTrimEnableSet(nullptr, 1, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(Get(nullptr).result, -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // A table that cannot be read leaves the answers alone.
  fs::remove(SPACE_TRIM_TABLE);
  // A directory under the table's name cannot be read as a file, not even by root, whom permission
  // bits would not stop.
  fs::create_directory(SPACE_TRIM_TABLE);
  EXPECT_EQ(Get("/volume3"), (Enabled{-1, 7, 7}));
}

TEST_F(Trim, DisablingRemovesTheTaskBeforeTheEntry) {
  // With no entry there is no task to remove, so the call succeeds without reaching the scheduler.
  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable("/volume2"), 0);
  EXPECT_TRUE(gRemovedTasks.empty());

  ASSERT_EQ(ORVASpaceTrimEnableSet("/volume2", 1, 17), 0);
  gRemovalFails = true;
  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable("/volume2"), -1);
  // The entry stays, so that the next disable tries the task again.
  EXPECT_EQ(Get("/volume2"), (Enabled{0, 1, 17}));

  gRemovalFails = false;
  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable("/volume2"), 0);
  // Task 17 appears twice: once for the refused attempt and once for the retry, which could find
  // the id because the entry was kept.
  EXPECT_EQ(gRemovedTasks, (std::vector<long>{17, 17}));
  EXPECT_EQ(Get("/volume2"), (Enabled{0, 0, -1}));

  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable(nullptr), -1);
  fs::remove(SPACE_TRIM_TABLE);
  // Now the query itself fails, and the disable must report that rather than take the volume for
  // one without a task.
  fs::create_directory(SPACE_TRIM_TABLE);
  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable("/volume2"), -1);
  EXPECT_FALSE(LinesWith("Failed to get /volume2 trim enable status. orvaerr=0x").empty());
}

TEST_F(Trim, DisablingFailsWhenTheEntryCannotGoAfterItsTask) {
  ASSERT_EQ(ORVASpaceTrimEnableSet("/volume2", 1, 17), 0);
  // The table turns unwritable between the task's removal and the entry's.
  gAfterRemoval = [] {
    // Runs inside the scheduler stub, after the entry was read and before it is dropped, so the
    // read succeeds and the write fails.
    fs::remove(SPACE_TRIM_TABLE);
    fs::create_directory(SPACE_TRIM_TABLE);
  };
  EXPECT_EQ(ORVASpaceTrimAndScheduleDisable("/volume2"), -1);
  // The task is gone although the call fails; a single removal was made.
  EXPECT_EQ(gRemovedTasks, (std::vector<long>{17}));
  EXPECT_NE(OLIBCErrGet(), 0);
  // The code is formatted from the error slot, so the logged code and the one left for the caller
  // must agree.
  EXPECT_EQ(LinesWith(Format("Failed to set /volume2 trim enable status. orvaerr=0x%04X", OLIBCErrGet())).size(), 1u);
}

TEST_F(Trim, SupportOfDisksAndArrays) {
  // The cases vary sdb alone. Both sda and sdc stay fully capable, so one weaker disk in the
  // middle has to decide the answer for the array.
  const std::vector<Member> members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}};
  struct Case {
    const char* what;
    std::string sdbMax;
    std::string sdbZeroes;
    uint32_t level;
    int answer;
  } const cases[] = {
      {"trimmed blocks read back as zeroes under parity", "2147450880", "1", RAID_LEVEL_RAID5, SPACE_TRIM_SUPPORTED},
      {"blocks that may not read back as zeroes under parity", "2147450880", "0", RAID_LEVEL_RAID5,
       SPACE_TRIM_NO_ZEROES},
      {"under RAID6", "2147450880", "0", RAID_LEVEL_RAID6, SPACE_TRIM_NO_ZEROES},
      {"a mirror does not care", "2147450880", "0", RAID_LEVEL_RAID1, SPACE_TRIM_SUPPORTED},
      {"a disk without discard", "0", "0", RAID_LEVEL_RAID1, SPACE_TRIM_UNSUPPORTED},
      {"a disk without discard under parity", "0", "1", RAID_LEVEL_RAID5, SPACE_TRIM_UNSUPPORTED},
      {"a disk without the attributes", "", "", RAID_LEVEL_RAID1, SPACE_TRIM_UNSUPPORTED},
      {"a disk without the zeroes attribute", "4096", "", RAID_LEVEL_RAID1, SPACE_TRIM_UNSUPPORTED},
      {"RAID0 whatever its disks", "2147450880", "1", RAID_LEVEL_RAID0, SPACE_TRIM_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    // Clears the previous case's attributes. Disk does not delete a file for an empty value, so
    // without this the case with "" and "" would still find the "0" and "1" written for sdb just
    // before it.
    SetUp();
    Disk("sda", "2147450880", "1");
    Disk("sdb", c.sdbMax, c.sdbZeroes);
    Disk("sdc", "2147450880", "1");
    EXPECT_EQ(Support(c.level, members), std::make_pair(0, c.answer)) << c.what;
  }

  SetUp();
  for (const char* disk : {"sda", "sdb", "sdc"}) Disk(disk, "2147450880", "1");
  // The switch outranks the attribute: sdc still reports 1 for zeroes, yet the array counts as one
  // without them.
  gZeroesOff = {"/dev/sdc"};
  EXPECT_EQ(Support(RAID_LEVEL_RAID5, members), std::make_pair(0, int{SPACE_TRIM_NO_ZEROES}));
  // gZeroesOff still names sdc. A disk without TRIM weighs more than one without zeroes, so the
  // answer moves from SPACE_TRIM_NO_ZEROES to SPACE_TRIM_UNSUPPORTED.
  gTrimOff = {"/dev/sdb"};
  EXPECT_EQ(Support(RAID_LEVEL_RAID5, members), std::make_pair(0, int{SPACE_TRIM_UNSUPPORTED}));
}

TEST_F(Trim, SupportOfSpacesWithoutDisksAndUnreadableAttributes) {
  // A space without arrays is not an error: the call returns 0 and the answer says undecided.
  const Owned<SpaceInfo> bare = MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {});
  int answer = -7;
  EXPECT_EQ(ORVASpaceTrimSupport(bare.get(), &answer), 0);
  EXPECT_EQ(answer, SPACE_TRIM_UNDECIDED);
  EXPECT_EQ(ORVASpaceTrimSupport(nullptr, &answer), -1);
  EXPECT_EQ(ORVASpaceTrimSupport(bare.get(), nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // Arrays after a mirror still decide: the first parity array counts.
  Owned<SpaceInfo> hybrid =
      MakeSpace("/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                {{.path = "/dev/md2", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}, {"/dev/sdb5"}}},
                 {.path = "/dev/md3", .members = {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdc6"}}}});
  Disk("sda", "4096", "1");
  Disk("sdb", "4096", "1");
  // Of the two arrays, sdc belongs to /dev/md3 alone. Its "0" can therefore shape the answer only
  // if the search goes on past the mirror /dev/md2.
  Disk("sdc", "4096", "0");
  EXPECT_EQ(ORVASpaceTrimSupport(hybrid.get(), &answer), 0);
  EXPECT_EQ(answer, SPACE_TRIM_NO_ZEROES);

  // An attribute that cannot be opened or read is an error, not "unsupported"; but a disk that lacks either
  // attribute is unsupported, whatever keeps the other from being opened.
  const std::string queue = "/sys/block/sdc/queue/";
  struct Case {
    const char* what;
    // Damages sdc's attributes after they were written in full for the case.
    std::function<void()> spoil;
    int result;
    int answer;
    int error;
  } const cases[] = {
      {"an unreadable zeroes attribute",
       [&] {
         fs::remove(queue + "discard_zeroes_data");
         // Opening a directory for reading works but reading from it fails, which gives the read
         // error and not the open error.
         fs::create_directory(queue + "discard_zeroes_data");
       },
       -1, SPACE_TRIM_UNDECIDED, OLIBC_ERR_READ},
      {"a byte count that cannot be opened",
       [&] {
         fs::remove(queue + "discard_max_bytes");
         // The link points to itself, so the name exists but opening it fails with a link loop.
         // That tells "cannot be opened" from "missing".
         fs::create_symlink("discard_max_bytes", queue + "discard_max_bytes");
       },
       -1, SPACE_TRIM_UNDECIDED, OLIBC_ERR_OPEN},
      {"a byte count that cannot be opened beside a missing zeroes attribute",
       [&] {
         fs::remove(queue + "discard_max_bytes");
         fs::create_symlink("discard_max_bytes", queue + "discard_max_bytes");
         fs::remove(queue + "discard_zeroes_data");
       },
       0, SPACE_TRIM_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    // Drops the directories and links of the previous case, so that Disk can write plain files
    // again.
    fs::remove_all("/sys/block/sdc");
    Disk("sdc", "4096", "0");
    c.spoil();
    // Clears the slot, because the last case expects 0 there: "unsupported" must not leave an
    // error behind.
    OLIBCErrSetEx(0, nullptr, 0);
    answer = -7;
    EXPECT_EQ(ORVASpaceTrimSupport(hybrid.get(), &answer), c.result) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace orva::test
