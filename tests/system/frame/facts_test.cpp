// Facts that the space model asks of the platform, on the guest's real disks and file systems: the data device of
// models without RAID, disk values that outlive a pulled disk, and what is mounted at a volume path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "support/await.h"

namespace {

using orva::test::Await;

constexpr const char* kVolume = "/volume1";

int Command(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (auto& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return OLIBCExecv(pointers[0], pointers.data());
}

int Shell(const std::string& line) { return Command({"/bin/sh", "-c", "(" + line + ") >/dev/null 2>&1"}); }

std::string NameOf(const std::string& serial) {
  orva::Owned<ORVADiskInfo> list;
  EXPECT_GE(DiskInfoEnum(0xFF, orva::Out(list)), 0);
  for (const ORVADiskInfo* disk = list.get(); disk; disk = disk->pNext) {
    if (disk->serial == serial) return disk->name;
  }
  ADD_FAILURE() << "no disk " << serial;
  return "";
}

std::string Value(const std::string& disk, const char* key) {
  char buffer[64] = "";
  EXPECT_EQ(ORVADiskCacheGet(disk.c_str(), key, buffer, sizeof buffer), 0) << disk << " " << key;
  return buffer;
}

// One partition of 300 MiB (btrfs wants more than 64), and its device path.
std::string Partition(const std::string& disk) {
  EXPECT_EQ(Shell("echo ',300M,L' | sfdisk -q -X dos /dev/" + disk), 0);
  char path[64] = "";
  EXPECT_EQ(ORVADiskDevicePartitionPathGet(disk.c_str(), 1, path, sizeof path), 0);
  EXPECT_TRUE(Await([&] { return orva::Exists(path); })) << path;
  return path;
}

TEST(Facts, TheDataDeviceIsPartitionThreeOfTheFirstInternalDisk) {
  char path[64] = "";
  ASSERT_EQ(ORVADiskFirstDataDevicePathGet(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), "/dev/" + NameOf("DISK0") + "3");
  char small[6] = "";
  EXPECT_EQ(ORVADiskFirstDataDevicePathGet(small, sizeof small), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
}

TEST(Facts, APulledDiskIsStillKnownByItsSerialAndNumber) {
  const std::string disk = NameOf("DISK1");
  // What another disk of this name left gives way to what the disk there now tells.
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile(disk.c_str(), "serial", "FOREIGN"), 0);
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile(disk.c_str(), "id", "9"), 0);
  EXPECT_EQ(Value("/dev/" + disk + "2", "serial"), "DISK1");
  EXPECT_EQ(Value(disk, "id"), "2");
  EXPECT_EQ(Value(disk, "container"), "");
  EXPECT_EQ(Value(NameOf("DISK3"), "container"), "external");

  std::string host;
  for (const auto& component : std::filesystem::canonical("/sys/block/" + disk + "/device")) {
    if (component.string().starts_with("host")) host = component.string();
  }
  ASSERT_FALSE(host.empty());
  ASSERT_EQ(Shell("echo 1 >/sys/block/" + disk + "/device/delete"), 0);
  orva::Guard rescan([&] {
    Shell("echo '- - -' >/sys/class/scsi_host/" + host + "/scan");
    Await([&] { return orva::Exists("/sys/block/" + disk); });
  });
  ASSERT_TRUE(Await([&] { return !orva::Exists("/sys/block/" + disk); }));
  EXPECT_EQ(Value(disk, "serial"), "DISK1");
  EXPECT_EQ(Value(disk, "id"), "2");
}

// The state of what is mounted at the volume path, or 0 when nothing is.
int State() {
  orva::Owned<FSInfo> info;
  if (FSInfoGet(kVolume, orva::Out(info)) != 1) return 0;
  return info->state;
}

class MountedVolume : public testing::Test {
 protected:
  void SetUp() override {
    disk_ = NameOf("DISK4");
    partition_ = Partition(disk_);
    std::filesystem::create_directories(kVolume);
  }
  void TearDown() override {
    umount(kVolume);
    Shell("wipefs -q -a /dev/" + disk_);
  }

