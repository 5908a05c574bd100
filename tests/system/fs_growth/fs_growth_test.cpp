// File-system growth on real devices and tools: ext4, ext3 and btrfs on logical volumes that grow beneath them. Each
// must report that it cannot grow while it fills its device, that it can once the device grew, grow to the device's
// end with its files unchanged, and then need nothing more. The limits of the ext formats are those of their
// features: 64bit for ext4, the reserved group descriptors for ext3.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>

#include <orva/storage/btrfs.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>

#include "base/guard.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Output;
using blockdev::Shell;

constexpr const char* kDisk = "DISK0";
constexpr const char* kGroup = "vggrowth";
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kFirstMiB = 256;
constexpr uint64_t kGrownMiB = 512;

// The tests share one volume group on one disk, and each takes its own logical volume from it.
// Volumes stay until the suite ends, so their names must differ and the group needs room for all
// of them at full size: three times 512 MiB.
class FileSystemGrowth : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string disk = DiskBySerial(kDisk);
    ASSERT_FALSE(disk.empty());
    ASSERT_EQ(Shell("pvcreate -ff -y " + DevOf(disk) + " && vgcreate " + kGroup + " " + DevOf(disk)), 0);
  }
  // The group goes with its logical volumes, and nothing of them is left: no group, no logical volume, no device
  // node, nothing mounted.
  static void TearDownTestSuite() {
    const std::string disk = DevOf(DiskBySerial(kDisk));
    EXPECT_EQ(Shell(std::string("vgremove -ff -y ") + kGroup + " && pvremove -ff -y " + disk), 0);
    // These three queries list whatever LVM knows on the machine, not just this group, so a
    // leftover of another suite fails here too. Blanks and newlines are stripped, so that an empty
    // listing compares equal to "".
    EXPECT_EQ(Output("vgs --noheadings -o vg_name 2>/dev/null | tr -d ' \\n'"), "");
    EXPECT_EQ(Output("lvs --noheadings -o lv_path 2>/dev/null | tr -d ' \\n'"), "");
    EXPECT_EQ(Output("pvs --noheadings -o pv_name 2>/dev/null | tr -d ' \\n'"), "");
    EXPECT_TRUE(blockdev::AwaitGone(std::string("/dev/") + kGroup));
    EXPECT_EQ(Output(std::string("ls /dev/mapper | grep ") + kGroup), "");
    EXPECT_EQ(Output(std::string("grep -e ") + kGroup + " -e ' /mnt/' /proc/mounts"), "");
  }
  // A new logical volume of the first size; its path.
  static std::string Volume(const std::string& name) {
    // Signatures found at the start of the new volume are wiped without a question, so an earlier
    // file system on the same extents is not mistaken for a new one.
    EXPECT_EQ(Shell("lvcreate -y -W y -L " + std::to_string(kFirstMiB) + "M -n " + name + " " + kGroup), 0);
    return std::string("/dev/") + kGroup + "/" + name;
  }
  static void Grow(const std::string& volume) {
    // lvextend is not told to resize the file system, so only the device grows. That leaves the
    // gap of 256 MiB that the tests then close.
    ASSERT_EQ(Shell("lvextend -L " + std::to_string(kGrownMiB) + "M " + volume), 0);
  }
  // This is the size the file system records for itself, not that of its device: after Grow it is
  // still 256 MiB until ORVAFSExpand has run.
  static uint64_t ExtBytes(const std::string& device) {
    uint64_t bytes = 0;
    EXPECT_EQ(FSExt4SizeGet(device.c_str(), &bytes), 0);
    return bytes;
  }
  // The file comes through standard input, so the output carries no path, only the sum and a dash.
  static std::string Sum(const std::string& file) { return Output("md5sum < " + file); }
};

TEST_F(FileSystemGrowth, Ext4GrowsToItsDeviceEnd) {
  const std::string device = Volume("ext4");
  ASSERT_EQ(Shell("mkfs.ext4 -q -F " + device), 0);
  EXPECT_EQ(FSCheck64bitFeature(device.c_str()), 0);
  uint64_t limit = 0;
  EXPECT_EQ(ORVAFSGetExpansibleSizeLimit(device.c_str(), &limit), 0);
  EXPECT_EQ(limit, FS_SIZE_LARGE_FORMAT);
  EXPECT_EQ(ExtBytes(device), kFirstMiB * kMiB);
  // For this query -1 means that there is nothing to gain and 0 that the file system can grow.
  EXPECT_EQ(ORVAVolExpansible(device.c_str()), -1) << "it fills its device";

  Grow(device);
  EXPECT_EQ(FSGetDeviceExpansibleMaxSize(device.c_str()), kGrownMiB * kMiB);
  EXPECT_EQ(ORVAVolExpansible(device.c_str()), 0);
  EXPECT_EQ(ORVAFSExpand(device.c_str()), 0) << Output("tail -n 30 /var/log/syslog");
  EXPECT_EQ(ExtBytes(device), kGrownMiB * kMiB);
  EXPECT_EQ(ORVAVolExpansible(device.c_str()), -1);
  EXPECT_EQ(ORVAFSExpand(device.c_str()), 0) << "nothing left to grow is no failure";
  // -f checks even a file system marked clean, and -n changes nothing. The volume was not mounted
  // in this test, so the result is reliable.
  EXPECT_EQ(Shell("e2fsck -fn " + device), 0);
}

