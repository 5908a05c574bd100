// Facts of ext volumes: the ext3 bad-file archive token, the lazy-init numbers read from a faked sysfs, and the
// inode verdict.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/system.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "unit/util/test_helpers.h"

namespace {
// The running kernel, the type mounted at each mount point (-1 with a code: the mount table cannot be read) and
// the kernel's name of each volume's device.
bool gNewKernel = true;
std::map<std::string, int> gMounted;
bool gMountsUnreadable = false;
std::map<std::string, std::string> gDiskNames;
}  // namespace

// Only a question about exactly 3.10.0 can be answered with 1; another version gets 0 even while
// gNewKernel is set.
int ORVAKernelVersionCheck(int major, int minor, int patch) {
  return major == 3 && minor == 10 && patch == 0 && gNewKernel ? 1 : 0;
}
// The match is on the exact mount point, so "/volume1/share" is not found here; a caller has to
// reduce a path to its volume first. Both failures return -1 and differ only in the error code.
int ORVAGetFSType(const char* path, int) {
  if (gMountsUnreadable) {
    OLIBCErrSetEx(OLIBC_ERR_OPEN, __FILE__, __LINE__);
    return -1;
  }
  const auto found = gMounted.find(path);
  if (found != gMounted.end()) return found->second;
  OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
  return -1;
}
// A name needs room for its terminator, so "dm-3" takes a buffer of at least 5 bytes. The failure
// sets no error code.
int ORVAFSGetDiskNameByDevice(const char* volumePath, char* buffer, size_t size) {
  const auto found = gDiskNames.find(volumePath);
  if (found == gDiskNames.end() || found->second.size() >= size) return -1;
  std::strcpy(buffer, found->second.c_str());
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Its presence alone counts: the tests write it empty and still expect the archive to read as
// done.
constexpr const char* kToken = "/volume1/.@Ext3BadFileArchive";

// flag is the value expected after the call. It starts as 7, so a 7 in the table means that a
// failing call must leave the caller's variable alone.
struct ArchiveCase {
  const char* name;
  bool newKernel;
  const char* path;
  int mountedType;  // at /volume1
  bool mountsUnreadable;
  bool token;
  int answer;
  int flag;
};

TEST(Ext3BadFileArchive, PendingOnlyOnAnExt3VolumeWithoutTheToken) {
  fs::create_directories("/volume1/share");
  const ArchiveCase cases[] = {
      {"ext3 without token", true, "/volume1", ORVA_FS_EXT3, false, false, 0, 1},
      {"a path inside it", true, "/volume1/share/../share", ORVA_FS_EXT3, false, false, 0, 1},
      {"ext3 with token", true, "/volume1", ORVA_FS_EXT3, false, true, 0, 0},
      {"ext4", true, "/volume1", ORVA_FS_EXT4, false, false, 0, 0},
      {"a type without an id", true, "/volume1", ORVA_FS_UNKNOWN, false, false, 0, 0},
      {"old kernel", false, "/volume1", ORVA_FS_EXT3, false, false, 0, 0},
      {"not a volume", true, "/tmp", ORVA_FS_EXT3, false, false, 0, 0},
      {"relative path", true, "volume1", ORVA_FS_EXT3, false, false, -1, 7},
      {"mount table unreadable", true, "/volume1", ORVA_FS_EXT3, true, false, -1, 7},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    gNewKernel = c.newKernel;
    gMounted = {{"/volume1", c.mountedType}};
    gMountsUnreadable = c.mountsUnreadable;
    // A token left by the "ext3 with token" case would give the later cases their 0 for the wrong
    // reason.
    fs::remove(kToken);
    if (c.token) {
      ASSERT_TRUE(ReplaceFile(kToken, ""));
    }
    int flag = 7;
    EXPECT_EQ(ORVAFSExt3CheckBadFileArchive(c.path, &flag), c.answer);
    EXPECT_EQ(flag, c.flag);
  }
  // The last case leaves this set, and the clearing test does not set it itself.
  gMountsUnreadable = false;
  int flag = 7;
  EXPECT_EQ(ORVAFSExt3CheckBadFileArchive(nullptr, &flag), -1);
  EXPECT_EQ(ORVAFSExt3CheckBadFileArchive("/volume1", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(Ext3BadFileArchive, ClearingLeavesTheTokenOnce) {
  fs::create_directories("/volume1");
  fs::remove(kToken);
  gNewKernel = true;
  gMounted = {{"/volume1", ORVA_FS_EXT3}};
  ClearSyslog();

  EXPECT_EQ(ORVAFSExt3ClearBadFileArchive("/volume1"), 0);
  EXPECT_TRUE(Exists(kToken));
  // The second call finds the token in place. It must succeed without logging again, which the
  // count of one line below checks.
  EXPECT_EQ(ORVAFSExt3ClearBadFileArchive("/volume1"), 0);
  const auto corrected = LinesWith("Bad file archive has been corrected in volume [/volume1]");
  ASSERT_EQ(corrected.size(), 1u);
  // LOG_USER is 8 and LOG_WARNING is 4, which add up to the 12 in front of the line.
  EXPECT_EQ(corrected[0].priority, "<12>");  // LOG_USER | LOG_WARNING
  int flag = 7;
  EXPECT_EQ(ORVAFSExt3CheckBadFileArchive("/volume1", &flag), 0);
  EXPECT_EQ(flag, 0);

  // Nothing is made on a volume where the archive does not apply.
  fs::remove(kToken);
  // With btrfs mounted the call still answers 0, so success does not mean that a token exists.
  gMounted = {{"/volume1", ORVA_FS_BTRFS}};
  EXPECT_EQ(ORVAFSExt3ClearBadFileArchive("/volume1"), 0);
  EXPECT_FALSE(Exists(kToken));
  EXPECT_EQ(ORVAFSExt3ClearBadFileArchive(nullptr), -1);
}

TEST(Ext4Lazyinit, ReadsTheTwoNumbersOfTheVolumesDevice) {
  // Directories cannot be made in a real sysfs, so a tmpfs is laid over it. Mounting needs the
  // privilege to do so, and a refusal ends the test here, before anything is written.
  ASSERT_EQ(::mount("tmpfs", "/sys/fs", "tmpfs", 0, nullptr), 0);
  fs::create_directories("/sys/fs/ext4/dm-3");
  // /volume2 has a device name but no directory under /sys/fs/ext4, and /volume3 has no name at
  // all, so the two fail at different steps.
  gDiskNames = {{"/volume1", "dm-3"}, {"/volume2", "md4"}};
  ClearSyslog();

  int first = -1, second = -1;
  ASSERT_TRUE(ReplaceFile("/sys/fs/ext4/dm-3/lazyinit_info", "1024 77\n"));
  EXPECT_EQ(FSExt4LazyinitInfo("/volume1", &first, &second), 0);
  EXPECT_EQ(first, 1024);
  EXPECT_EQ(second, 77);

  // The short file still holds a readable first number, yet both variables must stay -1 to the
  // end: the numbers are handed out together or not at all.
  first = second = -1;
  ASSERT_TRUE(ReplaceFile("/sys/fs/ext4/dm-3/lazyinit_info", "1024\n"));
  EXPECT_EQ(FSExt4LazyinitInfo("/volume1", &first, &second), -1);
  EXPECT_EQ(LinesWith("fail to get lazyinit info[0x0A00").size(), 1u);
  // No file for the device, or no device: no numbers, and nothing more said.
  EXPECT_EQ(FSExt4LazyinitInfo("/volume2", &first, &second), -1);
  EXPECT_EQ(FSExt4LazyinitInfo("/volume3", &first, &second), -1);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(LinesWith("lazyinit").size(), 1u);

  EXPECT_EQ(FSExt4LazyinitInfo("/volume1", nullptr, &second), -1);
  EXPECT_EQ(LinesWith("bad parameters[0x0D00").size(), 1u);
  ::umount("/sys/fs");
}

TEST(InodeVerdict, ComparesFreeInodesWithTheThresholdAndTheAllowedShare) {
  // Both limits belong to the better verdict: with a share of 100 and a threshold of 50, 100 free
  // inodes give 0, 99 and 50 give 1, and 49 gives 2. Converting a float outside the integer's
  // range is undefined in C++, so the rows with -1, NaN and 1e30 need the ratio handled before any
  // conversion. In the last row, one inode short of the total is already below the share.
  const struct {
    uint64_t freeInodes;
    uint64_t totalInodes;
    uint64_t threshold;
    float ratio;
    int verdict;
  } cases[] = {
      // The share (1000 × 0.1 = 100) above the threshold 50.
      {200, 1000, 50, 0.1f, 0},
      {100, 1000, 50, 0.1f, 0},
      {99, 1000, 50, 0.1f, 1},
      {50, 1000, 50, 0.1f, 1},
      {49, 1000, 50, 0.1f, 2},
      // The share at or below the threshold 100.
      {100, 1000, 100, 0.1f, 0},
      {99, 1000, 100, 0.1f, 2},
      {99, 1000, 200, 0.1f, 2},
      // The share is truncated: 999 × 0.1 allows 99.
      {99, 999, 0, 0.1f, 0},
      {98, 999, 0, 0.1f, 1},
      // No fixed count (btrfs), and ratios outside every count.
      {0, 0, 0, 0.1f, 0},
      {0, 1000, 0, -1.0f, 0},
      {0, 1000, 0, std::numeric_limits<float>::quiet_NaN(), 0},
      {~0ULL - 1, ~0ULL, 10, 1e30f, 1},
  };
  for (const auto& c : cases) {
    FSInfo info{};
    info.ullFreeInodes = c.freeInodes;
    info.ullTotalInodes = c.totalInodes;
    EXPECT_EQ(OLIBFSCheckInodeStatus(&info, c.threshold, c.ratio), c.verdict)
        << c.freeInodes << " of " << c.totalInodes << ", threshold " << c.threshold << ", ratio " << c.ratio;
  }
  // A missing record gets its own answer, 3, apart from the verdicts 0 to 2 and from the usual -1.
  EXPECT_EQ(OLIBFSCheckInodeStatus(nullptr, 0, 0.1f), 3);
}

}  // namespace
}  // namespace orva::test