  std::string disk_, partition_;
};

TEST_F(MountedVolume, TypeRoomAndStateOfExt4AndBtrfs) {
  const struct {
    const char* mkfs;
    const char* type;
    int id;
  } cases[] = {{"/sbin/mkfs.ext4", "ext4", ORVA_FS_EXT4}, {"/sbin/mkfs.btrfs", "btrfs", ORVA_FS_BTRFS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(Command({c.mkfs, c.id == ORVA_FS_EXT4 ? "-qF" : "-qf", partition_}), 0);
    ASSERT_EQ(mount(partition_.c_str(), kVolume, c.type, 0, nullptr), 0);
    EXPECT_EQ(ORVAGetFSType(kVolume, ORVA_GET_FS_TYPE_MOUNT_POINT), c.id);
    orva::Owned<FSInfo> info;
    ASSERT_EQ(FSInfoGet(kVolume, orva::Out(info)), 1);
    EXPECT_EQ(std::string(info->szDevice), partition_);
    EXPECT_EQ(info->type, c.id);
    EXPECT_EQ(info->state, ORVA_FS_STATE_NORMAL);
    EXPECT_EQ(info->readWrite, 1);
    struct statvfs room{};
    ASSERT_EQ(statvfs(kVolume, &room), 0);
    EXPECT_EQ(info->ullTotalBytes, static_cast<unsigned long long>(room.f_blocks) * room.f_frsize);
    EXPECT_GT(info->ullTotalBytes, 200ULL << 20);
    EXPECT_LT(info->ullFreeBytes, info->ullTotalBytes);
    EXPECT_GT(info->ullFreeBytes, 0ULL);
    ASSERT_EQ(umount(kVolume), 0);
  }
}

// ext4 mounted with errors=remount-ro and told of an error refuses writes from then on, while its mount and
// superblock both still read "rw" on this kernel: the error it counts tells. It keeps counting it, mounted again,
// until a check clears it.
TEST_F(MountedVolume, AnExt4ThatCountsAnErrorNeedsAttention) {
  ASSERT_EQ(Command({"/sbin/mkfs.ext4", "-qF", partition_}), 0);
  ASSERT_EQ(mount(partition_.c_str(), kVolume, "ext4", 0, "errors=remount-ro"), 0);
  ASSERT_EQ(Shell("echo test >/sys/fs/ext4/" + partition_.substr(5) + "/trigger_fs_error"), 0);
  EXPECT_NE(Shell(std::string("touch ") + kVolume + "/file"), 0);
  EXPECT_EQ(State(), ORVA_FS_STATE_ERROR);

  ASSERT_EQ(umount(kVolume), 0);
  ASSERT_EQ(mount(partition_.c_str(), kVolume, "ext4", 0, nullptr), 0);
  EXPECT_EQ(State(), ORVA_FS_STATE_ERROR);
  ASSERT_EQ(umount(kVolume), 0);
  const int checked = Command({"/sbin/e2fsck", "-fy", partition_});
  ASSERT_TRUE(checked == 0 || checked == 1) << checked;  // clean, or errors corrected
  ASSERT_EQ(mount(partition_.c_str(), kVolume, "ext4", 0, nullptr), 0);
  EXPECT_EQ(State(), ORVA_FS_STATE_NORMAL);
}

// btrfs counts the errors of each member until its counters are reset: a data block that no longer matches its
// checksum fails to read, and the file system, still writable, needs attention.
TEST_F(MountedVolume, ABtrfsThatCountsErrorsNeedsAttention) {
  constexpr std::size_t kBlock = 4096;
  const std::string line = "a block of data that this test finds on the device and spoils there\n";
  std::string content;
  while (content.size() < 16 * kBlock) content += line;
  ASSERT_EQ(Command({"/sbin/mkfs.btrfs", "-qf", partition_}), 0);
  ASSERT_EQ(mount(partition_.c_str(), kVolume, "btrfs", 0, nullptr), 0);
  ASSERT_TRUE(orva::ReplaceFile(std::string(kVolume) + "/file", content));
  EXPECT_EQ(State(), ORVA_FS_STATE_NORMAL);
  ASSERT_EQ(umount(kVolume), 0);

  // The file's first block is the one block of the device that begins with its first line.
  const orva::Fd device(open(partition_.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(device.Get(), 0);
  std::vector<char> chunk(256 * kBlock);
  off_t found = -1;
  for (off_t at = 0; found < 0;) {
    const ssize_t got = pread(device.Get(), chunk.data(), chunk.size(), at);
    ASSERT_GT(got, 0) << "the file's data is not on " << partition_;
    for (ssize_t block = 0; block + static_cast<ssize_t>(line.size()) <= got; block += kBlock) {
      if (std::string_view(chunk.data() + block, line.size()) == line) found = at + block;
    }
    at += got;
  }
  const std::vector<char> zeros(kBlock, 0);
  ASSERT_EQ(pwrite(device.Get(), zeros.data(), zeros.size(), found), static_cast<ssize_t>(kBlock));
  ASSERT_EQ(fsync(device.Get()), 0);

  ASSERT_EQ(mount(partition_.c_str(), kVolume, "btrfs", 0, nullptr), 0);
  EXPECT_FALSE(orva::ReadFile(std::string(kVolume) + "/file"));
  orva::Owned<FSInfo> info;
  ASSERT_EQ(FSInfoGet(kVolume, orva::Out(info)), 1);
  EXPECT_EQ(info->state, ORVA_FS_STATE_ERROR);
  EXPECT_EQ(info->readWrite, 1);
}

// btrfs whose device starts failing aborts its transaction and turns its superblock read-only under the read-write
// mount.
TEST_F(MountedVolume, ABtrfsForcedReadOnlyNeedsAttention) {
  unsigned long long sectors = 0;
  ASSERT_EQ(DiskSizeGet(partition_.c_str(), &sectors), 1);
  const std::string size = std::to_string(sectors);
  ASSERT_EQ(Shell("dmsetup create orva-facts --table '0 " + size + " linear " + partition_ + " 0' && dmsetup mknodes"),
            0);
  const std::string device = "/dev/mapper/orva-facts";
  orva::Guard remove([] {
    umount(kVolume);
    Shell("dmsetup remove orva-facts");
  });
  ASSERT_EQ(Command({"/sbin/mkfs.btrfs", "-qf", device}), 0);
  ASSERT_EQ(mount(device.c_str(), kVolume, "btrfs", 0, nullptr), 0);
  EXPECT_EQ(State(), ORVA_FS_STATE_NORMAL);

  ASSERT_EQ(Shell("dmsetup suspend orva-facts && dmsetup load orva-facts --table '0 " + size +
                  " error' && dmsetup resume orva-facts"),
            0);
  Shell(std::string("dd if=/dev/urandom of=") + kVolume + "/file bs=1M count=4; sync");
  ASSERT_TRUE(Await([] { return State() == ORVA_FS_STATE_ERROR; }));
  orva::Owned<FSInfo> info;
  ASSERT_EQ(FSInfoGet(kVolume, orva::Out(info)), 1);
  EXPECT_EQ(info->readWrite, 0);
}

}  // namespace