TEST_F(FileSystemGrowth, Ext3GrowsWhileMountedWithinItsReservedGrowth) {
  const std::string device = Volume("ext3");
  const std::string mountPath = "/mnt/ext3";
  ASSERT_EQ(Shell("mkfs.ext3 -q -F " + device + " && mkdir -p " + mountPath + " && mount " + device + " " + mountPath +
                  " && head -c 4M /dev/urandom > " + mountPath + "/data.bin"),
            0);
  // The unmount must come before the suite's teardown, since a volume group with a mounted volume
  // cannot be removed.
  const orva::Guard unmount([&] { Shell("umount " + mountPath); });
  const std::string before = Sum(mountPath + "/data.bin");
  EXPECT_EQ(FSCheck64bitFeature(device.c_str()), -1);
  uint64_t reserved = 0;
  ASSERT_EQ(ORVAFSReserveSpaceForOnlineResizeGet(device.c_str(), &reserved), 0);
  EXPECT_GE(reserved, kGrownMiB * kMiB) << "room for the growth below";
  uint64_t limit = 0;
  EXPECT_EQ(ORVAFSGetExpansibleSizeLimit(device.c_str(), &limit), 0);
  // The reserve counts growth beyond the present size, so the limit is their sum: a reserve of 512
  // MiB would allow 768 MiB in all, above the 512 MiB that the volume grows to.
  EXPECT_EQ(limit, reserved + kFirstMiB * kMiB);

  Grow(device);
  EXPECT_EQ(ORVAVolExpansible(device.c_str()), 0);
  EXPECT_EQ(ORVAFSExpand(device.c_str()), 0) << Output("tail -n 30 /var/log/syslog");
  EXPECT_EQ(ExtBytes(device), kGrownMiB * kMiB);
  struct statvfs shown{};
  ASSERT_EQ(statvfs(mountPath.c_str(), &shown), 0);
  // statvfs leaves out ext metadata, so the total stays below the 512 MiB of the device. The bound
  // is the old device size, 256 MiB, which the file system could not have exceeded before it grew.
  EXPECT_GT(shown.f_blocks * shown.f_frsize, (kGrownMiB - kFirstMiB) * kMiB) << "the mounted view grew";
  EXPECT_EQ(Sum(mountPath + "/data.bin"), before);
}

TEST_F(FileSystemGrowth, BtrfsGrowsThroughItsMountPath) {
  const std::string device = Volume("btrfs");
  const std::string mountPath = "/mnt/btrfs";
  ASSERT_EQ(Shell("mkfs.btrfs -q -f " + device + " && mkdir -p " + mountPath + " && mount " + device + " " + mountPath +
                  " && head -c 4M /dev/urandom > " + mountPath + "/data.bin"),
            0);
  const orva::Guard unmount([&] { Shell("umount " + mountPath); });
  const std::string before = Sum(mountPath + "/data.bin");
  // btrfs is resized while mounted, so the query and the resize take the mount path where the ext
  // calls take the device.
  EXPECT_EQ(ORVABtrfsResizeQuery(mountPath.c_str()), -1) << "it fills its device";

  Grow(device);
  EXPECT_EQ(ORVABtrfsResizeQuery(mountPath.c_str()), 0);
  EXPECT_EQ(ORVABtrfsResize(mountPath.c_str()), 0) << Output("tail -n 30 /var/log/syslog");
  // --raw prints plain bytes, and the first match is the size of the single device: "size
  // 536870912" for 512 MiB. The newline is part of the captured output.
  EXPECT_EQ(Output("btrfs filesystem show --raw " + mountPath + " | grep -o 'size [0-9]*' | head -1"),
            "size " + std::to_string(kGrownMiB * kMiB) + "\n");
  EXPECT_EQ(ORVABtrfsResizeQuery(mountPath.c_str()), -1);
  EXPECT_EQ(Sum(mountPath + "/data.bin"), before);
}

}  // namespace
