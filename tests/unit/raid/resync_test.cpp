// Resync speed limits in the RAID settings file and the kernel, and the low-performance judgement of disks.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/lock.h>
#include <orva/storage/raid_resync.h>

#include "base/file.h"
#include "raid/resync_low_performance.h"
#include "support/sandbox.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// Holds the chosen option and both speeds in its ResyncSpeed section. The two kernel files below
// hold the limits in force, in KiB per second.
constexpr const char* kSettings = "/usr/orva/etc/raid_setting.conf";
constexpr const char* kMax = "/proc/sys/dev/raid/speed_limit_max";
constexpr const char* kMin = "/proc/sys/dev/raid/speed_limit_min";

// The kernel's limits are files of a tmpfs laid over the sandbox's /proc/sys/dev, so that no host limit is touched.
class ResyncSpeed : public testing::Test {
 protected:
  // The sandbox check comes first, since the mount would otherwise cover the host's directory. The
  // new tmpfs is empty, so the raid directory has to be made before any limit can be written.
  static void SetUpTestSuite() {
    ASSERT_TRUE(InsideSandbox());
    ASSERT_EQ(mount("none", "/proc/sys/dev", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mkdir("/proc/sys/dev/raid", 0755), 0);
  }
  // Each test starts without a settings file and with limits of 200000 and 1000, so finding 200000
  // afterwards means that the kernel's maximum was not changed.
  void SetUp() override {
    std::remove(kSettings);
    Kernel(200000, 1000);
  }
  // Writes the files directly and so goes round the min and max checks of the setters under test.
  static void Kernel(int max, int min) {
    ASSERT_TRUE(ReplaceFile(kMax, std::to_string(max) + "\n"));
    ASSERT_TRUE(ReplaceFile(kMin, std::to_string(min) + "\n"));
  }
  // Gives "(absent)" for a missing key, so that it cannot be confused with one stored empty.
  static std::string Setting(const char* key) {
    char value[32] = "";
    return OLIBCFileGetSectionValue(kSettings, "ResyncSpeed", key, value, sizeof value) == 1 ? value : "(absent)";
  }
  // Replaces the whole file, so anything stored before is gone.
  static void Store(const char* option, const char* max, const char* min) {
    ASSERT_TRUE(ReplaceFile(kSettings, std::string("[ResyncSpeed]\nresync_speed_option=\"") + option +
                                           "\"\nmax_resync_speed=\"" + max + "\"\nmin_resync_speed=\"" + min + "\"\n"));
  }
};

TEST_F(ResyncSpeed, StoresAndAppliesEachOption) {
  // Only resync_manual uses the speeds passed in. The other two store fixed pairs, which the odd
  // arguments 0, 0 and 5, 1 bring out.
  const struct {
    const char* option;
    int max, min;
    const char* storedMax;
    const char* storedMin;
  } cases[] = {
      {"resync_faster", 0, 0, "600000", "300000"},
      {"resync_slower", 5, 1, "600000", "10000"},
      {"resync_manual", 400000, 20000, "400000", "20000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // Here 1 is success and 0 a refusal, unlike ORVARAIDResyncSpeedUpdate, which returns 0 for
    // success.
    EXPECT_EQ(ORVARAIDResyncSpeedSet(c.option, c.max, c.min), 1);
    EXPECT_EQ(Setting("resync_speed_option"), c.option);
    EXPECT_EQ(Setting("max_resync_speed"), c.storedMax);
    EXPECT_EQ(Setting("min_resync_speed"), c.storedMin);
    EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), std::stoi(c.storedMax));
    EXPECT_EQ(RAIDGlobalSyncSpeedMinGet(), std::stoi(c.storedMin));
  }
}

TEST_F(ResyncSpeed, RefusesMinAboveMaxForEveryOption) {
  ClearSyslog();
  // resync_faster would not use these numbers, yet a minimum above the maximum is refused before
  // the option matters. Nothing is stored and the kernel is left alone.
  EXPECT_EQ(ORVARAIDResyncSpeedSet("resync_faster", 100, 200), 0);
  EXPECT_EQ(LinesWith("speed_limit_max (100) should be larger than speed_limit_min (200)").size(), 1u);
  EXPECT_EQ(ORVARAIDResyncSpeedSet("resync_sometimes", 2, 1), 0);
  EXPECT_EQ(ORVARAIDResyncSpeedSet(nullptr, 2, 1), 0);
  EXPECT_EQ(Setting("resync_speed_option"), "(absent)");
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), 200000);
}

