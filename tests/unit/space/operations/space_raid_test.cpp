// The services on a space's arrays: partitions added against a stand-in member operation, the stripe-cache size in
// the real settings file, the model's split unit, and the repair pass on md sysfs files of the sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/syslog_capture.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// SetUp empties this file before each test, so a model setting that one test writes, such as a
// split unit, does not carry over into the next.
constexpr const char* kModelDefaults = "/etc.defaults/orvainfo.conf";
// Section of the settings file under which a pool's size is kept, keyed by the pool's reuse id,
// such as "reuse_1", and not by its path.
constexpr const char* kSection = "StripeCacheSize";

// What the member operation, the block writer, the registry of reuse ids and the RMW switch do in place of the
// library's; every test starts with nothing.
struct World {
  std::vector<std::string> calls;
  std::set<std::string> failingAdds;
  std::map<std::string, std::string> reuseIds;  // space path to reuse id
  int rmwAnswer = 1;
};
World gWorld;

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;

// The call is logged before the answer is chosen, so a refused partition still shows up in the log
// as the last one tried.
int RAIDAdd(const char* szMdPath, const char* szPartition) {
  gWorld.calls.push_back(orva::Format("add %s %s", szMdPath, szPartition));
  return gWorld.failingAdds.contains(szPartition) ? -1 : 0;
}
// Fails on purpose in every test: a successful add therefore also proves that the caller tolerates
// a block that was not updated.
int ORVASpaceBlockUpdate(const SpaceBlockUpdateInput* pInput) {
  gWorld.calls.push_back("block " + orva::Join(orva::ItemsOf(pInput->pslNewDisks), ' '));
  return -1;
}
// Gives the id twice: the text goes into the buffer and the number after the underscore is
// returned, so "reuse_1" yields 1. A space without an entry in the map gets -1, which tests use
// with /dev/vg9.
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  const auto found = gWorld.reuseIds.find(pSpace->szPath);
  if (found == gWorld.reuseIds.end()) return -1;
  if (orva::CopyOut(szBuffer, cbBuffer, found->second) < 0) return -1;
  return static_cast<int>(orva::ParseInt(found->second.substr(found->second.find('_') + 1)).value_or(0));
}
int RAIDEnableRMW(const char* szMdPath, int blOn) {
  gWorld.calls.push_back(orva::Format("rmw %s %d", szMdPath, blOn));
  return gWorld.rmwAnswer;
}

namespace orva::test {
namespace {

class SpaceRaid : public testing::Test {
 protected:
  // The reuse ids are the same in every test, so the settings file has to go as well: a size
  // stored under reuse_1 by an earlier test would otherwise be read back here.
  void SetUp() override {
    gWorld = World{};
    gWorld.reuseIds = {{"/dev/vg1", "reuse_1"}, {"/dev/vg2", "reuse_2"}};
    ClearSyslog();
    std::filesystem::remove("/usr/orva/etc/raid_setting.conf");
    ReplaceFile(kModelDefaults, "");
  }

  // An argument of {{}} makes a pool with one array of default values, which the size setter
  // accepts, while {} makes a pool with no arrays at all.
  static Owned<SpaceInfo> Pool(const char* path, std::vector<ArraySpec> arrays) {
    return MakeSpace(path, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, arrays);
  }

  // Writes the text straight into the settings file, past the range check of the setter, so that a
  // test can plant values such as "abc" or "40000". A failed ASSERT leaves this helper but not the
  // test that called it.
  static void Configure(const char* key, const char* value) {
    Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(1));
    OLIBCSzHash* raw = hash.get();
    ASSERT_GE(OLIBCSzHashSetValue(&raw, key, value), 0);
    ASSERT_EQ(ORVARaidConfigSetSection(kSection, hash.get()), 0);
  }
};

TEST_F(SpaceRaid, PartitionsJoinOneOfTheSpacesArraysAndTheBlockFollowsTheirDisks) {
  auto space = Pool("/dev/vg1", {{.path = "/dev/md2"}, {.path = "/dev/md3"}});
  const auto parts = ListOf({"/dev/sdd5", "/dev/sdd6", "/dev/sde5"});
  // A block that cannot be rewritten does not undo members that md holds already.
  EXPECT_EQ(ORVASpaceRAIDAddDisk(space.get(), "/dev/md3", parts.get()), 0);
  // Three adds in list order, then a single block update. sdd5 and sdd6 lie on the same disk, so
  // /dev/sdd is named once.
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"add /dev/md3 /dev/sdd5", "add /dev/md3 /dev/sdd6",
                                                    "add /dev/md3 /dev/sde5", "block /dev/sdd /dev/sde"}));
  EXPECT_EQ(LinesWith("Failed to update orvablock").size(), 1u);

  gWorld.calls.clear();
  EXPECT_EQ(ORVASpaceRAIDAddDisk(space.get(), "/dev/md4", parts.get()), -1);
  EXPECT_EQ(LinesWith("invalid raid path [/dev/md4] not in space [/dev/vg1]").size(), 1u);
  // The second add fails, so the loop ends there: sde5 is not tried and no block update follows.
  gWorld.failingAdds = {"/dev/sdd6"};
  EXPECT_EQ(ORVASpaceRAIDAddDisk(space.get(), "/dev/md2", parts.get()), -1);
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"add /dev/md2 /dev/sdd5", "add /dev/md2 /dev/sdd6"}));
  EXPECT_EQ(ORVASpaceRAIDAddDisk(space.get(), nullptr, parts.get()), -1);
}

