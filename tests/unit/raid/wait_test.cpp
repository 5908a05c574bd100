// When the waits end, polling an md attribute, the repair progress files, the raid hooks and the system arrays.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/raid_wait.h>

#include "base/file.h"
#include "base/owned.h"
#include "raid/wait_rules.h"

namespace {

using orva::raid::Next;

// Fields not passed in stay zero from the value-initialisation, so a reading differs from another
// only in these five values.
RAIDInfo Reading(uint32_t status, uint32_t rebuildState, int raidDisks, int activeDisks, int spareDisks) {
  RAIDInfo info{};
  info.status = status;
  info.rebuild.state = rebuildState;
  info.raidDisks = raidDisks;
  info.activeDisks = activeDisks;
  info.spareDisks = spareDisks;
  return info;
}

// The steps a wait takes over a sequence of readings, the last one the step that ends it (or the last reading's).
std::vector<Next> Steps(const std::vector<const RAIDInfo*>& readings) {
  // One set of counters serves the whole sequence. Fresh counters for each reading would make the
  // limits on failed reads and on looks at an idle spare impossible to reach.
  orva::raid::WaitCounters counters;
  std::vector<Next> steps;
  for (const RAIDInfo* reading : readings) {
    // A null reading stands for a failed read and goes to Judge like the others.
    steps.push_back(orva::raid::Judge(counters, reading));
    // Stopping at the first step other than kWait makes the size of the result the number of
    // readings used up, which the tests below count on.
    if (steps.back() != Next::kWait) break;
  }
  return steps;
}

TEST(RaidWaitRules, AnIdleArrayEndsAtOnceAndARunningSyncIsWaitedFor) {
  const RAIDInfo idle = Reading(RAID_STATUS_NORMAL, RAID_REBUILD_IDLE, 3, 3, 0);
  // Started and running both count as a sync in progress. Each gives kWait, and the idle reading
  // that follows them gives kEnd.
  const RAIDInfo started = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_STARTED, 3, 2, 1);
  const RAIDInfo running = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_RUNNING, 3, 2, 1);
  EXPECT_EQ(Steps({&idle}), (std::vector<Next>{Next::kEnd}));
  EXPECT_EQ(Steps({&started, &running, &running, &idle}),
            (std::vector<Next>{Next::kWait, Next::kWait, Next::kWait, Next::kEnd}));
  // Degraded without a spare: nothing will start, the wait ends (4 - 0 is not 3).
  const RAIDInfo noSpare = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_IDLE, 4, 3, 0);
  EXPECT_EQ(Steps({&noSpare}), (std::vector<Next>{Next::kEnd}));
}

TEST(RaidWaitRules, ASpareThatNeverStartsIsLookedAtSevenTimes) {
  // Here the spare matches the gap: 4 raid disks less 1 spare is the 3 active ones. A rebuild is
  // therefore expected although the state is still idle, and the wait gives it some time to start.
  const RAIDInfo waiting = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_IDLE, 4, 3, 1);
  // Ten readings are more than the wait will use, so a size of 7 comes from the rule and not from
  // the end of the list.
  const std::vector<const RAIDInfo*> readings(10, &waiting);
  const auto steps = Steps(readings);
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), Next::kWait), 6);
  EXPECT_EQ(steps.back(), Next::kEnd);
}

TEST(RaidWaitRules, FiveFailedReadsInAllAreToleratedTheSixthFails) {
  const RAIDInfo running = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_RUNNING, 3, 2, 1);
  // Reads that succeed in between do not reset the count.
  const auto steps = Steps({nullptr, &running, nullptr, nullptr, &running, nullptr, nullptr, &running, nullptr});
  // The null readings stand at places 1, 3, 4, 6, 7 and 9. The sixth failure is thus the ninth
  // reading, and the size of 9 shows that nothing ended the wait earlier.
  EXPECT_EQ(steps.back(), Next::kFail);
  EXPECT_EQ(steps.size(), 9u);
  // With exactly five failures the sequence must reach the running reading. Had the fifth already
  // failed the wait, Steps would have stopped there with kFail as its last step.
  const auto five = Steps({nullptr, nullptr, nullptr, nullptr, nullptr, &running});
  EXPECT_EQ(five.back(), Next::kWait);
}

