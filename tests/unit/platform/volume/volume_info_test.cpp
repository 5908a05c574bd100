// Volume information: the volume table joined with tmpfs mounts in the sandbox, whose sources name the devices.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/volume.h>
#include <orva/platform/volume_table.h>

#include "base/file.h"
#include "base/owned.h"

namespace {

// /volume1 is an LV, mounted through its /dev/mapper name; /volume2's path holds another device's mount; /volume3 is
// mounted read-only; /volume4 is not mounted.
constexpr char kTable[] =
    "/dev/vg1/volume_1 /volume1 normal not-building loc-internal cnr-internal\n"
    "/dev/md3 /volume2 normal not-building loc-internal cnr-internal\n"
    "/dev/md4 /volume3 crashed not-building loc-internal cnr-internal\n"
    "/dev/md5 /volume4 normal building loc-internal cnr-internal\n";

// Builds the table and the mounts so that each row covers one state of a volume, and resets the
// error last so that tests see only that of their own calls.
class VolumeInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("/dev/mapper");
    std::filesystem::create_directories("/dev/vg1");
    ASSERT_TRUE(orva::ReplaceFile("/dev/mapper/vg1-volume_1", ""));
    // The target is relative to /dev/vg1, so the link leads to /dev/mapper/vg1-volume_1. The table
    // and the mount thus spell one device in two ways, and they match only once the link is
    // resolved.
    std::filesystem::create_symlink("../mapper/vg1-volume_1", "/dev/vg1/volume_1");
    std::filesystem::create_directories("/run/orvastorage");
    ASSERT_TRUE(orva::ReplaceFile(VOLUME_TABLE_FILE, kTable));
    Mount("/dev/mapper/vg1-volume_1", "/volume1", 0);
    Mount("/dev/md9", "/volume2", 0);
    Mount("/dev/md4", "/volume3", MS_RDONLY);
    std::filesystem::create_directories("/volume4");
    OLIBCErrSetEx(0, nullptr, 0);
  }
  // Mounts go in reverse order, so one nested inside another comes off before its parent. The link
  // has to be removed because create_symlink throws when the name exists, which would break the
  // next SetUp.
  void TearDown() override {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
    std::filesystem::remove("/dev/vg1/volume_1");
  }

  void Mount(const char* source, const std::string& target, unsigned long flags) {
    std::filesystem::create_directories(target);
    ASSERT_EQ(::mount(source, target.c_str(), "tmpfs", flags, nullptr), 0) << target << ": " << std::strerror(errno);
    // Recorded only after the mount succeeded, so TearDown unmounts just what is there.
    mounts_.push_back(target);
  }

 private:
  std::vector<std::string> mounts_;
};

struct Expected {
  const char* device;
  const char* mountPath;
  int mounted;
  int readWrite;
};
// In the order of the table, which the enumeration must keep. /volume2 counts as not mounted
// although something is mounted there, because that mount's device is not the one in the table. An
// unmounted volume is never read-write.
constexpr Expected kVolumes[] = {
    {"/dev/vg1/volume_1", "/volume1", 1, 1},
    {"/dev/md3", "/volume2", 0, 0},
    {"/dev/md4", "/volume3", 1, 0},
    {"/dev/md5", "/volume4", 0, 0},
};

// Checks the location as internal, so it fits the volumes of the table but not external shares.
void ExpectVolume(const VolumeInfo& info, const Expected& expected) {
  EXPECT_STREQ(info.szDevName, expected.device);
  EXPECT_STREQ(info.szMountPath, expected.mountPath);
  EXPECT_EQ(info.blMounted, expected.mounted);
  EXPECT_EQ(info.blReadWrite, expected.readWrite);
  EXPECT_EQ(info.location, VOLUME_LOCATION_INTERNAL);
  // tmpfs has no id, and the unmounted devices hold nothing.
  EXPECT_EQ(info.fsType, ORVA_FS_UNKNOWN);
}