// md holds every partition by then: one whose disk cannot be told only stays out of the block's new disks.
TEST_F(SpaceRaid, APartitionWithoutADiskStaysInTheArrayAndOutOfTheBlock) {
  auto space = Pool("/dev/vg1", {{.path = "/dev/md3"}});
  EXPECT_EQ(ORVASpaceRAIDAddDisk(space.get(), "/dev/md3", ListOf({"/dev/sdd5", "/dev/", "/dev/sde5"}).get()), 0);
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"add /dev/md3 /dev/sdd5", "add /dev/md3 /dev/",
                                                    "add /dev/md3 /dev/sde5", "block /dev/sdd /dev/sde"}));
  EXPECT_EQ(LinesWith("Failed to get disk path: [/dev/]").size(), 1u);
}

TEST_F(SpaceRaid, AStoredSizeReadsBackWithinItsBounds) {
  auto pool = Pool("/dev/vg1", {{}});
  struct Case {
    const char* stored;
    int read;
    // Null skips the log check for that row; it does not assert that nothing was logged.
    const char* logged;
  };
  // Numbers outside 17 to 32768 are pulled to the nearer bound, so 5 reads as 17 and 40000 as
  // 32768. Zero and text that is no number give 0, the default mode, and so does an empty value.
  const Case kCases[] = {
      {"300", 300, nullptr},
      {"17", 17, nullptr},
      {"5", 17, "config 5 out of range, return 17"},
      {"-4", 17, "config -4 out of range, return 17"},
      {"40000", 32768, "config 40000 out of range, return 32768"},
      {"abc", 0, "Bad config abc, return default mode"},
      {"0", 0, "Bad config 0, return default mode"},
      {"", 0, nullptr},
  };
  for (const Case& c : kCases) {
    ClearSyslog();
    Configure("reuse_1", c.stored);
    EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(pool.get()), c.read) << c.stored;
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.logged;
    }
  }
  // Three ways to have no stored size, each reading as 0: a pool with a reuse id but no entry, a
  // pool without a reuse id, and no pool.
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(Pool("/dev/vg2", {{}}).get()), 0);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(Pool("/dev/vg9", {{}}).get()), 0);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(nullptr), 0);
}

TEST_F(SpaceRaid, OnlyAParityPoolTakesASizeWithinTheBoundsAndEachPoolKeepsItsOwn) {
  // The parity array comes second, so the setter has to look beyond the first array to accept this
  // pool.
  auto pool = Pool("/dev/vg1", {{.level = RAID_LEVEL_RAID1}, {.path = "/dev/md3", .level = RAID_LEVEL_RAID6}});
  auto other = Pool("/dev/vg2", {{.path = "/dev/md4"}});
  // Stored first, so that the reads of 4096 further down show that neither the other pool's
  // changes nor the refused calls touched it.
  ASSERT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(other.get(), 4096), 0);
  struct Case {
    int size;
    int result;
    int read;  // after the call
  };
  // The rows run in order on one stored setting. After 32768 is accepted, the refused 16, 32769
  // and -1 must still read back 32768. Zero lies below the range but is accepted, and reads back
  // as 0.
  const Case kCases[] = {{17, 0, 17},        {32768, 0, 32768}, {16, -1, 32768},
                         {32769, -1, 32768}, {-1, -1, 32768},   {0, 0, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(pool.get(), c.size), c.result) << c.size;
    EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(pool.get()), c.read) << c.size;
  }
  EXPECT_EQ(LinesWith("Invalid size 16, size must greater than 17 and less than 32768").size(), 1u);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(other.get()), 4096);

  // Shares the path /dev/vg2, and so the reuse id, with the pool that stored 4096. If the refused
  // 1024 were written anyway, the last read of this test would show it.
  auto mirrors = Pool("/dev/vg2", {{.level = RAID_LEVEL_RAID1}, {.path = "/dev/md3", .level = RAID_LEVEL_RAID10}});
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(mirrors.get(), 1024), -1);
  EXPECT_EQ(LinesWith("This pool do not support stripe cache").size(), 1u);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(Pool("/dev/vg9", {{}}).get(), 1024), -1);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(Pool("/dev/vg1", {}).get(), 1024), -1);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(other.get()), 4096);
}

