// File systems found by libblkid, on image files that the stock mkfs programs make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>

#include "base/owned.h"
#include "support/temp_dir.h"

namespace {

using orva::Fd;

// Formats blank image files with the stock tools and checks the type and UUID read back from them,
// then the answers for a blank image and for missing devices. The last test needs no image: it
// maps type ids to names and back. Since an unknown type is the answer both for a blank image and
// for one that cannot be opened, the tests clear the error slot first and read it afterwards.
constexpr off_t kImageSize = 128 << 20;
constexpr int kQuiet = OLIBC_EXEC_QUIET_STDOUT | OLIBC_EXEC_QUIET_STDERR;

class FsDetection : public testing::Test {
 protected:
  void SetUp() override { OLIBCErrSetEx(0, nullptr, 0); }

  // A sparse blank image.
  std::string Blank(const std::string& name) const {
    const std::string path = directory_.PathOf(name);
    // O_EXCL makes a name used twice in one test fail, so no image starts with an earlier one's
    // content.
    const Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd) << path;
    // Growing the file writes no data: all 128 MiB read as zeros and take up next to no disk
    // space.
    EXPECT_EQ(ftruncate(fd.Get(), kImageSize), 0);
    return path;
  }

 private:
  // GoogleTest builds a new fixture for each test, so image names need to differ only within one
  // test.
  orva::test::TempDir directory_{"fs"};
};

TEST_F(FsDetection, TypeAndUuidOfWhatTheStockToolsMake) {
  struct Case {
    const char* mkfs;
    const char* option;  // sets the UUID, or repeats the image when the tool cannot
    const char* value;
    int type;
    const char* uuid;  // NULL: only present
  };
  // The UUID found need not be spelled as it was given: the vfat tool takes 1234ABCD, and
  // 1234-ABCD is read back. The exfat case sets a label only to fill the same two argument places,
  // so its UUID is not known beforehand.
  constexpr Case kCases[] = {
      {"/usr/sbin/mkfs.ext4", "-U", "5a2c3ad1-4b5e-4a60-9c71-0ff1e2d3c4b5", ORVA_FS_EXT4,
       "5a2c3ad1-4b5e-4a60-9c71-0ff1e2d3c4b5"},
      {"/usr/sbin/mkfs.ext3", "-U", "0c7e1f00-2b3a-4d5e-8f90-123456789abc", ORVA_FS_EXT3,
       "0c7e1f00-2b3a-4d5e-8f90-123456789abc"},
      {"/usr/sbin/mkfs.vfat", "-i", "1234ABCD", ORVA_FS_VFAT, "1234-ABCD"},
      {"/usr/sbin/mkfs.btrfs", "-U", "9f8e7d6c-5b4a-4321-8fed-cba987654321", ORVA_FS_BTRFS,
       "9f8e7d6c-5b4a-4321-8fed-cba987654321"},
      {"/usr/sbin/mkfs.exfat", "-L", "photos", ORVA_FS_EXFAT, nullptr},
  };
  for (const auto& [mkfs, option, value, type, uuid] : kCases) {
    // A missing tool fails the test instead of skipping it, while the remaining tools are still
    // tried.
    if (access(mkfs, X_OK) != 0) {
      ADD_FAILURE() << mkfs << " is not installed";
      continue;
    }
    // The image is named after the tool's suffix: "/usr/sbin/mkfs.ext4" has the extension ".ext4",
    // which gives "ext4".
    const std::string image = Blank(std::filesystem::path(mkfs).extension().string().substr(1));
    ASSERT_EQ(OLIBCExecl(mkfs, kQuiet, option, value, image.c_str(), nullptr), 0) << mkfs;
    EXPECT_EQ(ORVAFSTypeGetFromDisk(image.c_str()), type) << mkfs;
    char found[64] = "";
    ASSERT_EQ(ORVAFSUuidGetFromDisk(image.c_str(), found, sizeof found), 0) << mkfs;
    if (uuid) {
      EXPECT_STREQ(found, uuid) << mkfs;
    } else {
      EXPECT_NE(found[0], '\0') << mkfs;
    }
    // Even the shortest UUID expected here, 1234-ABCD, needs 10 bytes with its terminator; a
    // buffer of 4 is refused, not filled with a cut text.
    char tooSmall[4] = "";
    EXPECT_EQ(ORVAFSUuidGetFromDisk(image.c_str(), tooSmall, sizeof tooSmall), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  }
}

TEST_F(FsDetection, NothingOnABlankDeviceAndNoSuchDevice) {
  const std::string blank = Blank("blank");
  // A blank image that can be read is an answer, not an error, so the slot stays 0. Asking for its
  // UUID does fail, with "not found", and leaves the buffer alone.
  EXPECT_EQ(ORVAFSTypeGetFromDisk(blank.c_str()), ORVA_FS_UNKNOWN);
  EXPECT_EQ(OLIBCErrGet(), 0);
  char uuid[64] = "keep";
  EXPECT_EQ(ORVAFSUuidGetFromDisk(blank.c_str(), uuid, sizeof uuid), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  EXPECT_STREQ(uuid, "keep");

  // A path and a bare device name both end in the open error.
  for (const char* missing : {"/tmp/orva-no-such-image", "sdz9"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAFSTypeGetFromDisk(missing), ORVA_FS_UNKNOWN) << missing;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN) << missing;
    EXPECT_EQ(ORVAFSUuidGetFromDisk(missing, uuid, sizeof uuid), -1) << missing;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN) << missing;
  }
}

TEST(FsNames, NamesAndIdsBothWays) {
  struct Case {
    int type;
    const char* name;
  };
  constexpr Case kNames[] = {{ORVA_FS_VFAT, "vfat"},   {ORVA_FS_EXT3, "ext3"}, {ORVA_FS_EXT4, "ext4"},
                             {ORVA_FS_BTRFS, "btrfs"}, {ORVA_FS_NTFS, "ntfs"}, {ORVA_FS_HFSPLUS, "hfsplus"},
                             {ORVA_FS_EXFAT, "exfat"}};
  for (const auto& [type, name] : kNames) {
    char buffer[16] = "";
    ASSERT_EQ(ORVAFSGetFSNameById(type, buffer, sizeof buffer), 0) << name;
    EXPECT_STREQ(buffer, name);
    EXPECT_EQ(ORVAFSGetFSIdByName(name), type) << name;
    EXPECT_EQ(ORVAFSTypeIsValid(type), 1) << name;
  }
  char buffer[16] = "keep";
  // Numbers that belong to no type, some of them lying between valid ids, so a plain range check
  // would not do.
  constexpr int kUnknown[] = {ORVA_FS_UNKNOWN, 4, 6, 8, 17, 19};
  for (const int unknown : kUnknown) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAFSTypeIsValid(unknown), 0) << unknown;
    EXPECT_EQ(ORVAFSGetFSNameById(unknown, buffer, sizeof buffer), -1) << unknown;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << unknown;
  }
  // None of the six refusals above wrote to the buffer.
  EXPECT_STREQ(buffer, "keep");
  // Names match whole and by case: neither "fat" nor "ext4" with a trailing space is accepted.
  for (const char* unknown : {"", "EXT4", "fat", "xfs", "ext4 "}) EXPECT_EQ(ORVAFSGetFSIdByName(unknown), -1);
  EXPECT_EQ(ORVAFSGetFSIdByName(nullptr), -1);
  char small[4];
  // "hfsplus" needs 8 bytes with its terminator.
  EXPECT_EQ(ORVAFSGetFSNameById(ORVA_FS_HFSPLUS, small, sizeof small), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
}

}  // namespace
