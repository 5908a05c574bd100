// The companions of the bridge: the resync-rate helper, the space size limit of a pair, the partition filter over the
// package's disk record, and the migration log.
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/ha.h>

#include "base/file.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/ha/installed_core.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

constexpr const char* kSettings = "/etc/orvainfo.conf";
constexpr const char* kDiskInfo = "/var/lib/ha//disk_info";

TEST(HAResyncRate, RunsThePackagesHelperAndAnswersItsExitCode) {
  constexpr const char* kHelper = "/var/packages/DuoStandby/target/etc/tqaessential.sh";
  EXPECT_EQ(ORVAHADrbdAdjustCMinRate(), -1);  // no package
  const auto helper = ScriptTool(kHelper, "echo \"$@\" >/tmp/essential.args; exit 3");
  EXPECT_EQ(ORVAHADrbdAdjustCMinRate(), 3);
  EXPECT_EQ(ReadFile("/tmp/essential.args").value_or(""), "adjust-drbd-c-min-rate\n");
}

TEST(HASpaceSizeLimit, IsNoneOnThePassiveUnitElseTheSettingInGiB) {
  constexpr uint64_t k400TiB = 439804651110400;
  const struct {
    bool library, running, active;
    const char* setting;  // the value of max_ha_spacesize_gb, or no key
    uint64_t limit;
  } cases[] = {
      {false, false, false, nullptr, k400TiB},
      {false, false, false, "200", 214748364800},
      {true, true, false, "200", 0},  // the passive unit of a running pair
      {true, true, false, nullptr, 0},
      {true, true, true, nullptr, k400TiB},
      {true, true, true, "200", 214748364800},
      {true, true, true, "", k400TiB},
      {true, true, true, "3000000", uint64_t{3000000} << 30},
      {true, false, false, "7", uint64_t{7} << 30},  // installed, but not running
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("library %d running %d active %d setting %s", c.library, c.running, c.active,
                        c.setting ? c.setting : "(none)"));
    std::optional<InstalledCore> core;
    if (c.library) core.emplace(HA_CORE_FAKE);
    if (c.library) InstalledCore::Set(FAKE_CORE_RUNNING, c.running);
    if (c.library) InstalledCore::Set(FAKE_CORE_ACTIVE, c.active);
    if (c.setting) {
      ASSERT_EQ(OLIBCFileSetKeyValue(kSettings, "max_ha_spacesize_gb", c.setting, nullptr), 1);
    } else {
      ASSERT_GE(OLIBCFileRemoveKey(kSettings, "max_ha_spacesize_gb"), 0);
    }
    EXPECT_EQ(ORVAHASpaceSizeLimit(), c.limit);
  }
}

TEST(HAMigrationLog, WritesTheMessageWithThePidAtTheGivenPriority) {
  __mgrtlog(LOG_WARNING, "[MGRT-%s] %s:%d: %s", "WARN", "drbd.c", 321, "resync of r7 is slow");
  const auto lines = LinesWith("[MGRT-WARN] drbd.c:321: resync of r7 is slow");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].priority, "<12>");
  const std::string withPid = Format("[%d]: [MGRT-WARN] drbd.c:321:", getpid());
  const auto all = SyslogLines();
  EXPECT_TRUE(std::ranges::any_of(all, [&](const std::string& line) { return line.find(withPid) != line.npos; }));
}

// A running pair whose package has recorded its disks.
class HAFilterPartition : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.emplace(HA_CORE_FAKE);
    InstalledCore::Set(FAKE_CORE_RUNNING, true);
  }
  void TearDown() override { std::filesystem::remove_all("/var/lib/ha"); }

  static void Record(const std::string& content) {
    std::filesystem::create_directories("/var/lib/ha");
    ASSERT_TRUE(ReplaceFile(kDiskInfo, content));
  }

  std::optional<InstalledCore> core_;
};

TEST_F(HAFilterPartition, LeavesTheListAloneWhileThePackageDoesNotRun) {
  InstalledCore::Set(FAKE_CORE_RUNNING, false);
  auto list = ListOf({"/dev/none1", "/dev/none2"});
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), 0);
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"/dev/none1", "/dev/none2"}));
  core_.reset();
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), 0);
  EXPECT_EQ(list->count, 2);
}