// A pool deleted with its setting in place would hand it to the next pool of that id.
TEST_F(SpaceRaid, RemovingASettingLeavesTheOtherPools) {
  auto pool = Pool("/dev/vg1", {{}});
  auto other = Pool("/dev/vg2", {{.path = "/dev/md4"}});
  ASSERT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(pool.get(), 1024), 0);
  ASSERT_EQ(ORVASpaceRAIDStripeCacheSizeSetToConfig(other.get(), 2048), 0);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(pool.get()), 0);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(pool.get()), 0);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(other.get()), 2048);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(Pool("/dev/vg9", {{}}).get()), -1);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(nullptr), -1);

  // Keeps the resize lock until the test ends, so the removal below is refused and the 2048 stays.
  // The read after it still succeeds, which shows that reading does not need this lock.
  const StorageLockHolder holder(SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(other.get()), -1);
  EXPECT_EQ(LinesWith("Failed to get lock when resizing raid stripe cache size").size(), 1u);
  EXPECT_EQ(ORVASpaceRAIDStripeCacheSizeGetFromConfig(other.get()), 2048);
}

TEST_F(SpaceRaid, TheSplitUnitComesFromTheModel) {
  // A missing key, a zero and text that is no number all fall back to 12.
  const std::pair<const char*, int> kCases[] = {
      {"raidgroup_split_units=\"6\"\n", 6},  {"raidgroup_split_units=\"24\"\n", 24},   {"", 12},
      {"raidgroup_split_units=\"0\"\n", 12}, {"raidgroup_split_units=\"many\"\n", 12},
  };
  for (const auto& [defaults, unit] : kCases) {
    // The file changes between calls within one process, so the unit has to be read afresh each
    // time; a value cached from the first row would fail the second.
    ASSERT_TRUE(ReplaceFile(kModelDefaults, defaults));
    EXPECT_EQ(ORVASpaceRAIDGroupSplitUnit(), unit) << defaults;
  }
}

// Every array is asked for a repair pass and switched to read-modify-write, whatever befell the one before.
TEST_F(SpaceRaid, ARepairPassStartsOnEveryArray) {
  // md3 is left out on purpose: without its sysfs directory the repair request cannot be written,
  // and md4 after it must still get one.
  for (const char* md : {"md2", "md4"}) {
    std::filesystem::create_directories(std::string("/sys/block/") + md + "/md");
    ASSERT_TRUE(ReplaceFile(std::string("/sys/block/") + md + "/md/sync_action", "idle\n"));
  }
  auto space = Pool("/dev/vg1", {{.path = "/dev/md2", .level = RAID_LEVEL_RAID5},
                                 {.path = "/dev/md3", .level = RAID_LEVEL_RAID6},
                                 {.path = "/dev/md4", .level = RAID_LEVEL_RAID6}});
  // Makes the switch fail for all three arrays. The trigger still returns 0, so neither this nor
  // the unwritable md3 counts as a failure of the whole call.
  gWorld.rmwAnswer = -1;
  EXPECT_EQ(ORVASpaceRebuildTrigger(space.get()), 0);
  EXPECT_EQ(ReadFile("/sys/block/md2/md/sync_action"), "repair");
  EXPECT_EQ(ReadFile("/sys/block/md4/md/sync_action"), "repair");
  EXPECT_EQ(LinesWith("Fail to open [/sys/block/md3/md/sync_action] for write.").size(), 1u);
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"rmw /dev/md2 1", "rmw /dev/md3 1", "rmw /dev/md4 1"}));
  EXPECT_EQ(LinesWith("failed to enable RMW").size(), 3u);

  // Where the model forces reconstruct-write for RAID6, only the other levels switch.
  ASSERT_TRUE(ReplaceFile(kModelDefaults, "force_raid6_rcw=\"yes\"\n"));
  // Without this the three calls of the first pass would still be in the log and the comparison
  // below would fail.
  gWorld.calls.clear();
  EXPECT_EQ(ORVASpaceRebuildTrigger(space.get()), 0);
  // md2 is the one RAID5 array here; md3 and md4 are RAID6 and get no switch call at all.
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"rmw /dev/md2 1"}));

  // A space without arrays has nothing to repair and counts as success, whereas a null space is a
  // bad parameter.
  EXPECT_EQ(ORVASpaceRebuildTrigger(Pool("/dev/vg1", {}).get()), 0);
  EXPECT_EQ(ORVASpaceRebuildTrigger(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
