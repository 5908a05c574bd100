// The system partitions of data disks: which system arrays a disk joins under the model's settings, which disks get
// new system partitions, and the refusals of a model that has no system arrays to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/locks.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_disk_init.h>

#include "base/file.h"
#include "base/owned.h"
#include "space/operations/system_join.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/util/test_helpers.h"

namespace {

using orva::test::FakeDisks;
using orva::test::LinesWith;
using orva::test::ListOf;

constexpr const char* kModel = "/etc/orvainfo.conf";
constexpr const char* kSystemSettings = "/etc.defaults/orvainfo.conf";
constexpr const char* kPorts = "/etc/orva/disk_port.conf";
constexpr const char* kCalls = "/tmp/sfdisk.calls";
constexpr const char* kRecordingSfdisk = "echo \"$*\" >>/tmp/sfdisk.calls\nexit 0\n";
constexpr const char* kRaidModel = "support_raid=\"yes\"\n";
// The lock of the system arrays, which other programs' joins take too, and what its holder leaves when it lets go.
constexpr const char* kSystemArrayLock = "/run/space/lock/system_raid.lock";
constexpr const char* kLetGo = "/tmp/system-array-lock.released";
constexpr auto kHoldFor = std::chrono::milliseconds(300);

void Write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(orva::ReplaceFile(path, content));
}

std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  std::ifstream file(kCalls);
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  return calls;
}

// Whether sfdisk was run on a disk, named as "sdb" or "/dev/sdb".
bool AnyCallOn(const std::string& disk) {
  for (const auto& call : Calls()) {
    if (call.ends_with(" " + disk) || call.ends_with(" /dev/" + disk)) return true;
  }
  return false;
}

// Whether the call waits while another process holds the lock of the system arrays: the holder marks that it lets go
// just before it ends, which releases the lock, so a call that waited comes back after the mark.
bool WaitsForTheSystemArrayLock(const std::function<int()>& call) {
  ::unlink(kLetGo);
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const orva::Fd reader(ready[0]), writer(ready[1]);
  const pid_t holder = orva::test::Spawn([&] {
    std::filesystem::create_directories(std::filesystem::path(kSystemArrayLock).parent_path());
    const char held = OLIBCFileLockByFile(kSystemArrayLock, 1) >= 0 ? 'y' : 'n';
    if (::write(writer.Get(), &held, 1) != 1 || held != 'y') return 1;
    std::this_thread::sleep_for(kHoldFor);
    return orva::ReplaceFile(kLetGo, "") ? 0 : 1;
  });
  char held = 0;
  const bool taken = ::read(reader.Get(), &held, 1) == 1 && held == 'y';
  EXPECT_TRUE(taken);
  call();
  const bool waited = std::filesystem::exists(kLetGo);
  EXPECT_EQ(orva::test::Reap(holder), 0);
  return taken && waited;
}

using Members = std::vector<std::pair<const char*, uint32_t>>;

RAIDInfo* Array(const char* path, const Members& members) {
  RAIDInfo* info = RAIDInfoAlloc();
  std::strcpy(info->szPath, path);
  for (const auto& [member, state] : members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, member);
    disk->state = state;
    RAIDDiskListPush(&info->pDisks, disk);
  }
  return info;
}

// Which partitions of a disk join which system array, as "md0:1 md1:2", or "skipped".
std::string JoinOf(const RAIDSystem& system, const char* disk, int container, bool dualHead) {
  const auto plan = orva::space::PlanSystemJoin(orva::space::ReadSystemSettings(), dualHead, system, disk, container);
  if (!plan) return "failed";
  if (plan->skipped) return "skipped";
  std::string text;
  for (const auto& step : plan->steps) {
    if (!text.empty()) text += ' ';
    text += orva::Format("%s:%d", std::string(step.array->szPath).substr(5).c_str(), step.partition);
  }
  return text;
}

