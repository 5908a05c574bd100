// The system partitions of data disks on real devices: a new disk gets partitions 1 and 2 and joins the guest's
// system arrays, also while another disk joins them at once; a disk already there is left alone, one that carried
// the system before joins again as a fresh member, the model's settings keep a disk out of md1 or out of the system
// altogether, a disk that cannot join stops the list, and a failed system member is put back. Each test starts from
// disks that are new to the system.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space_disk_init.h>

#include "base/file.h"
#include "support/await.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Dump;
using blockdev::ListOf;
using blockdev::MemberStates;
using blockdev::Output;
using blockdev::PartitionOf;
using blockdev::Shell;

constexpr const char* kFirstDisk = "DISK0";
constexpr const char* kSecondDisk = "DISK1";
constexpr const char* kUsbDisk = "DISK2";
constexpr const char* kSettings = "/etc/orvainfo.conf";
constexpr const char* kModelDefaults = "/etc.defaults/orvainfo.conf";
constexpr const char* kRootArray = "/dev/md0";
constexpr const char* kSwapArray = "/dev/md1";
// Partitions 1 and 2 of layout 8.
constexpr uint64_t kRootSectors = 4980480;
constexpr uint64_t kSwapSectors = 4194304;

std::string Read(const char* path) { return orva::ReadFile(path).value_or(""); }

// Waits for the system arrays' recoveries; the members are 16 MiB.
void AwaitSystemArrays() { Shell("mdadm --wait /dev/md0 /dev/md1"); }

std::string Mdstat() { return Output("cat /proc/mdstat"); }

using orva::test::LoggedSoon;

// Takes a disk's partitions out of the system arrays, keeping what their superblocks say.
void LeaveSystemArrays(const std::string& disk) {
  AwaitSystemArrays();
  for (const auto& [md, number] : {std::pair{kRootArray, 1}, std::pair{kSwapArray, 2}}) {
    if (!MemberStates(md).contains(disk + std::to_string(number))) continue;
    const std::string partition = PartitionOf(disk, number);
    ASSERT_EQ(Shell(std::string("mdadm ") + md + " --fail " + partition + " --remove " + partition), 0) << Mdstat();
  }
}

// A disk new to the system: in neither system array, without superblocks and without partitions.
void MakeNew(const std::string& disk) {
  ASSERT_FALSE(disk.empty());
  LeaveSystemArrays(disk);
  Shell("mdadm --zero-superblock " + PartitionOf(disk, 1) + " " + PartitionOf(disk, 2));
  ASSERT_EQ(Shell("wipefs -a -q " + DevOf(disk)), 0);
  ASSERT_TRUE(Dump(disk).partitions.empty());
}

// The array UUID that the superblock of a partition names, as `mdadm --examine` finds it.
std::string ExaminedUuid(const std::string& partition) {
  std::istringstream lines(Output("mdadm --examine --export " + partition + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("MD_UUID=")) return line.substr(8);
  }
  return "";
}

// Both partitions of the disk are working members of md0 and md1.
void ExpectInBothArrays(const std::string& disk) {
  EXPECT_EQ(MemberStates(kRootArray)[disk + "1"], "in_sync") << Mdstat();
  EXPECT_EQ(MemberStates(kSwapArray)[disk + "2"], "in_sync") << Mdstat();
}

class SystemPartitions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings_ = Read(kSettings);
    defaults_ = Read(kModelDefaults);
    // The guest's system arrays have one slot; the model takes four disks into them.
    ASSERT_TRUE(orva::ReplaceFile(kSettings, settings_ + "max_sys_raid_disks=\"4\"\n"));
  }
  static void TearDownTestSuite() {
    orva::ReplaceFile(kSettings, settings_);
    orva::ReplaceFile(kModelDefaults, defaults_);
  }
  void SetUp() override {
    first_ = DiskBySerial(kFirstDisk);
    second_ = DiskBySerial(kSecondDisk);
    ASSERT_NO_FATAL_FAILURE(MakeNew(first_));
    ASSERT_NO_FATAL_FAILURE(MakeNew(second_));
  }
  void TearDown() override { ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_)); }

  // Makes the disk's system partitions and joins them, waiting for the recovery.
  static void Join(const std::string& disk) {
    ASSERT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({DevOf(disk)}).get(), 8), 0) << Mdstat();
    AwaitSystemArrays();
  }

  static inline std::string settings_;
  static inline std::string defaults_;
  std::string first_;
  std::string second_;
};