TEST_F(VolumeInfoTest, EveryVolumeOfTheTableMountedOrNot) {
  orva::Owned<VolumeInfo> list(ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL));
  size_t count = 0;
  for (const VolumeInfo* info = list.get(); info; info = info->pNext, ++count) {
    // Stops an overlong list before kVolumes is read past its end; the comparison after the loop
    // catches one that is too short.
    ASSERT_LT(count, std::size(kVolumes));
    SCOPED_TRACE(info->szMountPath);
    ExpectVolume(*info, kVolumes[count]);
  }
  EXPECT_EQ(count, std::size(kVolumes));
  EXPECT_EQ(OLIBCErrGet(), 0);

  // Null has two meanings, told apart by the error: nothing matched, as here with error 0, or the
  // call was refused, as with the unsupported second argument below.
  EXPECT_EQ(ORVAMountVolInfoEnum(VOLUME_LOCATION_USB, VOLUME_INFO_ENUM_ALL), nullptr);
  EXPECT_EQ(OLIBCErrGet(), 0);
  EXPECT_EQ(ORVAMountVolInfoEnum(0, 1), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // A missing table means that there are no volumes, which is no error either.
  ASSERT_EQ(::unlink(VOLUME_TABLE_FILE), 0);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL), nullptr);
  EXPECT_EQ(OLIBCErrGet(), 0);
}

// An unmounted volume is typed by the file system found at its device path: here a real ext4 image standing there.
TEST_F(VolumeInfoTest, AnUnmountedVolumeTypedByItsDevice) {
  constexpr const char* kDevice = "/dev/md5";
  // 32 MiB, that is 33554432 bytes. Truncating an empty file to this size makes a sparse one, so
  // little space is used before the file system is made.
  constexpr off_t kImageBytes = off_t{32} << 20;
  ASSERT_TRUE(orva::ReplaceFile(kDevice, ""));
  ASSERT_EQ(::truncate(kDevice, kImageBytes), 0);
  // The array ends in null, as exec requires. -F makes mkfs.ext4 accept a regular file where it
  // expects a block device.
  char* const mkfs[] = {const_cast<char*>("/sbin/mkfs.ext4"), const_cast<char*>("-q"), const_cast<char*>("-F"),
                        const_cast<char*>(kDevice), nullptr};
  ASSERT_EQ(OLIBCExecv(mkfs[0], mkfs), 0);
  VolumeInfo info{};
  ASSERT_EQ(ORVAMountVolInfoGet("/volume4", &info), 0);
  EXPECT_STREQ(info.szDevName, kDevice);
  EXPECT_EQ(info.blMounted, 0);
  EXPECT_EQ(info.fsType, ORVA_FS_EXT4);
  // Other tests expect this volume's file system to be unknown, so the image must not outlive this
  // one.
  std::filesystem::remove(kDevice);
}

TEST_F(VolumeInfoTest, TheVolumeOfAnyPathInsideIt) {
  struct Case {
    const char* path;
    const Expected& volume;
  };
  ASSERT_EQ(::mkdir("/volume1/share", 0755), 0);
  // The path need not exist: "file" and "/volume3/a/b" were never created. Dot-dot parts and a
  // trailing slash are allowed, and the answer is the same as for the volume's own path.
  const Case cases[] = {
      {"/volume1", kVolumes[0]},  {"/volume1/share/../share/file", kVolumes[0]},
      {"/volume2/", kVolumes[1]}, {"/volume3/a/b", kVolumes[2]},
      {"/volume4", kVolumes[3]},
  };
  for (const auto& [path, volume] : cases) {
    SCOPED_TRACE(path);
    VolumeInfo info{};
    ASSERT_EQ(ORVAMountVolInfoGet(path, &info), 0);
    ExpectVolume(info, volume);
    // A single lookup is no list, so nothing may follow it.
    EXPECT_EQ(info.pNext, nullptr);
  }
  VolumeInfo info{};
  // Names match by whole path components: /volume10 and /volume1x begin with "/volume1" but are
  // not inside it. The root is a mount point, yet no volume.
  for (const char* path : {"/volume9", "/volume10/x", "/volume1x", "/"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAMountVolInfoGet(path, &info), -1) << path;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND) << path;
  }
  EXPECT_EQ(ORVAMountVolInfoGet("volume1", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAMountVolInfoGet(nullptr, &info), -1);
}

