// File-system checks and flags on the guest's real disks and tools: a damaged ext4 repaired by e2fsck counts as
// fixed and then checks clean, the kernel's name of a real block device, and no-copy-on-write on btrfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <string>

#include <orva/storage/fs.h>

#include "base/guard.h"
#include "base/owned.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Shell;

constexpr const char* kExtDisk = "DISK0";
constexpr const char* kBtrfsDisk = "DISK1";
constexpr const char* kMountPoint = "/mnt/nocow";

std::string Disk(const char* serial) {
  const std::string disk = DiskBySerial(serial);
  EXPECT_FALSE(disk.empty()) << serial;
  return disk;
}

TEST(FileSystemChecks, ADamagedExt4IsRepairedAndThenClean) {
  const std::string device = DevOf(Disk(kExtDisk));
  ASSERT_EQ(Shell("mkfs.ext4 -q -F " + device), 0);
  EXPECT_EQ(ORVAFSCheck(device.c_str()), 0);

  // lost+found's inode cleared under its directory entry, and the file system flagged as having errors, so that the
  // read-only pass looks and finds it; the repair fixes it and e2fsck exits 1.
  ASSERT_EQ(Shell("debugfs -w -R 'clri <11>' " + device + " && debugfs -w -R 'ssv state 2' " + device), 0);
  ASSERT_EQ(Shell("e2fsck -n " + device), 4);
  EXPECT_EQ(ORVAFSCheck(device.c_str()), 1);
  EXPECT_EQ(Shell("e2fsck -fn " + device), 0);
  EXPECT_EQ(ORVAFSCheck(device.c_str()), 0);
}

TEST(FileSystemChecks, TheKernelNameOfABlockDevice) {
  const std::string disk = Disk(kExtDisk);
  char name[32] = "";
  EXPECT_EQ(ORVAFSGetDiskNameByDevice(DevOf(disk).c_str(), name, sizeof name), 0);
  EXPECT_EQ(name, disk);
}

TEST(FileSystemChecks, NoCopyOnWriteOnBtrfs) {
  const std::string device = DevOf(Disk(kBtrfsDisk));
  ASSERT_EQ(
      Shell("mkfs.btrfs -q -f " + device + " && mkdir -p " + kMountPoint + " && mount " + device + " " + kMountPoint),
      0);
  const orva::Guard unmount([] { Shell(std::string("umount ") + kMountPoint); });
  const std::string file = std::string(kMountPoint) + "/image";
  ASSERT_EQ(Shell("touch " + file), 0);

  EXPECT_EQ(ORVAFSCheck(device.c_str()), 0);
  EXPECT_EQ(ORVAFSSetNodatacow(file.c_str()), 0);
  const orva::Fd opened(::open(file.c_str(), O_RDONLY));
  int flags = 0;
  ASSERT_EQ(::ioctl(opened.Get(), FS_IOC_GETFLAGS, &flags), 0);
  EXPECT_TRUE(flags & FS_NOCOW_FL);
}

}  // namespace
