// The tuning policy's decisions, the tunables on a fake md sysfs tree, and the RAID settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>

#include "base/file.h"
#include "base/owned.h"
#include "raid/tuning_policy.h"
#include "raid/tuning_steps.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"

namespace orva::test {
namespace {

using raid::ThreadFacts;

// Fixed to md5, so the records built by Array must name the same device, or the tunables would be
// looked for outside the fake tree.
constexpr const char* kMd = "/sys/block/md5/md";
constexpr const char* kSettings = "/usr/orva/etc/raid_setting.conf";
constexpr const char* kUUID = "dcdbafdd:e4abd723:47747331:af27cc27";

// A fake md sysfs tree of /dev/md5 with the attributes given, removed when the scope ends.
class FakeMd {
 public:
  // Creates real directories and files under /sys/block, which needs a sandbox where that path can
  // be written. An attribute that is not listed does not exist, as on a kernel without it.
  explicit FakeMd(std::initializer_list<std::pair<const char*, const char*>> attributes) {
    EXPECT_TRUE(MakeDirectory("/sys/block/md5", 0755));
    EXPECT_TRUE(MakeDirectory(kMd, 0755));
    for (const auto& [name, value] : attributes) EXPECT_TRUE(ReplaceFile(Attribute(name), value));
  }
  // Not copyable, because the end of one copy would delete the files the other still uses.
  FakeMd(const FakeMd&) = delete;
  FakeMd& operator=(const FakeMd&) = delete;
  // Goes by what is in the directory and not by the constructor's list, so attributes added later
  // by a test are removed too. The directories themselves stay behind, empty.
  ~FakeMd() {
    for (const std::string& name : EntriesOf(kMd)) std::remove(Attribute(name).c_str());
  }
  static std::string Attribute(const std::string& name) { return std::string(kMd) + "/" + name; }
  static std::string Value(const char* name) { return ReadFile(Attribute(name)).value_or("<none>"); }
};

// Model defaults and unit settings for one test.
class Settings {
 public:
  // Both files are written even when one text is empty, so settings from an earlier test cannot
  // shine through. Where both hold a key, the unit's value is the one used.
  explicit Settings(const std::string& defaults, const std::string& unit = "") {
    EXPECT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", defaults));
    EXPECT_TRUE(ReplaceFile("/etc/orvainfo.conf", unit));
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  // Empties the files instead of deleting them, so later tests find them present but without
  // settings.
  ~Settings() {
    ReplaceFile("/etc.defaults/orvainfo.conf", "");
    ReplaceFile("/etc/orvainfo.conf", "");
  }
};

// The number and the path both have to say md5 to reach the fake tree. Callers pass at most one
// member, so the order of pushing does not matter here.
Owned<RAIDInfo> Array(uint32_t level, std::vector<const char*> members = {}) {
  Owned<RAIDInfo> info(RAIDInfoAlloc());
  info->mdNumber = 5;
  std::strcpy(info->szPath, "/dev/md5");
  info->level = level;
  for (const char* member : members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, member);
    RAIDDiskListPush(&info->pDisks, disk);
  }
  return info;
}

TEST(TuningPolicy, WorkerThreads) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    ThreadFacts facts;
    // No value means that there is no count to apply, which differs from 0, an actual count.
    std::optional<int> threads;
  };
  // Each variant below changes a single fact of this one, so a different result can be put down to
  // that fact.
  const ThreadFacts sixSsd{8, 12, false, true, false, 6};
  ThreadFacts twoSsd = sixSsd;
  twoSsd.internalMembers = 2;
  ThreadFacts plain = sixSsd;
  plain.plainMember = true;
  ThreadFacts nvme = sixSsd;
  nvme.nvmeMember = true;
  ThreadFacts hardDisks = sixSsd;
  hardDisks.ssdMember = false;
  ThreadFacts fewProcessors = sixSsd;
  fewProcessors.processors = 2;
  // A plain member outranks the setting: it gives 0 even with "6" or with no setting at all.
  // Otherwise a number is taken up to 64, a negative one is ignored, and "auto" chooses between 0,
  // 1 and 2 from the processors and the kind and number of members.
  const Case cases[] = {
      {"auto, six SSDs", "auto", sixSsd, 2},
      {"auto, two SSDs", "auto", twoSsd, 1},
      {"auto, NVMe", "auto", nvme, 2},
      {"auto, hard disks", "auto", hardDisks, 1},
      {"auto, few processors", "auto", fewProcessors, 0},
      {"auto, plain member", "auto", plain, 0},
      {"a number", "6", sixSsd, 6},
      {"too many", "100", sixSsd, 64},
      {"negative", "-1", sixSsd, std::nullopt},
      {"a number, plain member", "6", plain, 0},
      {"no setting", std::nullopt, sixSsd, std::nullopt},
      {"no setting, plain member", std::nullopt, plain, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(raid::GroupThreadCount(c.setting, c.facts), c.threads) << c.name;
}

TEST(TuningPolicy, StripeCacheShares) {
  const raid::StripeCacheFacts oneGiB{262144, 1024, false};
  const std::vector<raid::StripeCacheArray> three(3, {4, 1024, std::nullopt});
  // Without overrides the share does not show, since 1024 lies below it for all three arrays.
  EXPECT_EQ(raid::PlanStripeCache(three, oneGiB), (std::vector<int>{1024, 1024, 1024}));

  // The share is (262144 + 12288) / 2 / 12 = 11434: from the third array on, no more than that.
  std::vector<raid::StripeCacheArray> overridden = three;
  for (auto& array : overridden) array.override = "50000";
  // The override of 50000 is first cut to the upper limit of 32768, which is what the first two
  // arrays get. The third is also held to the share. The 12 in that division is three arrays with
  // four active disks each, and 274432 / 2 / 12 is rounded down to 11434.
  EXPECT_EQ(raid::PlanStripeCache(overridden, oneGiB), (std::vector<int>{32768, 32768, 11434}));
  overridden[0].override = "many";
  // An override that is not a number is dropped in favour of the normal 1024, and one that is too
  // small is raised to 17. The third array still has 50000 and so stays at its share.
  overridden[1].override = "10";
  EXPECT_EQ(raid::PlanStripeCache(overridden, oneGiB), (std::vector<int>{1024, 17, 11434}));

  // With more than 108 active disks the third and later get the least, except on the model that keeps its caches.
  const std::vector<raid::StripeCacheArray> large(4, {30, 1024, std::nullopt});
  // Four arrays of 30 make 120 active disks, which is above 108. The first two keep 1024 all the
  // same, because the reduction starts with the third array.
  EXPECT_EQ(raid::PlanStripeCache(large, oneGiB), (std::vector<int>{1024, 1024, 256, 256}));
  raid::StripeCacheFacts keeps = oneGiB;
  keeps.keepsLargeCaches = true;
  EXPECT_EQ(raid::PlanStripeCache(large, keeps), (std::vector<int>{1024, 1024, 1024, 1024}));

  // A share below the least is raised to it; arrays without active disks get nothing.
  const std::vector<raid::StripeCacheArray> small(3, {4, std::nullopt, std::nullopt});
  // With no memory to share out, the first two still get 1024; the limit by share does not touch
  // them.
  EXPECT_EQ(raid::PlanStripeCache(small, {0, 1024, false}), (std::vector<int>{1024, 1024, 256}));
  // The share is a division by the number of active disks, so an array with none must be left out
  // before it. The result then has fewer entries than the input.
  EXPECT_TRUE(raid::PlanStripeCache({{0, 1024, std::nullopt}}, oneGiB).empty());
}

// The flag's text comes first, the array's UUID second. Text after the UUID is tolerated, but a
// flag cut short, here to 17 characters, is not. An empty UUID must be refused explicitly, because
// any text starts with an empty string.
TEST(TuningPolicy, FlagMatchesTheWholeUUIDAtItsStart) {
  EXPECT_TRUE(raid::FlagMatches(kUUID, kUUID));
  EXPECT_TRUE(raid::FlagMatches(std::string(kUUID) + " and more", kUUID));
  EXPECT_FALSE(raid::FlagMatches(std::string(kUUID).substr(0, 17), kUUID));
  EXPECT_FALSE(raid::FlagMatches("", ""));
  EXPECT_FALSE(raid::FlagMatches("anything", ""));
}

TEST(Tuning, ReadModifyWriteOnTheStockAttribute) {
  const FakeMd md{{"rmw_level", "1"}};
  const auto raid5 = Array(RAID_LEVEL_RAID5);
  // The answer 1 means that the attribute was set, whichever way: switching off gives 1 as well.
  // An answer of 0, as for RAID1 below, means that the level has no such tunable and nothing was
  // written.
  EXPECT_EQ(raid::EnableRMW(*raid5, false), 1);
  EXPECT_EQ(FakeMd::Value("rmw_level"), "0");
  EXPECT_EQ(RAIDEnableRMWCheck("/dev/md5"), 0);
  EXPECT_EQ(raid::EnableRMW(*raid5, true), 1);
  EXPECT_EQ(RAIDEnableRMWCheck("/dev/md5"), 1);
  EXPECT_EQ(raid::EnableRMW(*Array(RAID_LEVEL_RAID1), false), 0);
  EXPECT_EQ(FakeMd::Value("rmw_level"), "1");
}

TEST(Tuning, ReadModifyWriteWithoutAnyAttributeFails) {
  const FakeMd md{};
  // Setting reports the missing attribute as an error, while the check on the next line reads it
  // as "not enabled".
  EXPECT_EQ(raid::EnableRMW(*Array(RAID_LEVEL_RAID6), true), -1);
  EXPECT_EQ(RAIDEnableRMWCheck("/dev/md5"), 0);
}

// The policy switches read-modify-write off unless the array's flag allows it: an array whose parity was never
// synchronised must not compute new parity from old parity.
TEST(Tuning, PolicyFollowsTheFlagBothWays) {
  // Ignores its arguments and prints just the UUID line, so the array's member appears to carry
  // kUUID whenever it is examined.
  const auto mdadm = ScriptTool("/sbin/mdadm", std::string("echo '     Array UUID : ") + kUUID + "'");
  const FakeMd md{{"rmw_level", "1"}};
  const Settings settings("force_raid6_rcw=\"yes\"\n");
  std::remove("/usr/orva/etc/.rmw.md5");

  // No flag exists yet, and the attribute starts at 1, so the 0 below shows that the policy
  // actively switches it off.
  raid::ApplyParityTunables(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"}));
  EXPECT_EQ(FakeMd::Value("rmw_level"), "0");

  // The attribute is already 0 from the step before, so this step and the next, with an empty flag
  // and one cut to 20 characters, show that a bad flag does not switch it on.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", ""));
  raid::ApplyParityTunables(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"}));
  EXPECT_EQ(FakeMd::Value("rmw_level"), "0");

  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", std::string(kUUID).substr(0, 20)));
  raid::ApplyParityTunables(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"}));
  EXPECT_EQ(FakeMd::Value("rmw_level"), "0");

  // The full UUID makes the flag valid, and the value goes from 0 back to 1 on the same array.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", kUUID));
  raid::ApplyParityTunables(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"}));
  EXPECT_EQ(FakeMd::Value("rmw_level"), "1");
  EXPECT_EQ(raid::AllowRMW(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"})), 1);

  // RAID6 stays off where the model forces reconstruct-writes.
  raid::ApplyParityTunables(*Array(RAID_LEVEL_RAID6, {"/dev/sda3"}));
  EXPECT_EQ(FakeMd::Value("rmw_level"), "0");
  std::remove("/usr/orva/etc/.rmw.md5");
}

TEST(Tuning, AFlagIsEmptiedBeforeItsUUIDIsRead) {
  const Settings settings("");
  const auto raid5 = Array(RAID_LEVEL_RAID5, {"/dev/sda3"});
  // Starts from a valid flag, because the point is what happens to it when the new UUID cannot be
  // read.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", kUUID));
  // The raid table can supply a UUID when the members have none. A line for /dev/md5 left there by
  // another test would let the first call succeed.
  std::remove("/run/orvastorage/raidtab");
  {
    // The block ends the life of this script before the one that prints a UUID is installed.
    const auto mdadm = ScriptTool("/sbin/mdadm", "echo 'mdadm: No md superblock detected on /dev/sda3.'; exit 1");
    EXPECT_EQ(raid::AllowRMWSet(*raid5), -1);
    EXPECT_EQ(ReadFile("/usr/orva/etc/.rmw.md5"), "");  // the old flag is gone, and an empty one allows nothing
    EXPECT_EQ(raid::NeedRMW(*raid5), 0);
    std::remove("/usr/orva/etc/.rmw.md5");
    // A level outside parity RAID succeeds with 0 and does not create a flag file.
    EXPECT_EQ(raid::AllowRMWSet(*Array(RAID_LEVEL_RAID10, {"/dev/sda3"})), 0);
    EXPECT_FALSE(Exists("/usr/orva/etc/.rmw.md5"));
  }
  const auto mdadm = ScriptTool("/sbin/mdadm", std::string("echo '     Array UUID : ") + kUUID + "'");
  EXPECT_EQ(raid::AllowRMWSet(*raid5), 0);
  EXPECT_EQ(ReadFile("/usr/orva/etc/.rmw.md5"), kUUID);
  EXPECT_EQ(raid::AllowRMW(*raid5), 1);
  std::remove("/usr/orva/etc/.rmw.md5");

  // A directory in place of the file makes the open fail even for root, whom file permissions
  // would not stop.
  ASSERT_TRUE(MakeDirectory("/usr/orva/etc/.rmw.md5", 0755));  // cannot be opened for writing
  // Clears the last error so that the code checked below must come from this call.
  OLIBCErrSetEx(0, __FILE__, __LINE__);
  EXPECT_EQ(raid::AllowRMWSet(*raid5), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  ::rmdir("/usr/orva/etc/.rmw.md5");
}

TEST(Tuning, NeedRMWComparesTheFlagWithTheCache) {
  const Settings settings("");
  const auto raid5 = Array(RAID_LEVEL_RAID5, {"/dev/sda3"});
  std::remove("/usr/orva/etc/.rmw.md5");
  // Without a flag file a parity array needs one, so the answer is 1; RAID1 gives 0 because the
  // flag has no meaning there.
  EXPECT_EQ(raid::NeedRMW(*raid5), 1);
  EXPECT_EQ(raid::NeedRMW(*Array(RAID_LEVEL_RAID1)), 0);
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", ""));
  EXPECT_EQ(raid::NeedRMW(*raid5), 0);  // no cache file: no UUID to compare with
  ASSERT_TRUE(MakeDirectory("/run/orvastorage/raid_superblock_cache", 0755));
  // All the keys are needed, since a cache file that lacks one counts as no superblock. The values
  // stand without quotes here, unlike those a refresh writes; the reader accepts both.
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/raid_superblock_cache/sda3",
                          std::string("[raid_superblock]\nversion=1.2\nuuid=") + kUUID +
                              "\npath=/dev/md5\nhostname=h\nlevel=raid5\ndisigned_disk_cnt=3\nslot=0\nevents=1\n"));
  // Now there is a UUID to compare with: another array's flag asks for a new one, and the matching
  // flag below does not.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", "other"));
  EXPECT_EQ(raid::NeedRMW(*raid5), 1);
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/.rmw.md5", kUUID));
  EXPECT_EQ(raid::NeedRMW(*raid5), 0);
  std::remove("/usr/orva/etc/.rmw.md5");
  std::remove("/run/orvastorage/raid_superblock_cache/sda3");
}

TEST(Tuning, EntriesGiveTheirOwnFailureWithoutAReadableArray) {
  // The failure value differs by kind of entry: the checks say 0, as if the feature were off, and
  // the entries that change something say -1.
  struct Case {
    const char* name;
    int (*entry)(const char*);
    int failed;
  };
  const Case cases[] = {{"AllowRMWCheck", RAIDAllowRMWCheck, 0},
                        {"AllowRMWSet", RAIDAllowRMWSet, -1},
                        {"NeedRMWCheck", RAIDNeedRMWCheck, 0},
                        {"EnableRMW", [](const char* md) { return RAIDEnableRMW(md, 1); }, -1},
                        {"EnableMultithread", RAIDEnableMultithread, -1},
                        {"SetDummyRead", RAIDSetDummyRead, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round expects the same error code, so without this reset a code left by the previous
    // entry would satisfy the check.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(c.entry(nullptr), c.failed);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    // The path is well formed, but no such array exists. The failure value is the same as for a
    // null path; the error code is not compared here.
    EXPECT_EQ(c.entry("/dev/md9"), c.failed);
  }
}

TEST(Tuning, DummyReadFollowsTheModelAndTheDisks) {
  struct Case {
    const char* name;
    uint32_t level;
    const char* defaults;
    const char* state;  // nullptr: no such attribute
    int answer;
    const char* after;
    const char* logged;
  };
  // The sandbox has no /dev/sda, and a disk that does not exist needs no dummy reads.
  const Case cases[] = {
      {"forced on", RAID_LEVEL_RAID5, "orva_dummy_read_debug=\"yes\"\n", "0", 1, "1", "Enable dummy read at RAID md5."},
      {"already on", RAID_LEVEL_RAID6, "orva_dummy_read_debug=\"yes\"\n", "1", 1, "1", nullptr},
      {"a disk without need", RAID_LEVEL_RAID5, "support_raid_dummy_read=\"yes\"\n", "1", 0, "0",
       "Disable dummy read at RAID md5."},
      {"not supported", RAID_LEVEL_RAID5, "", "1", 0, "1", nullptr},
      {"not a parity level", RAID_LEVEL_RAID1, "orva_dummy_read_debug=\"yes\"\n", "0", 0, "0", nullptr},
      {"no attribute", RAID_LEVEL_RAID5, "orva_dummy_read_debug=\"yes\"\n", nullptr, -1, "<none>",
       "Failed to check dummy read status on md5, ret "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings(c.defaults);
    // The tree gets an unrelated attribute in each case; orva_dummy_read is added below if the
    // case has a state for it.
    const FakeMd md{{"skip_copy", "0"}};
    if (c.state) {
      ASSERT_TRUE(ReplaceFile(FakeMd::Attribute("orva_dummy_read"), c.state));
    }
    // Several cases deal with the same messages, so lines from the previous case must be gone
    // before the call.
    ClearSyslog();
    EXPECT_EQ(raid::SetDummyRead(*Array(c.level, {"/dev/sda3"})), c.answer);
    EXPECT_EQ(FakeMd::Value("orva_dummy_read"), c.after);
    const auto lines = SyslogLines();
    const bool logged = std::ranges::any_of(lines, [&](const std::string& line) {
      // When no message is expected, this looks for the words that the enable and disable lines
      // share, so either of them would fail the case.
      return line.find(c.logged ? c.logged : "dummy read at RAID") != std::string::npos;
    });
    EXPECT_EQ(logged, c.logged != nullptr);
  }
}

TEST(Tuning, FlagFilePaths) {
  // The result is the name of the md device behind a fixed prefix. The device must be "md" with a
  // number: a disk and a bare "md" are refused. The last call has a valid device but a buffer of 4
  // bytes, which gives -1 and not a shortened path.
  char path[64];
  ASSERT_EQ(RAIDRmwFileGet("/dev/md12", path, sizeof path), 0);
  EXPECT_STREQ(path, "/usr/orva/etc/.rmw.md12");
  EXPECT_EQ(RAIDRmwFileGet("/dev/sda", path, sizeof path), -1);
  EXPECT_EQ(RAIDRmwFileGet("/dev/md", path, sizeof path), -1);
  EXPECT_EQ(RAIDRmwFileGet("/dev/md1", path, 4), -1);
}

TEST(Tuning, WorkerThreadsAreWrittenCapped) {
  const FakeMd md{{"group_thread_cnt", "0"}};
  // Follows the number from the settings file to sysfs: "100" is cut to 64 by the policy before it
  // is written, and 1 reports that the attribute was set.
  const Settings settings("group_thread_cnt=\"100\"\n");
  EXPECT_EQ(raid::EnableMultithread(*Array(RAID_LEVEL_RAID5, {"/dev/sda3"})), 1);
  EXPECT_EQ(FakeMd::Value("group_thread_cnt"), "64");
}

TEST(Tuning, DeferredWriteSettingsAreChecked) {
  const FakeMd md{
      {"orva_defer_mode", "0"}, {"orva_defer_flush_threshold", "0"}, {"orva_defer_group_disk_cnt_max", "0"}};
  struct Case {
    const char* unit;
    int answer;
    const char* written;
  };
  // The order matters. The first two values lie just outside the range of 1 to 4096 and leave the
  // 0 alone. The third is the upper end and is written. The last has no setting, which is no
  // error, and finds the 4096 of the case before it unchanged.
  const Case thresholds[] = {{"orva_defer_flush_threshold=0\n", -1, "0"},
                             {"orva_defer_flush_threshold=4097\n", -1, "0"},
                             {"orva_defer_flush_threshold=4096\n", 0, "4096"},
                             {"", 0, "4096"}};
  for (const auto& c : thresholds) {
    const Settings settings("", c.unit);
    EXPECT_EQ(RAIDAdjustOrvaDeferFlushThreshold("/dev/md5"), c.answer) << c.unit;
    EXPECT_EQ(FakeMd::Value("orva_defer_flush_threshold"), c.written) << c.unit;
  }
  {
    // The unit's setting wins over the model's.
    const Settings settings("orva_defer_mode=2\n", "orva_defer_mode=1\n");
    EXPECT_EQ(RAIDAdjustOrvaDeferMode("/dev/md5"), 0);
    EXPECT_EQ(FakeMd::Value("orva_defer_mode"), "1");
  }
  {
    // The same key in the same file was harmless above while the unit's value hid it; used by
    // itself, mode 2 is refused.
    const Settings settings("orva_defer_mode=2\n");
    EXPECT_EQ(RAIDAdjustOrvaDeferMode("/dev/md5"), -1);
  }
  EXPECT_EQ(RAIDAdjustOrvaDeferMode("/dev/sda"), -1);
  // The refused 5 is followed by an accepted 1, so the failure comes from the value and not from
  // the attribute.
  EXPECT_EQ(RAIDAdjustOrvaDeferGroupDiskCntMax("/dev/md5", 5), -1);
  EXPECT_EQ(RAIDAdjustOrvaDeferGroupDiskCntMax("/dev/md5", 1), 0);
  EXPECT_EQ(FakeMd::Value("orva_defer_group_disk_cnt_max"), "1");
}

TEST(Tuning, AttributesThatStockKernelsLack) {
  const FakeMd md{{"stripe_cache_size", "256"}, {"skip_copy", "0"}};
  // No requested-resync hints on a stock kernel: switching them fails.
  EXPECT_EQ(RAIDEnableFastRequestedResync("/dev/md5", 1), -1);
  // Getters for attributes that this tree lacks answer 0, not an error. The getter for the stripe
  // cache size below differs and gives -1 when it has nothing to read.
  EXPECT_EQ(RAIDEnableFastRequestedResyncGet("/dev/md5"), 0);
  EXPECT_EQ(ORVARAIDMdStripeCacheMemoryUsageGet("/dev/md5"), 0);

  EXPECT_EQ(ORVARAIDMdStripeCacheSizeGet("/dev/md5"), 256);
  EXPECT_EQ(ORVARAIDMdStripeCacheSizeSet("/dev/md5", 4096), 0);
  EXPECT_EQ(ORVARAIDMdStripeCacheSizeGet("/dev/md5"), 4096);
  EXPECT_EQ(ORVARAIDMdStripeCacheSizeGet("/dev/sda"), -1);
  EXPECT_EQ(ORVARAIDMdStripeCacheSizeSet(nullptr, 4096), -1);
  // The path is valid, but there is no tree for md6.
  EXPECT_EQ(ORVARAIDMdStripeCacheSizeGet("/dev/md6"), -1);
}

// Puts a section into one line, "count: key=value ...", so a test can compare the answer and the
// content at once. An absent section gives "0:".
std::string Section(const char* section) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  OLIBCSzHash* raw = hash.get();
  const int count = ORVARaidConfigGetSection(section, &raw);
  std::string text = std::to_string(count) + ":";
  Owned<OLIBCSzList> keys(OLIBCSzListAlloc(0));
  OLIBCSzList* list = keys.get();
  OLIBCSzHashEnumKey(raw, &list);
  // The list may be null after the call, so it is tested before its count is read.
  for (int i = 0; list && i < list->count; ++i) {
    text += std::string(" ") + list->items[i] + "=" + OLIBCSzHashGetValue(raw, list->items[i]);
  }
  return text;
}

// Writes pairs through the library's own setter, which merges: keys of the section that are not
// named here stay in the file.
void SetSection(const char* section, std::initializer_list<std::pair<const char*, const char*>> pairs) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  OLIBCSzHash* raw = hash.get();
  for (const auto& [key, value] : pairs) OLIBCSzHashSetValue(&raw, key, value);
  EXPECT_EQ(ORVARaidConfigSetSection(section, raw), 0) << section;
}

TEST(RaidSettings, SectionsAreMergedAndRemovedWithTheirLastKey) {
  std::remove(kSettings);
  // Reading is not free of side effects: asking for a section creates the missing settings file,
  // as the next line checks.
  EXPECT_EQ(Section("StripeCacheSize"), "0:");
  EXPECT_TRUE(Exists(kSettings));

  SetSection("StripeCacheSize", {{"reuse_1", "2048"}, {"reuse_2", "4096"}});
  // The second call changes reuse_2 from 4096 to 8192 and adds reuse_3, while reuse_1, which it
  // does not mention, survives.
  SetSection("StripeCacheSize", {{"reuse_2", "8192"}, {"reuse_3", "512"}});
  EXPECT_EQ(Section("StripeCacheSize"), "3: reuse_1=2048 reuse_2=8192 reuse_3=512");

  // A section that exists without keys is merged into, not added again.
  ASSERT_TRUE(ReplaceFile(kSettings, ReadFile(kSettings).value_or("") + "[AutoRepair]\n"));
  SetSection("AutoRepair", {{"enable", "yes"}});
  EXPECT_EQ(Section("AutoRepair"), "1: enable=yes");

  RAIDConfigRemoveKeyFromSection("StripeCacheSize", "reuse_2");
  EXPECT_EQ(Section("StripeCacheSize"), "2: reuse_1=2048 reuse_3=512");
  // "enable" is the last key of AutoRepair, so its section header must go as well. The count of 1
  // below would be 2 if an empty section stayed behind.
  RAIDConfigRemoveKeyFromSection("AutoRepair", "enable");
  Owned<OLIBCSzList> sections(OLIBCSzListAlloc(0));
  OLIBCSzList* list = sections.get();
  ASSERT_EQ(OLIBCFileEnumSection(kSettings, &list), 1);
  EXPECT_STREQ(list->items[0], "StripeCacheSize");

  OLIBCSzHash* none = nullptr;
  // The caller has to bring a hash: a null one is refused and not allocated on its behalf.
  EXPECT_EQ(ORVARaidConfigGetSection("StripeCacheSize", &none), -1);
  EXPECT_EQ(ORVARaidConfigSetSection(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace orva::test
