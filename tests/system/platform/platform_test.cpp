// The platform's bridges to the stock tools on real devices: the appliance's mount and unmount command lines, its
// mkfs and resize2fs options, the btrfs trial resize, and what the volume information and the status dump see of a
// mounted logical volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/platform/volume_table.h>

#include "base/file.h"
#include "base/owned.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Shell;

constexpr const char* kVolume = "/volume1";
constexpr const char* kDevice = "/dev/vgp/volume_1";
constexpr int kCannotGrow = 27;
constexpr int kBusy = 32;

class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string disk = DevOf(DiskBySerial("DISK0"));
    ASSERT_EQ(
        Shell("pvcreate -qy " + disk + " && vgcreate -q vgp " + disk + " && lvcreate -qy -L 256M -n volume_1 vgp"), 0);
    ASSERT_EQ(Shell("mkdir -p /volume1 /run/orvastorage"), 0);
    ASSERT_TRUE(orva::ReplaceFile(VOLUME_TABLE_FILE,
                                  std::string(kDevice) + " /volume1 normal not-building loc-internal cnr-internal\n"));
  }
  void TearDown() override { Shell("umount /volume1; vgremove -qfy vgp; rm -f /etc/fstab"); }
};

TEST_F(Platform, ABtrfsVolumeMountsRemountsAndGrowsWithTheAppliancesOptions) {
  ASSERT_EQ(Shell(std::string("mkfs.btrfs -q -f ") + kDevice), 0);
  const char* options = "auto_reclaim_space,ssd,orvaacl,relatime,relatime_period=30";
  ASSERT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-t", "btrfs", "-o", options, kDevice, kVolume, nullptr), 0);
  ASSERT_EQ(
      OLIBCFileAddLine("/etc/fstab", (std::string(kDevice) + " /volume1 btrfs " + options + " 0 0").c_str(), 0, 0), 1);
  EXPECT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-o", "remount,relatime,relatime_period=1", kVolume, nullptr),
            0);

  VolumeInfo info{};
  ASSERT_EQ(ORVAMountVolInfoGet("/volume1/some/file", &info), 0);
  EXPECT_STREQ(info.szDevName, kDevice);  // not /dev/mapper/vgp-volume_1, as the mount table shows it
  EXPECT_EQ(info.blMounted, 1);
  EXPECT_EQ(info.blReadWrite, 1);
  EXPECT_EQ(info.fsType, ORVA_FS_BTRFS);
  char fsid[40] = {}, uuid[40] = {};
  ASSERT_EQ(ORVAFSGetBTRFSUuid(kVolume, fsid, sizeof fsid), 0);
  ASSERT_EQ(ORVAFSUuidGetFromDisk(kDevice, uuid, sizeof uuid), 0);
  EXPECT_STREQ(fsid, uuid);

  const auto trial = [] {
    return OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "resize", "+?128M", kVolume, nullptr);
  };
  EXPECT_EQ(trial(), kCannotGrow);
  ASSERT_EQ(Shell("lvextend -q -L +192M vgp/volume_1"), 0);
  EXPECT_EQ(trial(), 0);
  ASSERT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "resize", "max", kVolume, nullptr), 0);
  EXPECT_EQ(trial(), kCannotGrow);
}

TEST_F(Platform, AnExtVolumeIsMadeGrownOnlineAndUnmountedOnceFree) {
  ASSERT_EQ(OLIBCExecl("/sbin/mkfs.ext4", OLIBC_EXEC_STORAGE, kDevice, "-a", "8189", "-F", "-P", nullptr), 0);
  ASSERT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-t", "ext4", "-o",
                       "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,orvaacl,relatime", kDevice, kVolume,
                       nullptr),
            0);
  const char* resize = "/sbin/resize2fs";
  EXPECT_EQ(OLIBCExec(resize, "-q", kDevice, nullptr, nullptr), 0);
  EXPECT_EQ(OLIBCExec(resize, "-L", kDevice, nullptr, nullptr), 0);
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, nullptr, nullptr), 1);
  ASSERT_EQ(Shell("lvextend -q -L 512M vgp/volume_1"), 0);
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, "1048576s", nullptr), 0);
  EXPECT_EQ(OLIBCExec(resize, "-fpF", kDevice, "524288K", nullptr), 0);
  EXPECT_EQ(orva::ReadFile("/tmp/resize2fs.progress.vgp.volume_1"), "100");
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, nullptr, nullptr), 1);
  EXPECT_EQ(Shell("df -k /volume1 | awk 'NR==2 { exit !($2 > 450000) }'"), 0);

  int held = ::open("/volume1/lost+found", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  const auto unmount = [] {
    return OLIBCExecl("/bin/umount", OLIBC_EXEC_STORAGE, "-R", "-A", "-k", "-f", "-T", "30", kVolume, nullptr);
  };
  EXPECT_EQ(unmount(), kBusy);
  ASSERT_EQ(ORVASysStatusDump(), 0);
  const std::string log = orva::ReadFile(ORVA_SYS_STATUS_LOG).value_or("");
  EXPECT_NE(log.find(" /volume1/lost+found\n"), std::string::npos) << log;
  ::close(held);
  EXPECT_EQ(unmount(), 0);
  VolumeInfo info{};
  ASSERT_EQ(ORVAMountVolInfoGet(kVolume, &info), 0);
  EXPECT_EQ(info.blMounted, 0);
  EXPECT_EQ(info.fsType, ORVA_FS_EXT4);
}

}  // namespace