// External shares are in no table: a mount at the share's root is the volume.
TEST_F(VolumeInfoTest, AnExternalShareByItsMount) {
  Mount("/dev/sdq1", "/volumeUSB1/usbshare1", 0);
  VolumeInfo info{};
  // The lookup climbs from a path that does not exist to the mount above it, and reports the
  // share's root as the mount path.
  ASSERT_EQ(ORVAMountVolInfoGet("/volumeUSB1/usbshare1/photos/2024", &info), 0);
  EXPECT_STREQ(info.szDevName, "/dev/sdq1");
  EXPECT_STREQ(info.szMountPath, "/volumeUSB1/usbshare1");
  EXPECT_EQ(info.location, VOLUME_LOCATION_USB);
  EXPECT_EQ(info.blMounted, 1);
  // The sibling folder has no mount of its own, so the share next to it must not answer for it.
  EXPECT_EQ(ORVAMountVolInfoGet("/volumeUSB1/usbshare2", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
}

// Every volume of the table, then the external shares, which only their mounts make known.
TEST_F(VolumeInfoTest, AllVolumesWithTheExternalShares) {
  Mount("/dev/sdq1", "/volumeUSB1/usbshare1", 0);
  Mount("/dev/sdr1", "/volumeSATA1/usbshare1", MS_RDONLY);
  // Neither a share's root nor a volume of the table.
  Mount("/dev/sdq2", "/volumeUSB1/usbshare1/inside", 0);
  // A mount outside the paths of volumes and shares must not appear in any of the lists below.
  Mount("/dev/sdq3", "/media/usb", 0);
  const Expected usb{"/dev/sdq1", "/volumeUSB1/usbshare1", 1, 1};
  const Expected sata{"/dev/sdr1", "/volumeSATA1/usbshare1", 1, 0};
  struct Case {
    int locationMask;
    int mountedOnly;
    std::vector<const Expected*> volumes;
  };
  // A mask of 0 stands for all locations, and bits can be combined. With mountedOnly set, /volume2
  // and /volume4 drop out, the former because its mount belongs to another device.
  const Case cases[] = {
      {0, 1, {&kVolumes[0], &kVolumes[2], &usb, &sata}},
      {0, 0, {&kVolumes[0], &kVolumes[1], &kVolumes[2], &kVolumes[3], &usb, &sata}},
      {VOLUME_LOCATION_USB, 1, {&usb}},
      {VOLUME_LOCATION_INTERNAL | VOLUME_LOCATION_ESATA, 1, {&kVolumes[0], &kVolumes[2], &sata}},
  };
  for (const auto& [locationMask, mountedOnly, volumes] : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << locationMask << ", mounted only " << mountedOnly);
    orva::Owned<VolumeInfo> list(ORVAMountVolAllEnum(locationMask, mountedOnly, 0));
    std::vector<std::string> listed;
    // Collects the paths first, so that a wrong length prints the whole list.
    for (const VolumeInfo* info = list.get(); info; info = info->pNext) listed.push_back(info->szMountPath);
    // Fatal, because the second walk follows pNext once per expected volume and would otherwise
    // reach null.
    ASSERT_EQ(listed.size(), volumes.size()) << testing::PrintToString(listed);
    const VolumeInfo* info = list.get();
    for (const Expected* volume : volumes) {
      SCOPED_TRACE(volume->mountPath);
      EXPECT_STREQ(info->szDevName, volume->device);
      EXPECT_STREQ(info->szMountPath, volume->mountPath);
      EXPECT_EQ(info->blMounted, volume->mounted);
      EXPECT_EQ(info->blReadWrite, volume->readWrite);
      info = info->pNext;
    }
  }
  orva::Owned<VolumeInfo> list(ORVAMountVolAllEnum(VOLUME_LOCATION_USB, 1, 0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->location, VOLUME_LOCATION_USB);

  // Without a volume table the external shares are still there.
  ASSERT_EQ(::unlink(VOLUME_TABLE_FILE), 0);
  // With the volumes of the table gone, the USB share moves up to the head of the list.
  list.reset(ORVAMountVolAllEnum(0, 0, 0));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->szMountPath, "/volumeUSB1/usbshare1");
  // The external shares do not match the internal mask, so the answer is null with the error still
  // clear.
  EXPECT_EQ(ORVAMountVolAllEnum(VOLUME_LOCATION_INTERNAL, 0, 0), nullptr);
  EXPECT_EQ(OLIBCErrGet(), 0);
}

TEST_F(VolumeInfoTest, TheDeviceOfAVolumeAsTheTableSpellsIt) {
  struct Case {
    const char* path;
    const char* device;
  };
  // /volume1 gives the name written in the table, not the /dev/mapper name it is mounted by. A
  // path under /dev comes back as it was given, even when no such device exists, as with /dev/sdz.
  const Case cases[] = {
      {"/volume1", "/dev/vg1/volume_1"}, {"/volume1/", "/dev/vg1/volume_1"},
      {"/volume4", "/dev/md5"},          {"/dev/mapper/vg1-volume_1", "/dev/mapper/vg1-volume_1"},
      {"/dev/sdz", "/dev/sdz"},
  };
  for (const auto& [path, device] : cases) {
    char buffer[64] = {};
    EXPECT_EQ(ORVAVolPathToDevPath(path, buffer, sizeof buffer), 0) << path;
    EXPECT_STREQ(buffer, device);
  }
  // The device name needs 17 characters and a terminator, 18 bytes in all. The call fails without
  // writing a shortened name, so the buffer keeps its old content.
  char small[8] = "keep";
  EXPECT_EQ(ORVAVolPathToDevPath("/volume1", small, sizeof small), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(small, "keep");
  char buffer[64];
  // Only the volume's own path is accepted here, unlike ORVAMountVolInfoGet, which also takes
  // paths inside it.
  EXPECT_EQ(ORVAVolPathToDevPath("/volume1/share", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(ORVAVolPathToDevPath(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(VolumeInfoTest, MountPoints) {
  struct Case {
    const char* path;
    int answer;
  };
  // Any mount counts, whatever the table says, so /volume2 answers 1 here though it is not mounted
  // as a volume. A path that is missing or is a plain folder gives 0; -1 is kept for a path that
  // is relative or null.
  const Case cases[] = {{"/volume1", 1},       {"/volume1//", 1}, {"/volume2", 1}, {"/volume4", 0},
                        {"/volume1/share", 0}, {"/", 1},          {"relative", -1}};
  for (const auto& [path, answer] : cases) EXPECT_EQ(ORVAFSHasMountPoint(path), answer) << path;
  EXPECT_EQ(ORVAFSHasMountPoint(nullptr), -1);
}

TEST_F(VolumeInfoTest, TheVolumeAttribute) {
  constexpr char kName[] = "user.orva.vol.attr";
  // Written as the storage core writes it: decimal text in a zero-filled value of 1024 bytes.
  char value[1024] = "2";
  const std::string folder = "/tmp/attribute";
  std::filesystem::create_directories(folder);
  // Support for user attributes depends on the file system and the kernel, so a refusal here skips
  // the test instead of failing it.
  if (::setxattr(folder.c_str(), kName, value, sizeof value, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  // Starts at -1 so that the 2 below can only come from the call.
  int attribute = -1;
  EXPECT_EQ(ORVAVolumeAttributeGet(folder.c_str(), &attribute), 0);
  EXPECT_EQ(attribute, 2);
  ASSERT_EQ(::removexattr(folder.c_str(), kName), 0);
  EXPECT_EQ(ORVAVolumeAttributeGet(folder.c_str(), &attribute), -1);
  // An existing folder without the attribute has an error code of its own; a value that is no
  // number and a missing folder both give OLIBC_ERR_READ.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_KEY);
  // Four bytes without a terminator, and no decimal text, so the value must be rejected and not
  // read as 0.
  ASSERT_EQ(::setxattr(folder.c_str(), kName, "cold", 4, 0), 0);
  EXPECT_EQ(ORVAVolumeAttributeGet(folder.c_str(), &attribute), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAVolumeAttributeGet("/tmp/missing", &attribute), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAVolumeAttributeGet(nullptr, &attribute), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