TEST_F(HAFilterPartition, FailsWithoutTheRecordOfTheDisks) {
  auto list = ListOf({"/dev/none1", "/dev/none2"});
  EXPECT_EQ(ORVAHAFilterPartition(nullptr), -1);
  EXPECT_EQ(LinesWith("Invalid argument").size(), 1U);
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), -1);
  EXPECT_EQ(LinesWith("disk info file not exist.").size(), 1U);
  Record("[Other]\n0-1=S1\n");
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), -1);
  EXPECT_EQ(LinesWith("Failed to get DiskSerial.").size(), 1U);
  EXPECT_EQ(list->count, 2);
}

// The first entry is never examined: a list of one is answered without a look at any disk, even one that is not there.
TEST_F(HAFilterPartition, ExaminesNoEntryOfAListOfOne) {
  Record("[DiskSerial]\n0-1=S1\n");
  auto list = ListOf({"/dev/none1"});
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), 0);
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"/dev/none1"}));
  auto two = ListOf({"/dev/none1", "/dev/none2"});
  EXPECT_EQ(ORVAHAFilterPartition(two.get()), -1);
  EXPECT_EQ(LinesWith("Failed to get disk loc: /dev/none2.").size(), 1U);
}

// A SATA disk with two partitions, as sysfs shows it, faked in the sandbox's own block listings.
class SataDisk {
 public:
  SataDisk(const std::string& name, const std::string& serial) : name_(name) {
    const std::filesystem::path block =
        std::filesystem::path(kDevices) / name / "pci0000:00/0000:00:04.0/ata1/host0/target0:0:0/0:0:0:0/block" / name;
    std::filesystem::create_directories(block);
    std::ofstream(block / "size") << "4194304\n";
    std::ofstream(block / "serial") << serial << "\n";
    for (const int number : {1, 2}) {
      const auto partition = block / (name + std::to_string(number));
      std::filesystem::create_directories(partition);
      std::ofstream(partition / "partition") << number << "\n";
      std::ofstream(partition / "size") << "2048\n";
      std::filesystem::create_directory_symlink(partition, "/sys/class/block/" + partition.filename().string());
    }
    for (const char* listing : {"/sys/block/", "/sys/class/block/"}) {
      std::filesystem::create_directory_symlink(block, listing + name);
    }
  }
  SataDisk(const SataDisk&) = delete;
  SataDisk& operator=(const SataDisk&) = delete;
  ~SataDisk() {
    std::error_code ignored;
    for (const std::string& link : {"/sys/block/" + name_, "/sys/class/block/" + name_,
                                    "/sys/class/block/" + name_ + "1", "/sys/class/block/" + name_ + "2"}) {
      std::filesystem::remove(link, ignored);
    }
    std::filesystem::remove_all(std::filesystem::path(kDevices) / name_, ignored);
  }

  // The disk's slot as the package records it.
  std::string Slot() const {
    ORVADiskId id{};
    unsigned int unit = 0, slot = 0;
    const std::string path = "/dev/" + name_;
    if (DiskPathParse(path.c_str(), &id) < 0 || DiskGetLocation(&id, path.c_str(), &unit, &slot) < 0) {
      ADD_FAILURE() << "no location of " << path;
    }
    return Format("%u-%u", unit, slot);
  }

 private:
  static constexpr const char* kDevices = "/tmp/orva-sata-devices";
  std::string name_;
};

TEST_F(HAFilterPartition, RemovesThePartitionsOfADiskThatIsNotTheRecordedOne) {
  const SataDisk kept("sdx", "SERIAL-X"), replaced("sdy", "SERIAL-Y-NEW");
  Record("[DiskSerial]\n" + kept.Slot() + " = \" SERIAL-X \"\n" + replaced.Slot() + " = SERIAL-Y\n");
  auto list = ListOf({"/dev/sdy2", "/dev/sdx1", "/dev/sdx2", "/dev/sdy1", "/dev/sdy2"});
  EXPECT_EQ(ORVAHAFilterPartition(list.get()), 0);
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"/dev/sdy2", "/dev/sdx1", "/dev/sdx2"}));
  EXPECT_EQ(LinesWith(replaced.Slot() + " has wrong serial. -SERIAL-Y-:-SERIAL-Y-NEW-.").size(), 1U);
}

}  // namespace
}  // namespace orva::test
