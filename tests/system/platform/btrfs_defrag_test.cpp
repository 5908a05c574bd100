// The appliance's defragmentation on a real btrfs: the command line that the core issues, through the adapter table to
// the platform's helper, defragments the files of a share and leaves its black-listed folder and a subvolume inside
// it as they were, keeps every byte, and counts the files into the progress file named after the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/owned.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Shell;

constexpr const char* kVolume = "/volume1";
constexpr const char* kShare = "/volume1/share";
constexpr int kPieces = 24;
constexpr size_t kPieceBytes = 64 * 1024;

// The extents of a file as the file system maps them now.
uint32_t ExtentsOf(const std::string& path) {
  const orva::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  fiemap map{};
  map.fm_length = FIEMAP_MAX_OFFSET;
  map.fm_flags = FIEMAP_FLAG_SYNC;
  return fd && ::ioctl(fd.Get(), FS_IOC_FIEMAP, &map) == 0 ? map.fm_mapped_extents : 0;
}

// A file written piece by piece from its end back to its start, each piece on the disk before the next: one extent
// per piece. Answers its content.
std::string Fragmented(const std::string& path) {
  std::string content;
  for (int i = 0; i < kPieces; ++i) content += std::string(kPieceBytes, static_cast<char>('a' + i));
  const orva::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (int i = kPieces - 1; i >= 0; --i) {
    const size_t at = static_cast<size_t>(i) * kPieceBytes;
    if (orva::WriteAt(fd.Get(), content.data() + at, kPieceBytes, at) != kPieceBytes || ::fsync(fd.Get()) != 0) {
      return {};
    }
  }
  return content;
}

std::string ValueOf(const std::string& file, const char* key) {
  char value[64] = {};
  return OLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) == 1 ? value : "(none)";
}

TEST(BtrfsDefrag, DefragmentsAShareFileByFileAndLeavesItsBlackListedFolderOut) {
  const std::string disk = DevOf(DiskBySerial("DISK0"));
  ASSERT_EQ(Shell("mkfs.btrfs -q -f " + disk + " && mkdir -p /volume1 && mount " + disk + " /volume1"), 0);
  ASSERT_EQ(Shell("mkdir -p /volume1/share/@HarborKeeper /volume1/share/deep/er && btrfs -q subvolume create "
                  "/volume1/share/inner"),
            0);
  const std::string files[] = {"/volume1/share/top", "/volume1/share/deep/er/low"};
  const std::string left[] = {"/volume1/share/@HarborKeeper/kept", "/volume1/share/inner/own"};
  std::map<std::string, std::string> contents;
  for (const auto& path : files) contents[path] = Fragmented(path);
  for (const auto& path : left) contents[path] = Fragmented(path);
  std::map<std::string, uint32_t> extents;
  for (const auto& [path, content] : contents) {
    ASSERT_FALSE(content.empty()) << path;
    extents[path] = ExtentsOf(path);
    ASSERT_GT(extents[path], 1u) << path;
  }
  char fsid[40] = {};
  ASSERT_EQ(ORVAFSGetBTRFSUuid(kVolume, fsid, sizeof fsid), 0);
  const std::string progress = std::string("/tmp/.btrfs_defrag.progress.") + fsid;
  // As the core's worker seeds it before its first share.
  ASSERT_EQ(OLIBCFileSetKeyValue(progress.c_str(), "total_defragged_files", "0", nullptr), 1);
  ASSERT_EQ(OLIBCFileSetKeyValue(progress.c_str(), "status", "running", nullptr), 1);

  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "defragment", "-r", "-E", "-b",
                       "/volume1/share/@HarborKeeper", kShare, nullptr),
            0);
  ASSERT_EQ(Shell("sync"), 0);
  for (const auto& path : files) EXPECT_EQ(ExtentsOf(path), 1u) << path;
  for (const auto& path : left) EXPECT_EQ(ExtentsOf(path), extents[path]) << path;
  for (const auto& [path, content] : contents) EXPECT_EQ(orva::ReadFile(path), content) << path;
  EXPECT_EQ(ValueOf(progress, "total_defragged_files"), "2");
  EXPECT_EQ(ValueOf(progress, "status"), "finished");

  // The next share of the same job counts on.
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "defragment", "-r", "-E",
                       "/volume1/share/@HarborKeeper", nullptr),
            0);
  EXPECT_EQ(ValueOf(progress, "total_defragged_files"), "3");
  EXPECT_EQ(Shell("umount /volume1"), 0);
}

}  // namespace