TEST(SystemJoin, TheSettingsThePlaceAndTheMembersDecideWhatJoins) {
  const Members root = {{"/dev/sda1", RAID_DISK_IN_SYNC}, {"/dev/sdb1", RAID_DISK_ERROR}};
  const Members swap = {{"/dev/sda2", RAID_DISK_IN_SYNC}, {"/dev/sdb2", RAID_DISK_IN_SYNC}};
  RAIDSystem both{Array("/dev/md0", root), Array("/dev/md1", swap)};
  RAIDSystem rootOnly{Array("/dev/md0", root), nullptr};
  struct Case {
    const char* settings;
    const RAIDSystem* system;
    const char* disk;
    int container;
    bool dualHead;
    const char* join;
  };
  const Case kCases[] = {
      {"", &both, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, "md0:1 md1:2"},
      {"", &both, "/dev/sda", ORVA_DISK_CONTAINER_INTERNAL, false, ""},
      // A member that failed on error is added again; its healthy swap member is left alone.
      {"", &both, "/dev/sdb", ORVA_DISK_CONTAINER_INTERNAL, false, "md0:1"},
      {"", &rootOnly, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, "md0:1"},
      {"disk_swap=\"no\"\n", &both, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, "md0:1"},
      {"no_disk_system=\"yes\"\n", &both, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, "md1:2"},
      {"no_disk_system=\"yes\"\ndisk_swap=\"no\"\n", &both, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, ""},
      {"", &both, "/dev/sdc", ORVA_DISK_CONTAINER_EUNIT, false, "skipped"},
      {"", &both, "/dev/sdc", ORVA_DISK_CONTAINER_EXTERNAL, false, "skipped"},
      {"", &both, "/dev/sdc", ORVA_DISK_CONTAINER_EUNIT, true, "md0:1 md1:2"},
      {"isolated_disk_system=\"yes\"\n", &both, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false, "skipped"},
      {"isolated_disk_system=\"yes\"\n", &both, "/dev/sysd1", ORVA_DISK_CONTAINER_SYSTEM, false, "md0:1 md1:2"},
  };
  for (const auto& c : kCases) {
    Write(kSystemSettings, c.settings);
    EXPECT_EQ(JoinOf(*c.system, c.disk, c.container, c.dualHead), c.join)
        << c.settings << c.disk << " container " << c.container;
  }
  Write(kSystemSettings, "");
  RAIDSystem noRoot{};
  EXPECT_EQ(JoinOf(noRoot, "/dev/sdc", ORVA_DISK_CONTAINER_INTERNAL, false), "failed");
  EXPECT_FALSE(LinesWith("Failed to get system disk status of [/dev/sdc]").empty());
  RAIDSystemFree(&both);
  RAIDSystemFree(&rootOnly);
}

class SystemPartitions : public testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kCalls);
    Write(kModel, "");
    Write(kSystemSettings, "");
    Write(kPorts, "sda=internal\nsdb=internal\nsdc=internal\n");
    disks_.Add("sda", kDiskSectors, {});
    disks_.Add("sdb", kDiskSectors, {});
    disks_.Add("sdc", kDiskSectors, {});
    orva::test::ClearSyslog();
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override {
    ::unlink(kCalls);
    ::unlink(kModel);
    ::unlink(kPorts);
  }

  static constexpr uint64_t kDiskSectors = 16 * 1024 * 1024;
  FakeDisks disks_{kRecordingSfdisk};
};

// Without RAID the system lives on partition 1 of the first disk, which a new system partition table would wipe;
// it is known by its whole disk in whatever form a caller names it.
TEST_F(SystemPartitions, WithoutRaidTheSystemDiskIsSparedHoweverItIsNamed) {
  char systemDevice[128] = "";
  ASSERT_EQ(ORVADiskSysDevicePathGet(systemDevice, sizeof systemDevice), 0);
  ASSERT_STREQ(systemDevice, "/dev/sda1");
  for (const auto& names : std::vector<std::vector<std::string>>{
           {"sda", "sdb"}, {"/dev/sda", "sdb"}, {"/dev/sda1", "/dev/sdb"}, {"sdb", "sda"}}) {
    SCOPED_TRACE(names.front());
    ::unlink(kCalls);
    EXPECT_EQ(SpaceSysDiskPartitionCreateByList(ListOf(names).get(), 8), 0);
    EXPECT_FALSE(AnyCallOn("sda")) << Calls().front();
    EXPECT_TRUE(AnyCallOn("sdb"));
  }
  ::unlink(kCalls);
  EXPECT_EQ(SpaceSysDiskPartitionCreateByPath("sda", 8), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(SpaceSysDiskPartitionCreateByPath("sdc", 8), 0);
  EXPECT_TRUE(AnyCallOn("sdc"));
}

TEST_F(SystemPartitions, WithoutRaidAFailedDiskStopsTheListAndNothingJoins) {
  // sdb cannot be wiped: sdc, after it, is not touched.
  const auto failing = orva::test::ScriptTool(ORVA_LIBEXECDIR "/sfdisk",
                                              "echo \"$*\" >>/tmp/sfdisk.calls\ncase \"$*\" in *sdb) exit 1;; esac\n");
  EXPECT_EQ(SpaceSysDiskPartitionCreateByList(ListOf({"sdb", "sdc"}).get(), 8), -1);
  EXPECT_FALSE(LinesWith("Failed to create system partition of disk [sdb]").empty());
  EXPECT_FALSE(AnyCallOn("sdc"));
  EXPECT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({"sdb"}).get(), 8), -1);
  EXPECT_FALSE(LinesWith("Failed to create system partitions").empty());
}