TEST(RaidWaitRules, TheMaskDecidesTheEnd) {
  const RAIDInfo crashed = Reading(RAID_STATUS_CRASHED, RAID_REBUILD_IDLE, 3, 1, 0);
  const RAIDInfo degraded = Reading(RAID_STATUS_DEGRADED, RAID_REBUILD_IDLE, 3, 2, 0);
  // A mask of 0 accepts even a crashed array: it sets no condition, rather than accepting nothing.
  // The -1 below has every bit set and so matches any status bit.
  EXPECT_TRUE(orva::raid::StatusAccepted(crashed, 0));
  EXPECT_FALSE(orva::raid::StatusAccepted(crashed, RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED));
  EXPECT_TRUE(orva::raid::StatusAccepted(degraded, RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED));
  EXPECT_TRUE(orva::raid::StatusAccepted(crashed, -1));
}

TEST(RaidWait, BadArgumentsEndAtOnce) {
  EXPECT_EQ(RAIDRebuildingWait(nullptr, 3), -1);
  EXPECT_EQ(RAIDWaitRebuildingStart(nullptr), -1);
  EXPECT_EQ(RAIDRepairWait(nullptr, 0, 3), -1);
  EXPECT_EQ(RAIDRebuildingMultiWait(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(RAIDRepairMultiWait(nullptr, nullptr), -1);
  OLIBCSzList empty{};
  // An empty list is a finished wait and answers 0, unlike a null list, which is a bad parameter.
  EXPECT_EQ(RAIDRebuildingMultiWait(&empty), 0);
  // The second list is found missing only after the first was waited for.
  EXPECT_EQ(RAIDRepairMultiWait(&empty, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(RAIDRepairMultiWait(&empty, &empty), 0);
}

TEST(RaidPoll, OpensReadsTrimmedWaitsAndCloses) {
  // Everything below /sys/block is deleted first, so the test has to run where that path is an
  // ordinary writable directory and not the kernel's own sysfs.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) std::filesystem::remove_all(entry);
  std::filesystem::create_directories("/sys/block/md5/md");
  // The blanks and the newline around the word are there to be trimmed. The reads below must count
  // the 7 letters of "recover" alone.
  ASSERT_TRUE(orva::ReplaceFile("/sys/block/md5/md/sync_action", "  recover \n"));

  // The sevens are marks: after the failed open they must still be there, and after the successful
  // one events must have become 0.
  pollfd record{-1, 7, 7};
  // The attribute "degraded" was not created. A missing attribute answers 1, apart from the -1
  // that a null device gets at the end of the test.
  EXPECT_EQ(RAIDSysfsPollOpen("/dev/md5", "degraded", &record), 1);
  EXPECT_EQ(record.fd, -1);
  EXPECT_EQ(record.events, 7);
  ASSERT_EQ(RAIDSysfsPollOpen("/dev/md5", "sync_action", &record), 0);
  EXPECT_GE(record.fd, 0);
  EXPECT_EQ(record.events, 0);

  char value[512] = "";
  EXPECT_EQ(RAIDSysfsPollReadAttr(&record, value, sizeof value), 7);
  EXPECT_STREQ(value, "recover");
  EXPECT_EQ(RAIDSysfsPollReadAttr(&record, value, sizeof value), 7);  // from the start again
  char small[64] = "";
  // "recover" would fit into 64 bytes, yet the answer is 0. The refusal goes by the size of the
  // buffer and not by the length of the text, so callers need a larger one, such as the 512 bytes
  // above.
  EXPECT_EQ(RAIDSysfsPollReadAttr(&record, small, sizeof small), 0);
  // A plain file never signals a change, so the time-out passes.
  EXPECT_EQ(RAIDSysfsPollDataAvail(&record, 10), 1);
  // The wait sets the events itself, so a caller need not prepare them after the open. POLLPRI
  // with POLLERR is how sysfs reports a changed attribute.
  EXPECT_EQ(record.events, POLLPRI | POLLERR);

  // Closing puts fd back to -1, which marks the record as closed. A second close and a close of
  // null must simply return, and later calls on the record answer -1 for the wait and 0 for the
  // read.
  RAIDSysfsPollClose(&record);
  EXPECT_EQ(record.fd, -1);
  RAIDSysfsPollClose(&record);
  RAIDSysfsPollClose(nullptr);
  EXPECT_EQ(RAIDSysfsPollDataAvail(&record, 10), -1);
  EXPECT_EQ(RAIDSysfsPollReadAttr(&record, value, sizeof value), 0);
  EXPECT_EQ(RAIDSysfsPollOpen(nullptr, "sync_action", &record), -1);
}

TEST(RaidProgressFile, TheNewestOfTheArrayItself) {
  std::filesystem::create_directories("/etc/raid/progress_repair");
  // The md20 file has the latest date and its name begins with "md2", so matching by bare prefix
  // would give md2 the progress file of another array.
  for (const char* name : {"md2_20230101_000000", "md2_20240101_000000", "md20_20250101_000000"}) {
    ASSERT_TRUE(orva::ReplaceFile(std::string("/etc/raid/progress_repair/") + name, ""));
  }
  char path[128] = "";
  EXPECT_EQ(RAIDProgressFileGet("/dev/md2", path, sizeof path), 1);
  EXPECT_STREQ(path, "/etc/raid/progress_repair/md2_20240101_000000");
  EXPECT_EQ(RAIDProgressFileGet("/dev/md20", path, sizeof path), 1);
  EXPECT_STREQ(path, "/etc/raid/progress_repair/md20_20250101_000000");
  // A short buffer still answers 1 and gets a cut path: 15 characters and the terminator fill the
  // 16 bytes. The return value does not tell a caller that the path is incomplete.
  char cut[16] = "";
  EXPECT_EQ(RAIDProgressFileGet("/dev/md2", cut, sizeof cut), 1);
  EXPECT_STREQ(cut, "/etc/raid/progr");
  EXPECT_EQ(RAIDProgressFileGet("/dev/md3", path, sizeof path), 0);
  std::filesystem::remove_all("/etc/raid");
  // A missing directory gives the same 0 as an array without a file, so neither counts as an
  // error.
  EXPECT_EQ(RAIDProgressFileGet("/dev/md2", path, sizeof path), 0);
}

TEST(RaidHooks, OpenOnTheirEventsAndRefuseAClosedHandle) {
  EXPECT_EQ(RAIDPluginAddInit(nullptr), -1);
  // Starting from 0 lets the check below prove that the init stored a handle, since 0 is the value
  // the calls at the end refuse.
  OLIBPluginHandle handle = 0;
  ASSERT_EQ(RAIDPluginStopInit(&handle), 0);
  EXPECT_NE(handle, 0u);
  // No array runs: its arguments cannot be set.
  EXPECT_EQ(RAIDPluginSetRaidInfoArgs(handle, "/dev/md3"), -1);
  EXPECT_EQ(RAIDPluginSetRaidInfoArgs(handle, nullptr), -1);
  // The arguments that could not be set do not spoil the handle; the hook still runs with it.
  EXPECT_EQ(RAIDPluginAction(OLIBPLUGIN_ACTION_POST, handle, 0, 0), 0);
  OLIBPluginExit(handle);
  EXPECT_EQ(RAIDPluginSetRaidInfoArgs(0, "/dev/md3"), -1);
  EXPECT_EQ(RAIDPluginSetRaidAddDiskArgs(0, "/dev/md3", "/dev/sda3"), -1);
  EXPECT_EQ(RAIDPluginAction(OLIBPLUGIN_ACTION_POST, 0, 0, 0), -1);
}

using Members = std::vector<std::pair<const char*, uint32_t>>;

// The members are partitions, while most lookups below name whole disks. The states are mixed so
// that a fault, an error and a disk in sync can be told apart in the results.
const Members kRootMembers = {{"/dev/sda1", RAID_DISK_FAULTY},
                              {"/dev/sdb1", RAID_DISK_IN_SYNC},
                              {"/dev/sdc1", RAID_DISK_ERROR},
                              {"/dev/sysd1", RAID_DISK_IN_SYNC}};

// The caller owns the returned array. In the fixture it goes into pair_, to be freed with
// RAIDInfoFree when replaced or with RAIDSystemFree at the end.
RAIDInfo* SystemArray(const char* path, const Members& disks) {
  RAIDInfo* info = RAIDInfoAlloc();
  std::strcpy(info->szPath, path);
  for (const auto& [member, state] : disks) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, member);
    disk->state = state;
    // The head of the list is passed by address because the first push has to change pDisks
    // itself.
    RAIDDiskListPush(&info->pDisks, disk);
  }
  return info;
}

// The pair of system arrays as the tests lay them out, with the model's settings in /etc.defaults/orvainfo.conf.
class RaidSystemDisks : public testing::Test {
 protected:
  void SetUp() override {
    pair_.pRoot = SystemArray("/dev/md0", kRootMembers);
    // An empty settings file wipes what an earlier test wrote. pSwap stays null, so by default the
    // pair has a root array and no swap array.
    Settings("");
  }
  void TearDown() override { RAIDSystemFree(&pair_); }
  static void Settings(const std::string& lines) {
    // A failed ASSERT leaves just this helper, not the test that called it, so the test would go
    // on with the old settings.
    ASSERT_TRUE(orva::ReplaceFile("/etc.defaults/orvainfo.conf", lines));
  }
  struct States {
    int found;
    uint32_t root;
    uint32_t swap;
  };
  States Of(const char* disk) {
    States states{0, 0, 0};
    states.found = RAIDSystemDiskStatusGet(&pair_, disk, &states.root, &states.swap);
    return states;
  }
  RAIDSystem pair_{};
};

TEST_F(RaidSystemDisks, RawAndNormalisedStates) {
  uint32_t root = 0, swap = 0;
  // The raw lookup passes RAID_DISK_ERROR through. The normalised one reports the same disk as
  // RAID_DISK_FAULTY, as the second row of the table below shows.
  EXPECT_EQ(RAIDSystemDiskRawStatusGet(&pair_, "/dev/sdc", &root, &swap), 1);
  EXPECT_EQ(root, static_cast<uint32_t>(RAID_DISK_ERROR));
  EXPECT_EQ(swap, static_cast<uint32_t>(RAID_SYSTEM_DISK_ABSENT));
  // The raw lookup insists on both outputs, whereas RAIDSystemDiskStatusGet accepts null for them.
  EXPECT_EQ(RAIDSystemDiskRawStatusGet(&pair_, "/dev/sdc", &root, nullptr), -1);

  struct Case {
    const char* settings;
    Members root;
    const char* disk;
    States states;
  };
  const Members kWithoutSystemDisk = {{"/dev/sdb1", RAID_DISK_IN_SYNC}};
  // Partition numbers do not matter: /dev/sdb3 finds the member /dev/sdb1. With disk_swap="no" the
  // swap state reads as in sync although there is no swap array, and with no_disk_system="yes" the
  // faulty root state of sda reads as in sync too.
  const Case kCases[] = {
      {"", kRootMembers, "/dev/sda", {1, RAID_DISK_FAULTY, RAID_SYSTEM_DISK_ABSENT}},
      {"", kRootMembers, "/dev/sdc", {1, RAID_DISK_FAULTY, RAID_SYSTEM_DISK_ABSENT}},
      {"", kRootMembers, "/dev/sdb3", {1, RAID_DISK_IN_SYNC, RAID_SYSTEM_DISK_ABSENT}},
      {"disk_swap=\"no\"\n", kRootMembers, "/dev/sda", {1, RAID_DISK_FAULTY, RAID_DISK_IN_SYNC}},
      {"no_disk_system=\"yes\"\n", kRootMembers, "/dev/sda", {1, RAID_DISK_IN_SYNC, RAID_SYSTEM_DISK_ABSENT}},
      {"", kRootMembers, "/dev/sdd", {0, RAID_SYSTEM_DISK_ABSENT, RAID_SYSTEM_DISK_ABSENT}},
      // A system disk that is in neither array must be added back; a data disk need not.
      {"isolated_disk_system=\"yes\"\n",
       kWithoutSystemDisk,
       "/dev/sysd2",
       {0, RAID_DISK_FAULTY, RAID_SYSTEM_DISK_ABSENT}},
      {"isolated_disk_system=\"yes\"\n",
       kWithoutSystemDisk,
       "/dev/sdd",
       {0, RAID_SYSTEM_DISK_ABSENT, RAID_SYSTEM_DISK_ABSENT}},
  };
  for (const auto& c : kCases) {
    // The settings change between rows of one process, so the lookup has to take them from the
    // file as it now stands; values kept from an earlier row would fail the next.
    Settings(c.settings);
    // The previous array is freed before its pointer is overwritten, as TearDown frees just the
    // last one.
    RAIDInfoFree(pair_.pRoot);
    pair_.pRoot = SystemArray("/dev/md0", c.root);
    const States states = Of(c.disk);
    EXPECT_EQ(states.found, c.states.found) << c.settings << c.disk;
    EXPECT_EQ(states.root, c.states.root) << c.settings << c.disk;
    EXPECT_EQ(states.swap, c.states.swap) << c.settings << c.disk;
  }
}

TEST_F(RaidSystemDisks, TheSwapArrayCounts) {
  // sdd is missing from the root array, so being in either array is enough to be found. The
  // rebuilding state comes through normalisation unchanged.
  pair_.pSwap = SystemArray("/dev/md1", {{"/dev/sdd2", RAID_DISK_REBUILDING}});
  const States states = Of("/dev/sdd");
  EXPECT_EQ(states.found, 1);
  EXPECT_EQ(states.root, static_cast<uint32_t>(RAID_SYSTEM_DISK_ABSENT));
  EXPECT_EQ(states.swap, static_cast<uint32_t>(RAID_DISK_REBUILDING));
  EXPECT_EQ(RAIDSystemDiskStatusGet(&pair_, "/dev/sdd", nullptr, nullptr), 1);
}

TEST(RaidSystem, WithoutMd0ThereIsNoPair) {
  RAIDSystem pair{};
  // The test relies on a machine without an md0 array. The failed call must leave both pointers
  // null, so that the pair can still be handed to the calls below.
  EXPECT_EQ(RAIDSystemGet(&pair), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO);
  EXPECT_EQ(pair.pRoot, nullptr);
  EXPECT_EQ(pair.pSwap, nullptr);
  EXPECT_EQ(RAIDSystemGet(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  RAIDSystemFree(nullptr);
  // Without a root array the lookup fails with -1, which differs from the 0 for a disk that is in
  // neither array.
  EXPECT_EQ(RAIDSystemDiskStatusGet(&pair, "/dev/sda", nullptr, nullptr), -1);
  EXPECT_EQ(RAIDSystemRepair(&pair, "/dev/sda"), -1);
  EXPECT_EQ(RAIDSystemAdd(nullptr), -1);
}

}  // namespace