// Each case would be refused by the kernel's limits if the two writes came in the other order.
TEST_F(ResyncSpeed, OrdersTheKernelWritesSoThatMinNeverExceedsMax) {
  // In the first case the new minimum 300000 is above the old maximum 200000, so the maximum must
  // rise first. In the second the new maximum 100000 is below the old minimum 150000, so the
  // minimum must drop first.
  const struct {
    int kernelMax, kernelMin;
    const char* max;
    const char* min;
  } cases[] = {
      {200000, 1000, "500000", "300000"},   // max first
      {200000, 150000, "100000", "50000"},  // min first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.max) + "/" + c.min);
    Kernel(c.kernelMax, c.kernelMin);
    Store("resync_manual", c.max, c.min);
    EXPECT_EQ(ORVARAIDResyncSpeedUpdate(), 0);
    EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), std::stoi(c.max));
    EXPECT_EQ(RAIDGlobalSyncSpeedMinGet(), std::stoi(c.min));
  }
}

TEST_F(ResyncSpeed, WritesTheDefaultsForAMissingSection) {
  int max = 0, min = 0;
  // Reading has a side effect here: with no section, the resync_slower values are returned and
  // also saved. They are not applied, so the kernel keeps 200000.
  EXPECT_EQ(ORVARAIDResyncSpeedGetFromConfig(&max, &min), 0);
  EXPECT_EQ(max, 600000);
  EXPECT_EQ(min, 10000);
  EXPECT_EQ(Setting("resync_speed_option"), "resync_slower");
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), 200000);

  Store("resync_manual", "300000", "2000");
  EXPECT_EQ(ORVARAIDResyncSpeedGetFromConfig(&max, &min), 0);
  EXPECT_EQ(max, 300000);
  EXPECT_EQ(min, 2000);
}

// A read that fails (lock 8 held beyond the wait) is not taken for a missing section: the stored speeds stay. The
// holder lets go soon after the wait expired, so a write of the defaults would get through.
TEST_F(ResyncSpeed, WritesNothingWhenTheSettingsCannotBeRead) {
  Store("resync_manual", "300000", "2000");
  const auto before = ReadFile(kSettings);
  {
    // Keeps the settings lock, so the read inside this block has to give up waiting.
    const StorageLockHolder holder(SPACE_LOCK_RAID_SETTING_CONF);
    ASSERT_TRUE(holder.Held());
    int max = 0, min = 0;
    EXPECT_EQ(ORVARAIDResyncSpeedGetFromConfig(&max, &min), -1);
    // The defaults are handed out even when the call fails, so only the return value tells them
    // from stored speeds.
    EXPECT_EQ(max, 600000);
    EXPECT_EQ(min, 10000);
  }
  EXPECT_EQ(ReadFile(kSettings), before);
}

TEST_F(ResyncSpeed, FailsForAMissingKey) {
  // The section exists but lacks one key. That is an error and no reason to write defaults, and
  // the maximum that could be read is not applied on its own.
  ASSERT_TRUE(ReplaceFile(kSettings, "[ResyncSpeed]\nmax_resync_speed=\"300000\"\n"));
  ClearSyslog();
  EXPECT_EQ(ORVARAIDResyncSpeedUpdate(), -1);
  EXPECT_EQ(LinesWith("Failed to get value of key 'min_resync_speed' in hash 'ResyncSpeed'").size(), 1u);
  EXPECT_EQ(Setting("max_resync_speed"), "300000");
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), 200000);
}

TEST_F(ResyncSpeed, ReadsAndGuardsTheKernelLimits) {
  // An empty limit file reads as 0, whereas a missing one, tested at the end, gives -1.
  ASSERT_TRUE(ReplaceFile(kMin, ""));
  EXPECT_EQ(RAIDGlobalSyncSpeedMinGet(), 0);
  Kernel(5000, 1000);
  ClearSyslog();
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxSet(999), -1);
  EXPECT_EQ(RAIDGlobalSyncSpeedMinSet(5001), -1);
  EXPECT_EQ(LinesWith("speed_limit_max (999) should be larger than speed_limit_min (1000)").size(), 1u);
  EXPECT_EQ(LinesWith("speed_limit_max (5000) should be larger than speed_limit_min (5001)").size(), 1u);
  // Equal limits are allowed; only a minimum above the maximum is refused.
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxSet(1000), 0);
  EXPECT_EQ(RAIDGlobalSyncSpeedMinSet(1000), 0);
  EXPECT_EQ(ReadFile(kMax).value_or(""), "1000");
  std::remove(kMax);
  EXPECT_EQ(RAIDGlobalSyncSpeedMaxGet(), -1);
  // A minimum cannot be checked without the current maximum, so the setter fails even for a value
  // as low as 10.
  EXPECT_EQ(RAIDGlobalSyncSpeedMinSet(10), -1);
}