TEST_F(SystemPartitions, ANewDiskGetsItsSystemPartitionsAndJoinsBothArrays) {
  ASSERT_EQ(IsModelNeedDiskJoinSystem(), 1);
  ASSERT_NO_FATAL_FAILURE(Join(first_));
  const auto table = Dump(first_);
  ASSERT_EQ(table.partitions.size(), 2u);
  EXPECT_EQ(table.partitions.at(1).size, kRootSectors);
  EXPECT_EQ(table.partitions.at(2).size, kSwapSectors);
  ExpectInBothArrays(first_);
  EXPECT_EQ(blockdev::Detail(kRootArray)["MD_DEVICES"], "4");

  // Asked again, the disk is in the system: its table is not rewritten and its members stay.
  ASSERT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({first_}).get(), 8), 0);
  EXPECT_EQ(Dump(first_), table);
  ExpectInBothArrays(first_);
}

// Two creations side by side each widen md0 and md1 and add to them; neither may act on the pair while the other
// changes it (one that widens from a stale read gives an array more slots than the model takes). The race is run a
// few times, each from the arrays as the guest starts them: one slot each, so that both joins widen them.
TEST_F(SystemPartitions, TwoDisksJoiningAtOnceBothEndInBothArrays) {
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(MakeNew(first_));
    ASSERT_NO_FATAL_FAILURE(MakeNew(second_));
    for (const char* md : {kRootArray, kSwapArray}) {
      ASSERT_EQ(Shell(std::string("mdadm --grow ") + md + " --raid-devices=1 --force"), 0) << Mdstat();
    }
    std::vector<pid_t> joins;
    for (const std::string& disk : {first_, second_}) {
      const pid_t pid = fork();
      if (pid == 0) _exit(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({DevOf(disk)}).get(), 8) == 0 ? 0 : 1);
      joins.push_back(pid);
    }
    for (const pid_t pid : joins) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Mdstat() << Output("tail -n 30 /var/log/syslog");
    }
    AwaitSystemArrays();
    ExpectInBothArrays(first_);
    ExpectInBothArrays(second_);
    EXPECT_EQ(blockdev::Detail(kRootArray)["MD_DEVICES"], "4");
    EXPECT_EQ(blockdev::Detail(kSwapArray)["MD_DEVICES"], "4");
  }
}

// A disk from another system carries the superblock of that system's array on partition 1, which a scan at boot
// would assemble: its system partitions are made without it, before anything joins, and the disk then joins md0 as
// a fresh member whose partition answers as md0's.
TEST_F(SystemPartitions, ADiskFromAnotherSystemLosesItsOldArray) {
  ASSERT_EQ(SpaceSysDiskPartitionCreateByList(ListOf({DevOf(first_)}).get(), 8), 0);
  const std::string root = PartitionOf(first_, 1);
  ASSERT_EQ(Shell("mdadm -C /dev/md9 -e 1.0 -l1 -n2 --run --force " + root + " missing && mdadm -S /dev/md9"), 0);
  const std::string old = ExaminedUuid(root);
  ASSERT_FALSE(old.empty());
  ASSERT_NE(old, blockdev::Detail(kRootArray)["MD_UUID"]);

  EXPECT_EQ(SpaceSysDiskPartitionCreateByList(ListOf({DevOf(first_)}).get(), 8), 0);
  EXPECT_EQ(Output("mdadm --examine --scan").find(old), std::string::npos) << Output("mdadm --examine --scan");
  ASSERT_NO_FATAL_FAILURE(Join(first_));
  ExpectInBothArrays(first_);
  EXPECT_EQ(ExaminedUuid(root), blockdev::Detail(kRootArray)["MD_UUID"]) << Output("mdadm -E " + root);
}

TEST_F(SystemPartitions, WithoutDiskSwapADiskJoinsOnlyTheRootArray) {
  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_ + "disk_swap=\"no\"\n"));
  ASSERT_NO_FATAL_FAILURE(Join(second_));
  EXPECT_EQ(Dump(second_).partitions.size(), 2u);
  EXPECT_EQ(MemberStates(kRootArray)[second_ + "1"], "in_sync");
  EXPECT_FALSE(MemberStates(kSwapArray).contains(second_ + "2")) << Mdstat();
}

