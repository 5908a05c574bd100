/*
 * Defines the storage calls itself (space, filesystem, RAID and LVM lookups) at global scope, so
 * the fast repair code under test gets its answers from one shared gWorld instead of real disks.
 * Each test fills gWorld, runs a settings, gate, feeding or waiting function, then checks the
 * return code, the logged lines and the recorded calls. Settings and md attributes are plain files
 * under /usr/orva/etc and /sys/block, so the process needs write access there. The fixtures reset
 * gWorld and the log before each of their tests, but files outlive a test unless something removes
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_fast_repair.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/fast_repair_feed.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kGiB = 1ULL << 30;

// Tests fill this by position, so a new field belongs at the end. {"/volume1", 90} is a healthy
// volume with 90 percent used.
struct Volume {
  // Serves both as the volume's reference and as the mount path that FSInfoGet looks up.
  std::string reference;
  int usagePercent = 50;
  int fsState = ORVA_FS_STATE_NORMAL;
  int32_t health = 0;
  bool fsInfoFails = false;
};

// The pool's volumes and the arrays as md shows them, what fails, and the LVM and read-modify-write calls.
struct World {
  std::vector<Volume> volumes;
  bool volumesFail = false;
  std::map<std::string, ArraySpec> arrays;
  std::map<std::string, uint32_t> rebuildState;  // by md path; absent: running
  int freeLvExists = 0;                          // the answer of LVMLvExist
  bool lvRemoveFails = false;
  std::vector<std::string> calls;
};
// Shared by the fakes and the tests, because the fakes have fixed signatures and no other way to
// receive a scenario.
World gWorld;

void Call(const std::string& line) { gWorld.calls.push_back(line); }

}  // namespace
}  // namespace orva::test

using orva::test::Call;
using orva::test::gWorld;

// Every record gets the same device path, so only szReference tells the volumes apart. With no
// volumes the answer is still 0 and the caller's list stays as it was.
int GetVolumesOnPool(const SpaceInfo* pSpace, SpaceInfo** ppList) {
  if (gWorld.volumesFail) return -1;
  for (const orva::test::Volume& volume : gWorld.volumes) {
    SpaceInfo* record = ORVASpaceInfoAlloc();
    orva::CopyText(record->szPath, "/dev/vg1/volume");
    orva::CopyText(record->szParent, pSpace->szPath);
    orva::CopyText(record->szReference, volume.reference);
    record->type = SPACE_TYPE_VOLUME;
    record->status.health = volume.health;
    ORVASpaceInfoPush(ppList, record);
  }
  return 0;
}
// Knows a single pool. Any other path answers 0 and leaves *ppList unset, which is how a test gets
// a failed lookup. release() hands the record over to the caller.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (std::string_view(szPath) != "/dev/vg1") return 0;
  *ppList = orva::test::MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX, {{.path = "/dev/md2"}}).release();
  return 1;
}
// The total is fixed at 100 GiB so that one percent is one GiB: a usage of 90 gives 10 GiB free. A
// mount path that is not in gWorld answers 0, while fsInfoFails answers -1.
int FSInfoGet(const char* mountPath, FSInfo** info) {
  for (const orva::test::Volume& volume : gWorld.volumes) {
    if (volume.reference != mountPath) continue;
    if (volume.fsInfoFails) return -1;
    *info = new FSInfo{};
    (*info)->ullTotalBytes = 100 * orva::test::kGiB;
    (*info)->ullFreeBytes = static_cast<uint64_t>(100 - volume.usagePercent) * orva::test::kGiB;
    (*info)->state = volume.fsState;
    return 1;
  }
  return 0;
}
// Builds a new record from gWorld at each call, so a test that changes arrays or rebuildState
// while the code waits is seen at the next lookup.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto found = gWorld.arrays.find(szPath);
  if (found == gWorld.arrays.end()) return 0;
  *ppInfo = orva::test::MakeArray(found->second);
  const auto state = gWorld.rebuildState.find(szPath);
  (*ppInfo)->rebuild.state = state == gWorld.rebuildState.end() ? uint32_t{RAID_REBUILD_RUNNING} : state->second;
  return 1;
}
// Logged before the answer is given, so a failing lookup still shows up in calls.
int LVMLvExist(const char* szVgPath, const char* szLvName) {
  Call(orva::Format("lv-exist %s %s", szVgPath, szLvName));
  return gWorld.freeLvExists;
}
int LVMLvCreate(const char* szVgPath, const char* szLvName, uint64_t sizeMiB) {
  Call(orva::Format("lv-create %s %s %llu", szVgPath, szLvName, static_cast<unsigned long long>(sizeMiB)));
  // The device the hint goes to; a plain file answers the hint request with ENOTTY, as a stock kernel does.
  return orva::MakeDirectory(szVgPath, 0755) && orva::ReplaceFile(orva::PathIn(szVgPath, szLvName), "") ? 0 : -1;
}
int LVMLvRemove(const char* szVgPath, const char* szLvName) {
  Call(orva::Format("lv-remove %s %s", szVgPath, szLvName));
  return gWorld.lvRemoveFails ? -1 : 0;
}
int RAIDEnableRMW(const char* szMdPath, int blOn) {
  Call(orva::Format("rmw %s %d", szMdPath, blOn));
  return 1;
}
int RAIDAllowRMWRemove(const char* szMdPath) {
  Call(orva::Format("rmw-file %s", szMdPath));
  return 0;
}

namespace orva::test {
namespace {

// The setter takes the address of the hash pointer and may replace it, so ownership is released
// first and the final pointer taken back afterwards. A failed ASSERT here leaves only this helper,
// not the test that called it.
void WriteSection(const std::map<std::string, std::string>& values) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(16));
  OLIBCSzHash* raw = hash.release();
  for (const auto& [key, value] : values) OLIBCSzHashSetValue(&raw, key.c_str(), value.c_str());
  hash.reset(raw);
  ASSERT_EQ(ORVARaidConfigSetSection("FastRepair", hash.get()), 0);
}

// The field order matters: tests write expected values by position, and Read() fills them in the
// same order.
struct Settings {
  int enable, autoScrubbing, maxUsage, minHintSize;
  bool operator==(const Settings&) const = default;
};
Settings Read() {
  return {ORVAFastRepairConfigEnableGet(), ORVAFastRepairConfigAutoScrubbingGet(), ORVAFastRepairConfigMaxUsageGet(),
          ORVAFastRepairConfigMinHintSizeMBGet()};
}

TEST(FastRepairSettings, MissingOrInvalidValuesReadAsTheirDefaults) {
  ::unlink("/usr/orva/etc/raid_setting.conf");
  // Expected when the file is missing, and again below for each stored value that is refused.
  const Settings defaults{1, 1, 80, 16};
  EXPECT_EQ(Read(), defaults);
  struct Case {
    std::map<std::string, std::string> stored;
    Settings read;
  };
  // The cases sit on both sides of the ranges. Max usage accepts 1 and 99 but not 0 or 100; the
  // minimum hint size accepts 1 and 1024 but not 0 or 2048. Keys left out of a case read as their
  // defaults.
  const Case cases[] = {
      {{{"fast_repair_enable", "no"},
        {"fast_repair_auto_scrubbing", "no"},
        {"fast_repair_max_usage", "99"},
        {"fast_repair_min_hint_size_mb", "1024"}},
       {0, 0, 99, 1024}},
      {{{"fast_repair_enable", "maybe"},
        {"fast_repair_auto_scrubbing", ""},
        {"fast_repair_max_usage", "0"},
        {"fast_repair_min_hint_size_mb", "2048"}},
       defaults},
      {{{"fast_repair_max_usage", "100"}, {"fast_repair_min_hint_size_mb", "0"}}, defaults},
      {{{"fast_repair_max_usage", "1"}, {"fast_repair_min_hint_size_mb", "1"}}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ::unlink("/usr/orva/etc/raid_setting.conf");
    WriteSection(c.stored);
    EXPECT_EQ(Read(), c.read) << c.stored.size();
  }
  EXPECT_FALSE(LinesWith("Value of fast_repair_enable is invalid(maybe). Should be yes or no").empty());
}

TEST(FastRepairSettings, EachSetterStoresItsKeyAlone) {
  ::unlink("/usr/orva/etc/raid_setting.conf");
  // A kernel without fast rebuild has no parameter to switch: the setting is stored all the same.
  EXPECT_EQ(ORVAFastRepairConfigEnableSet(0), 0);
  EXPECT_EQ(ORVAFastRepairConfigAutoScrubbingSet(0), 0);
  EXPECT_EQ(ORVAFastRepairConfigMaxUsageSet(42), 0);
  EXPECT_EQ(ORVAFastRepairConfigMinHintSizeMBSet(64), 0);
  EXPECT_EQ(Read(), (Settings{0, 0, 42, 64}));
  EXPECT_EQ(ORVAFastRepairConfigEnableSet(1), 0);
  // Only the first field differs from the previous read, which shows that storing one key keeps
  // the other three.
  EXPECT_EQ(Read(), (Settings{1, 0, 42, 64}));
  // A number outside its range is stored as given and reads as the default.
  EXPECT_EQ(ORVAFastRepairConfigMaxUsageSet(100), 0);
  EXPECT_EQ(ORVAFastRepairConfigMinHintSizeMBSet(0), 0);
  EXPECT_EQ(Read(), (Settings{1, 0, 80, 16}));
  EXPECT_FALSE(LinesWith("Invalid max usage. Set it to default").empty());
}

class FastRepairGate : public ::testing::Test {
 protected:
  // Clearing the log lets LinesWith find only lines from the current test, and removing the
  // settings file puts the defaults, such as the 80 percent limit, back in force.
  void SetUp() override {
    gWorld = {};
    ClearSyslog();
    ::unlink("/usr/orva/etc/raid_setting.conf");
    // A parity array and a mirror.
    pool_ = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                      {{.path = "/dev/md2"}, {.path = "/dev/md3", .level = RAID_LEVEL_RAID1}});
    pool_->pVgInfo = LVMVgInfoAlloc();
    CopyText(pool_->pVgInfo->szPath, "/dev/vg1");
  }
  // Writes the attribute for md2 only; the mirror md3 gets none. SetUp does not delete this file,
  // so a test that needs it absent must unlink it first.
  void HintLimit(const char* value) {
    ASSERT_TRUE(MakeDirectory("/sys/block/md2", 0755) && MakeDirectory("/sys/block/md2/md", 0755));
    ASSERT_TRUE(ReplaceFile("/sys/block/md2/md/hints_limit", value));
  }
  // Checks the return code here and hands back the result, so callers can check the reason and
  // volume number.
  FastRepairCheckResult Gate(int expected) {
    FastRepairCheckResult result{};
    EXPECT_EQ(ORVAFeedHintCheck(pool_.get(), &result), expected);
    return result;
  }
  Owned<SpaceInfo> pool_;
};

TEST_F(FastRepairGate, ArraysThatTakeNoHintsAnswerReasonThreeBeforeTheSetting) {
  // One volume at the default 50 percent stays in place throughout; only hints_limit and the
  // enable setting change, so each change of reason comes from them.
  gWorld.volumes = {{"/volume1"}};
  FastRepairCheckResult result{};
  ::unlink("/sys/block/md2/md/hints_limit");
  EXPECT_EQ(ORVAFastRepairCheck(pool_.get(), &result), -1);
  EXPECT_EQ(result.reason, FAST_REPAIR_NO_HINT_ARRAY);
  HintLimit("0\n");
  EXPECT_EQ(ORVAFastRepairCheck(pool_.get(), &result), -1);
  EXPECT_EQ(result.reason, FAST_REPAIR_NO_HINT_ARRAY);

  HintLimit("128\n");
  EXPECT_EQ(ORVAFastRepairCheck(pool_.get(), &result), 0);
  EXPECT_EQ(result.reason, FAST_REPAIR_ALLOWED);
  ASSERT_EQ(ORVAFastRepairConfigEnableSet(0), 0);
  EXPECT_EQ(ORVAFastRepairCheck(pool_.get(), &result), -1);
  EXPECT_EQ(result.reason, FAST_REPAIR_DISABLED);
}

TEST_F(FastRepairGate, ByTheVolumesUsageAndTheGroupsFreeRoom) {
  struct Case {
    std::vector<Volume> volumes;
    uint64_t freeBytes;
    int reason;
    int volumeNumber;
  };
  // With the default limit of 80, one volume at 50 is enough even with no free room in the group.
  // When both are at 90, 2 GiB free still allows it but 512 MiB does not. The expected number is
  // the one in the reference: /volume3 gives 3, while /volume5x has no valid number and gives 0.
  const Case cases[] = {
      {{{"/volume1", 90}, {"/volume2", 50}}, 0, FAST_REPAIR_ALLOWED, 0},
      {{{"/volume1", 90}, {"/volume2", 90}}, 2 * kGiB, FAST_REPAIR_ALLOWED, 0},
      {{{"/volume1", 90}, {"/volume2", 90}}, 512 * kMiB, FAST_REPAIR_VOLUMES_FULL, 0},
      {{}, 0, FAST_REPAIR_NO_VOLUME, 0},
      {{}, 2 * kGiB, FAST_REPAIR_ALLOWED, 0},
      // A crashed volume ends the walk even after one that allowed it.
      {{{"/volume1", 10}, {"/volume3", 10, ORVA_FS_STATE_NORMAL, SPACE_HEALTH_CRASHED}},
       2 * kGiB,
       FAST_REPAIR_VOLUME_CRASHED,
       3},
      {{{"/volume4", 10, ORVA_FS_STATE_ERROR}}, 0, FAST_REPAIR_VOLUME_CRASHED, 4},
      {{{"/volume5x", 10}}, 0, FAST_REPAIR_ERROR, 0},
      {{{"/volume1", 10}, {"/volume6", 10, ORVA_FS_STATE_NORMAL, 0, true}}, 2 * kGiB, FAST_REPAIR_ERROR, 6},
  };
  for (const Case& c : cases) {
    gWorld.volumes = c.volumes;
    // The same pool serves all cases, so both the volumes and the free room must be set each time
    // round.
    pool_->pVgInfo->ullFree = c.freeBytes;
    const auto result = Gate(c.reason == FAST_REPAIR_ALLOWED ? 0 : -1);
    EXPECT_EQ(result.reason, c.reason) << c.volumes.size() << " volumes, " << c.freeBytes << " free";
    EXPECT_EQ(result.volumeNumber, c.volumeNumber) << c.volumes.size() << " volumes";
  }
}

TEST_F(FastRepairGate, AnUnusedSpaceOrAPoolChildIsRefused) {
  pool_->type = SPACE_TYPE_UNUSED;
  EXPECT_EQ(Gate(-1).reason, FAST_REPAIR_UNUSED_SPACE);
  // The type is put back first, so that the second refusal can only come from the parent path.
  pool_->type = SPACE_TYPE_POOL;
  CopyText(pool_->szParent, "/dev/vg9");
  EXPECT_EQ(Gate(-1).reason, FAST_REPAIR_ERROR);
  EXPECT_FALSE(LinesWith("Path [/dev/vg1] cannot be pool child").empty());
}

// Adds nothing to the gate fixture; it only gives the feeding tests a suite name of their own.
class FastRepairFeed : public FastRepairGate {};

TEST_F(FastRepairFeed, NoChildStartsUnlessTheGateLetsIt) {
  ::unlink("/sys/block/md2/md/hints_limit");
  // The start function takes a path and not pool_, so the pool comes from ORVASpaceInfoGet. Null
  // and an unknown path fail before the gate, whereas /dev/vg1 is found and then refused.
  EXPECT_EQ(SpaceFastRepairFeedHintsStart(nullptr), -1);
  EXPECT_EQ(SpaceFastRepairFeedHintsStart("/dev/vg9"), -1);
  EXPECT_FALSE(LinesWith("Failed to clone space info").empty());
  EXPECT_EQ(SpaceFastRepairFeedHintsStart("/dev/vg1"), -1);
  EXPECT_FALSE(LinesWith("Failed to check space info").empty());
}

TEST_F(FastRepairFeed, HintsThatTheKernelLacksAreSkippedAndReadModifyWriteStaysOff) {
  pool_->pVgInfo->ullFree = 2 * kGiB;
  ASSERT_TRUE(MakeDirectory("/tmp/volume1", 0755));
  gWorld.volumes = {{"/tmp/volume1"}, {"/tmp/absent"}};
  // Reports a left-over temporary volume, which is why the expected calls hold two removals: one
  // before the create and one after the hint.
  gWorld.freeLvExists = 1;

  EXPECT_EQ(ORVAFastRepairTryFeedHints(pool_.get()), 0);
  // Order counts in this comparison. Only md2 appears in the read-modify-write calls, as md3 is a
  // mirror.
  const std::vector<std::string> expected = {"rmw /dev/md2 0",
                                             "rmw-file /dev/md2",
                                             "lv-exist /dev/vg1 orva_vg_free",
                                             "lv-remove /dev/vg1 orva_vg_free",
                                             "lv-create /dev/vg1 orva_vg_free 0",
                                             "lv-remove /dev/vg1 orva_vg_free"};
  EXPECT_EQ(gWorld.calls, expected);
  EXPECT_FALSE(LinesWith("/dev/vg1/orva_vg_free doesn't support ioctl BLKHINTUNUSED").empty());
  EXPECT_FALSE(LinesWith("/tmp/volume1 doesn't support ioctl FIHINTUNUSED").empty());
  // /tmp/absent is never created, so opening it fails; that is logged, yet the feeding as a whole
  // still answered 0.
  EXPECT_FALSE(LinesWith("failed to open /tmp/absent").empty());

  // Emptied so that the next check sees only the volume-only variant, which must touch neither LVM
  // nor read-modify-write.
  gWorld.calls.clear();
  EXPECT_EQ(ORVAFastRepairTryFeedHintsOnlyVolume(pool_.get()), 0);
  EXPECT_TRUE(gWorld.calls.empty());
}

TEST_F(FastRepairFeed, TheTemporaryVolumeLeftBehindFailsTheFeeding) {
  pool_->pVgInfo->ullFree = 2 * kGiB;
  // freeLvExists stays 0, so no left-over is reported and the removal that fails is the one after
  // the create.
  gWorld.lvRemoveFails = true;
  EXPECT_EQ(ORVAFastRepairTryFeedHints(pool_.get()), -1);
  EXPECT_FALSE(LinesWith("failed to remove tmp lv from /dev/vg1").empty());
}

TEST_F(FastRepairFeed, AFailedLookForALeftOverVolumeEndsTheFeeding) {
  pool_->pVgInfo->ullFree = 2 * kGiB;
  gWorld.freeLvExists = -1;
  EXPECT_EQ(ORVAFastRepairTryFeedHints(pool_.get()), -1);
  // Being the last call, the lookup was followed by no create or remove.
  EXPECT_EQ(gWorld.calls.back(), "lv-exist /dev/vg1 orva_vg_free");
}

TEST_F(FastRepairFeed, TooLittleFreeRoomIsNotHinted) {
  // 8 MiB lies below the default minimum hint size of 16, so no temporary volume is made, and this
  // counts as success.
  pool_->pVgInfo->ullFree = 8 * kMiB;
  EXPECT_EQ(ORVAFastRepairTryFeedHints(pool_.get()), 0);
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"rmw /dev/md2 0", "rmw-file /dev/md2"}));
}

// The first repair stage of a RAID Q4 array, seen through its members' state files.
class FirstRepairStage : public ::testing::Test {
 protected:
  void SetUp() override {
    gWorld = {};
    ClearSyslog();
    // The fake RAIDInfoGet answers from this entry whenever the array is looked up again, while
    // array_ is the record passed in at the start.
    gWorld.arrays["/dev/md5"] = {.path = "/dev/md5", .level = RAID_LEVEL_RAIDQ4};
    array_.reset(MakeArray(gWorld.arrays["/dev/md5"]));
    // Drops member directories left by an earlier test, which would otherwise be counted as
    // members of this array.
    std::filesystem::remove_all("/sys/block/md5");
    ASSERT_TRUE(MakeDirectory("/sys/block/md5", 0755) && MakeDirectory("/sys/block/md5/md", 0755));
  }
  // Can be called again for the same name to replace its state, even from inside a pause.
  void Member(const std::string& name, const std::string& state) {
    const std::string dir = "/sys/block/md5/md/dev-" + name;
    ASSERT_TRUE(MakeDirectory(dir, 0755));
    ASSERT_TRUE(ReplaceFile(dir + "/state", state + "\n"));
  }
  // Waits, running the action at each pause; the answer and the number of pauses.
  std::pair<int, int> Wait(const std::function<void(int)>& atPause = {}) {
    int pauses = 0;
    // The wait takes its pause as a callback, so tests run without real delays and can change the
    // world between two looks.
    const int result = space::fast_repair::WaitFirstRepairStage(*array_, [&] {
      ++pauses;
      if (atPause) atPause(pauses);
    });
    return {result, pauses};
  }
  Owned<RAIDInfo> array_;
};

TEST_F(FirstRepairStage, TheChildWaitsWhileAMemberIsInReplacement) {
  Member("sda5", "in_sync");
  Member("sdb5", "in_sync, replacement");
  const auto [result, pauses] = Wait([&](int pause) {
    // The state changes during the third pause, so the next look finds no replacement and the wait
    // ends with 0 after exactly three pauses.
    if (pause == 3) Member("sdb5", "in_sync");
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pauses, 3);
}

// Without any dev- directory there is nothing to wait for, so it returns before the first pause.
TEST_F(FirstRepairStage, NoMembersMeansDone) { EXPECT_EQ(Wait(), (std::pair<int, int>{0, 0})); }

TEST_F(FirstRepairStage, AnArrayThatDoesNotRebuildIsGivenUpAfterFiveRetries) {
  Member("sdb5", "replacement");
  gWorld.rebuildState["/dev/md5"] = RAID_REBUILD_IDLE;
  // Five pauses mean six looks: the sixth finds the array still idle, logs retry = 6 and gives up
  // without pausing again.
  EXPECT_EQ(Wait(), (std::pair<int, int>{-1, 5}));
  EXPECT_FALSE(LinesWith("Detect md5 is not doing rebuild, retry = 6").empty());
  // An array that can no longer be looked up uses up the same retries as an idle one.
  gWorld.arrays.clear();
  EXPECT_EQ(Wait(), (std::pair<int, int>{-1, 5}));
}

TEST_F(FirstRepairStage, AnUnreadableMemberStateIsRetried) {
  // The member directory exists but holds no state file, so reading the state fails at every look
  // until the wait gives up.
  ASSERT_TRUE(MakeDirectory("/sys/block/md5/md/dev-sdc5", 0755));
  EXPECT_EQ(Wait().first, -1);
  EXPECT_FALSE(LinesWith("Failed to get disk state info").empty());
}

}  // namespace
}  // namespace orva::test