using raid::JudgeLowPerformance;
using raid::LowPerformanceArray;
using raid::LowPerformanceRecord;
using raid::SerialDisk;

TEST(LowPerformance, JudgesADiskByTheListsOfItsArrays) {
  // The first list of a record is the current one and the others are earlier. An array named
  // uuid-a finds the record "uuid-a:extra", and the serial SER-A finds the entry SER-A1, so
  // neither comparison needs the full string.
  const std::vector<LowPerformanceRecord> records = {
      {"uuid-a:extra", {"SER-B,SER-C", "", "SER-A1", "", ""}},
      {"uuid-b", {"SER-A1,SER-D", "", "", "", ""}},
  };
  // Turns the serials of a current list back into disk names: SER-A1,SER-D becomes "sda,sdd".
  const std::vector<SerialDisk> disks = {{"sda", "SER-A1"}, {"sdb", "SER-B"}, {"sdd", "SER-D"}, {"sde", "OTHER"}};
  // With both arrays given, uuid-a answers "past" and uuid-b, which would say "now", is not asked.
  // An array flagged false is skipped, and a disk without a serial is normal even where the
  // current list is filled.
  const struct {
    const char* name;
    std::string serial;
    std::vector<LowPerformanceArray> arrays;
    const char* status;
    const char* list;
  } cases[] = {
      {"earlier list", "SER-A", {{"uuid-a", true}}, "past", ""},
      {"current list", "SER-A", {{"uuid-b", true}}, "now", "sda,sdd"},
      {"first array decides", "SER-A", {{"uuid-a", true}, {"uuid-b", true}}, "past", ""},
      {"not a member", "SER-A", {{"uuid-a", false}, {"uuid-b", false}}, "normal", ""},
      {"no record", "SER-A", {{"uuid-c", true}}, "normal", ""},
      {"only system arrays", "SER-A", {}, "normal", ""},
      {"no serial", "", {{"uuid-b", true}}, "normal", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto judged = JudgeLowPerformance(c.serial, c.arrays, records, disks);
    EXPECT_EQ(judged.status, c.status);
    EXPECT_EQ(judged.disks, c.list);
  }
}

// Buffers that are not written by a failed read would be taken for a status; they are emptied first.
TEST(LowPerformance, AnUnreadableStatusReadsAsEmpty) {
  char status[16] = "garbage";
  char list[16] = "garbage";
  ClearSyslog();
  // The call returns 0 although nothing could be read, so callers have to look at the strings. Two
  // log lines are expected, one for each value.
  EXPECT_EQ(ORVADiskLowPerformanceInRaidStatusCacheGet("/dev/sdz", status, sizeof status, list, sizeof list), 0);
  EXPECT_STREQ(status, "");
  EXPECT_STREQ(list, "");
  EXPECT_EQ(LinesWith("Can't get the serial number from /dev/sdz").size(), 2u);

  // One value is stored under the bare name and one under the /dev/ path; both have to reach the
  // same disk's cache.
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdz", "low_perf_in_raid", "now"), 0);
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("/dev/sdz", "low_perf_in_raid_disk_list", "sdz,sdy"), 0);
  ClearSyslog();
  EXPECT_EQ(ORVADiskLowPerformanceInRaidStatusCacheGet("/dev/sdz", status, sizeof status, list, sizeof list), 0);
  EXPECT_STREQ(status, "now");
  EXPECT_STREQ(list, "sdz,sdy");
  EXPECT_TRUE(LinesWith("Can't get the serial number").empty());

  // A null buffer is refused even when a size is given for it.
  EXPECT_EQ(ORVADiskLowPerformanceInRaidStatusCacheGet("/dev/sdz", nullptr, 1, list, sizeof list), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(RAIDLowPerformanceDiskCacheUpdate(nullptr), -1);
}

}  // namespace
}  // namespace orva::test