TEST_F(SystemPartitions, WithoutRaidNoDiskJoinsTheSystem) {
  EXPECT_EQ(IsModelNeedDiskJoinSystem(), 0);
  EXPECT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({"sda", "sdc"}).get(), 8), 0);
  EXPECT_FALSE(AnyCallOn("sda"));
  EXPECT_TRUE(AnyCallOn("sdc"));
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({"sdc"}).get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_FALSE(LinesWith("This model does not support add disk to system").empty());
}

// The sandbox runs no md0: a RAID model then touches no disk, whatever it is asked.
TEST_F(SystemPartitions, ARaidModelWithoutSystemArraysTouchesNoDisk) {
  Write(kModel, kRaidModel);
  EXPECT_EQ(IsModelNeedDiskJoinSystem(), 1);
  EXPECT_EQ(SpaceSysDiskPartitionCreateByList(ListOf({"sdb", "sdc"}).get(), 8), -1);
  EXPECT_FALSE(LinesWith("Failed to get system RAID info").empty());
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({"sdb"}).get()), -1);
  EXPECT_EQ(SpaceSysDiskAddByPath("sdb"), -1);
  EXPECT_EQ(ORVASpaceDiskSysPartitionJoin(ListOf({"sdb"}).get()), -1);
  EXPECT_FALSE(LinesWith("Failed to add all disks into system").empty());
  EXPECT_EQ(ORVAStgCoreSpaceSystemRaidRepair(), -1);
  EXPECT_FALSE(LinesWith("Fail to get system RAID").empty());
  EXPECT_TRUE(Calls().empty());

  // A model that keeps new disks out of the system arrays joins nothing, so there is nothing to fail.
  Write(kModel, std::string(kRaidModel) + "support_sys_adjust=\"yes\"\n");
  EXPECT_EQ(IsModelNeedDiskJoinSystem(), 0);
  EXPECT_EQ(ORVASpaceDiskSysPartitionJoin(ListOf({"sdb"}).get()), 0);
  Write(kModel, std::string(kRaidModel) + "support_dual_head=\"yes\"\n");
  EXPECT_EQ(IsModelNeedDiskJoinSystem(), 0);
  EXPECT_EQ(ORVAStgCoreSpaceSystemRaidRepair(), -1);
  EXPECT_TRUE(Calls().empty());
}

// Two joins at once would each read md0 and md1 and widen and add to them while the other does: every entry that
// reads and changes them waits for the other's lock. Making partitions touches one disk and does not wait.
TEST_F(SystemPartitions, ChangesOfTheSystemArraysWaitForEachOther) {
  Write(kModel, kRaidModel);
  const auto disks = ListOf({"sdb"});
  EXPECT_TRUE(WaitsForTheSystemArrayLock([&] { return SpaceSysDiskAddByList(disks.get()); }));
  EXPECT_TRUE(WaitsForTheSystemArrayLock([&] { return SpaceSysDiskAddByPath("sdb"); }));
  EXPECT_TRUE(WaitsForTheSystemArrayLock([&] { return ORVASpaceDiskSysPartitionJoin(disks.get()); }));
  EXPECT_TRUE(WaitsForTheSystemArrayLock(ORVAStgCoreSpaceSystemRaidRepair));
  EXPECT_FALSE(WaitsForTheSystemArrayLock([&] { return SpaceSysDiskPartitionCreateByList(disks.get(), 8); }));
  // The lock is let go on every path: a second call does not wait for the first.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SpaceSysDiskAddByList(disks.get()), -1);
  EXPECT_EQ(SpaceSysDiskAddByList(disks.get()), -1);
  EXPECT_LT(orva::test::SecondsSince(start), 5.0);
}

TEST_F(SystemPartitions, BadArgumentsAndTheSteadyRefusals) {
  const auto disks = ListOf({"sdb"});
  struct Case {
    const char* what;
    int answer;
  };
  const Case kCases[] = {
      {"create and join without disks", ORVASpaceDiskSysPartitionCreateAndJoin(nullptr, 8)},
      {"create and join without version", ORVASpaceDiskSysPartitionCreateAndJoin(disks.get(), 0)},
      {"join", ORVASpaceDiskSysPartitionJoin(nullptr)},
      {"create by list", SpaceSysDiskPartitionCreateByList(nullptr, 8)},
      {"create by path", SpaceSysDiskPartitionCreateByPath(nullptr, 8)},
      {"add by list", SpaceSysDiskAddByList(nullptr)},
      {"add by path", SpaceSysDiskAddByPath(nullptr)},
      {"select and create", ORVASpaceDiskSysPartitionSelectAndCreate()},
      {"adjust", ORVASysRaidAdjust()},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.answer, -1) << c.what;
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(SpaceSysDiskAddByList(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASysRaidAdjust(), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
