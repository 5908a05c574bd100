// The system partitions of data disks on real devices: a new disk gets partitions 1 and 2 and joins the guest's
// system arrays, a disk already there is left alone, the model's settings keep a disk out of md1 or out of the system
// altogether, and a failed system member is put back. The tests run in order on one machine.
#include <gtest/gtest.h>

#include <string>

#include <orva/storage/raid.h>
#include <orva/storage/space_disk_init.h>

#include "base/file.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Dump;
using blockdev::ListOf;
using blockdev::MemberStates;
using blockdev::Output;
using blockdev::Shell;

constexpr const char* kFirstDisk = "DISK0";
constexpr const char* kSecondDisk = "DISK1";
constexpr const char* kUsbDisk = "DISK2";
constexpr const char* kSettings = "/etc/orvainfo.conf";
constexpr const char* kModelDefaults = "/etc.defaults/orvainfo.conf";
// Partitions 1 and 2 of layout 8.
constexpr uint64_t kRootSectors = 4980480;
constexpr uint64_t kSwapSectors = 4194304;

std::string Read(const char* path) { return orva::ReadFile(path).value_or(""); }

// Waits for the system arrays' recoveries; the members are 16 MiB.
void AwaitSystemArrays() { Shell("mdadm --wait /dev/md0 /dev/md1 >/dev/null 2>&1"); }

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
  void TearDown() override { ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_)); }

  static inline std::string settings_;
  static inline std::string defaults_;
};

TEST_F(SystemPartitions, ANewDiskGetsItsSystemPartitionsAndJoinsBothArrays) {
  const std::string disk = DiskBySerial(kFirstDisk);
  ASSERT_FALSE(disk.empty());
  ASSERT_EQ(IsModelNeedDiskJoinSystem(), 1);
  ASSERT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({DevOf(disk)}).get(), 8), 0);
  AwaitSystemArrays();
  const auto table = Dump(disk);
  ASSERT_EQ(table.partitions.size(), 2u);
  EXPECT_EQ(table.partitions.at(1).size, kRootSectors);
  EXPECT_EQ(table.partitions.at(2).size, kSwapSectors);
  EXPECT_EQ(MemberStates("/dev/md0")[disk + "1"], "in_sync") << Output("cat /proc/mdstat");
  EXPECT_EQ(MemberStates("/dev/md1")[disk + "2"], "in_sync") << Output("cat /proc/mdstat");
  EXPECT_EQ(blockdev::Detail("/dev/md0")["MD_DEVICES"], "4");

  // Asked again, the disk is in the system: its table is not rewritten and its members stay.
  ASSERT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({disk}).get(), 8), 0);
  EXPECT_EQ(Dump(disk), table);
  EXPECT_EQ(MemberStates("/dev/md0")[disk + "1"], "in_sync");
  EXPECT_EQ(MemberStates("/dev/md1")[disk + "2"], "in_sync");
}

TEST_F(SystemPartitions, WithoutDiskSwapADiskJoinsOnlyTheRootArray) {
  const std::string disk = DiskBySerial(kSecondDisk);
  ASSERT_FALSE(disk.empty());
  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_ + "disk_swap=\"no\"\n"));
  ASSERT_EQ(ORVASpaceDiskSysPartitionCreateAndJoin(ListOf({DevOf(disk)}).get(), 8), 0);
  AwaitSystemArrays();
  EXPECT_EQ(Dump(disk).partitions.size(), 2u);
  EXPECT_EQ(MemberStates("/dev/md0")[disk + "1"], "in_sync");
  EXPECT_FALSE(MemberStates("/dev/md1").contains(disk + "2")) << Output("cat /proc/mdstat");
}

TEST_F(SystemPartitions, ADiskThatCarriesNoSystemIsSkippedAndCounted) {
  const std::string usb = DiskBySerial(kUsbDisk);
  ASSERT_FALSE(usb.empty());
  const auto before = Output("cat /proc/mdstat");
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({DevOf(usb), "/dev/nosuchdisk"}).get()), 2);
  EXPECT_EQ(Output("cat /proc/mdstat"), before);
  EXPECT_TRUE(Dump(usb).partitions.empty());

  // With "no_disk_system" a data disk's partition 1 stays out of md0; its swap partition is in md1 already.
  const std::string disk = DiskBySerial(kFirstDisk);
  ASSERT_TRUE(orva::ReplaceFile(kModelDefaults, defaults_ + "no_disk_system=\"yes\"\n"));
  ASSERT_EQ(Shell("mdadm /dev/md0 --fail " + DevOf(disk) + "1 --remove " + DevOf(disk) + "1 >/dev/null 2>&1"), 0);
  EXPECT_EQ(SpaceSysDiskAddByList(ListOf({DevOf(disk)}).get()), 0);
  EXPECT_FALSE(MemberStates("/dev/md0").contains(disk + "1"));
}

TEST_F(SystemPartitions, AFailedSystemMemberIsPutBack) {
  const std::string disk = DiskBySerial(kFirstDisk);
  const std::string root = DevOf(disk) + "1";
  // The earlier test left partition 1 out of md0; it comes back as a faulty member would.
  if (!MemberStates("/dev/md0").contains(disk + "1")) {
    ASSERT_EQ(Shell("mdadm --zero-superblock " + root + " && mdadm /dev/md0 --add " + root + " >/dev/null"), 0);
    AwaitSystemArrays();
  }
  ASSERT_EQ(Shell("mdadm /dev/md0 --fail " + root + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(MemberStates("/dev/md0")[disk + "1"], "faulty");
  ASSERT_EQ(ORVAStgCoreSpaceSystemRaidRepair(), 0);
  AwaitSystemArrays();
  EXPECT_EQ(MemberStates("/dev/md0")[disk + "1"], "in_sync") << Output("cat /proc/mdstat");
  EXPECT_EQ(MemberStates("/dev/md1")[disk + "2"], "in_sync");
}

}  // namespace