TEST_F(SystemPartitions, ADiskThatCarriesNoSystemIsSkippedAndCounted) {
  const std::string usb = DiskBySerial(kUsbDisk);
  ASSERT_FALSE(usb.empty());
  const auto before = Mdstat();
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({DevOf(usb), "/dev/nosuchdisk"}).get()), 2);
  EXPECT_EQ(Mdstat(), before);
  EXPECT_TRUE(Dump(usb).partitions.empty());

  // With "no_disk_system" a data disk's partition 1 stays out of md0; its swap partition is in md1 already.
  ASSERT_NO_FATAL_FAILURE(Join(first_));
  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_ + "no_disk_system=\"yes\"\n"));
  const std::string root = PartitionOf(first_, 1);
  ASSERT_EQ(Shell("mdadm /dev/md0 --fail " + root + " --remove " + root), 0);
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({DevOf(first_)}).get()), 0);
  EXPECT_FALSE(MemberStates(kRootArray).contains(first_ + "1"));
}

// A disk that cannot join stops the list: the disks after it are not added.
TEST_F(SystemPartitions, ADiskWithoutASwapPartitionFailsTheJoin) {
  ASSERT_EQ(SpaceSysDiskPartitionCreateByList(ListOf({DevOf(first_), DevOf(second_)}).get(), 8), 0);
  ASSERT_EQ(Shell("sfdisk -q --delete " + DevOf(first_) + " 2"), 0);
  ASSERT_TRUE(blockdev::AwaitGone(PartitionOf(first_, 2)));
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({DevOf(first_), DevOf(second_)}).get()), -1);
  EXPECT_TRUE(LoggedSoon("Failed to add [" + PartitionOf(first_, 2) + "] into /dev/md1"));
  EXPECT_TRUE(LoggedSoon("Failed to add [" + DevOf(first_) + "] into system"));
  EXPECT_FALSE(MemberStates(kRootArray).contains(second_ + "1")) << Mdstat();
  EXPECT_FALSE(MemberStates(kSwapArray).contains(second_ + "2")) << Mdstat();

  // A disk whose system partitions cannot be made fails the creation, and nothing joins.
  AwaitSystemArrays();
  const auto before = Mdstat();
  EXPECT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({"/dev/nosuchdisk"}).get(), 8), -1);
  EXPECT_TRUE(LoggedSoon("Failed to create system partition of disk [/dev/nosuchdisk]"));
  EXPECT_EQ(Mdstat(), before);
}

TEST_F(SystemPartitions, AFailedSystemMemberIsPutBack) {
  ASSERT_NO_FATAL_FAILURE(Join(first_));
  const std::string root = PartitionOf(first_, 1);
  ASSERT_EQ(Shell("mdadm /dev/md0 --fail " + root), 0);
  ASSERT_EQ(MemberStates(kRootArray)[first_ + "1"], "faulty");
  ASSERT_EQ(ORVAStgCoreSpaceSystemRaidRepair(), 0);
  AwaitSystemArrays();
  ExpectInBothArrays(first_);
}

// With the system on the isolated system disks the internal disks are none of the repair's, and this guest has no
// isolated system disk; a member that cannot be put back fails the repair.
TEST_F(SystemPartitions, ARepairFindsNoDiskOrCannotPutAMemberBack) {
  ASSERT_NO_FATAL_FAILURE(Join(first_));
  const std::string root = PartitionOf(first_, 1);
  ASSERT_EQ(Shell("mdadm /dev/md0 --fail " + root), 0);
  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_ + "isolated_disk_system=\"yes\"\n"));
  EXPECT_EQ(ORVAStgCoreSpaceSystemRaidRepair(), -1);
  EXPECT_TRUE(LoggedSoon("Fail to enum internal disks"));
  EXPECT_EQ(MemberStates(kRootArray)[first_ + "1"], "faulty");

  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_));
  ASSERT_EQ(Shell("mdadm --readonly /dev/md0"), 0) << Mdstat();
  const int repaired = ORVAStgCoreSpaceSystemRaidRepair();
  ASSERT_EQ(Shell("mdadm --readwrite /dev/md0"), 0) << Mdstat();
  EXPECT_EQ(repaired, -1);
  EXPECT_TRUE(LoggedSoon("Failed to repair system raid"));
  EXPECT_NE(MemberStates(kRootArray)[first_ + "1"], "in_sync");
}

}  // namespace
