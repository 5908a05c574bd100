// UUIDs of ext and btrfs file systems made on images in the sandbox; a mounted btrfs is asked in the guest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>

namespace {

constexpr const char* kImage = "/tmp/uuid.img";
// The text is 36 characters long, so 37 bytes is the smallest buffer that can hold it with its
// terminator.
constexpr const char* kUuid = "6f1c2a34-5b9e-4c1d-8a7f-0123456789ab";

// Room for btrfs, which wants at least 114 MiB.
void Make(const char* mkfs, const char* size = "128M") {
  // truncate keeps the contents of a file that already has the size, so without this removal the
  // superblock of an earlier image would survive into a "blank" one.
  std::filesystem::remove(kImage);
  ASSERT_EQ(OLIBCExec("/usr/bin/truncate", "-s", size, kImage, nullptr), 0);
  // A null mkfs leaves the image all zeros, for the cases that need no file system or format it
  // themselves.
  if (mkfs) {
    ASSERT_EQ(OLIBCExecl(mkfs, 0, "-q", "-F", "-U", kUuid, kImage, nullptr), 0);
  }
}

TEST(FsUuid, OfAnExtFileSystem) {
  for (const char* mkfs : {"/sbin/mkfs.ext4", "/sbin/mkfs.ext3"}) {
    Make(mkfs);
    char buffer[40] = {};
    EXPECT_EQ(ORVAFSGetExt4Uuid(kImage, buffer, sizeof buffer), 0) << mkfs;
    EXPECT_STREQ(buffer, kUuid);
    // One byte short: the 36 characters would fit but not the terminator, and that has to be an
    // error rather than a cut UUID.
    char small[36];
    EXPECT_EQ(ORVAFSGetExt4Uuid(kImage, small, sizeof small), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  }
}

TEST(FsUuid, OfABtrfsOnADevice) {
  Make(nullptr);
  // mkfs.btrfs spells its force option -f where the ext tools want -F, so Make only prepares the
  // blank image here.
  ASSERT_EQ(OLIBCExecl("/sbin/mkfs.btrfs", 0, "-q", "-f", "-U", kUuid, kImage, nullptr), 0);
  char buffer[40] = {};
  EXPECT_EQ(ORVAFSGetBTRFSUuidFromDisk(kImage, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, kUuid);
  char small[36];
  EXPECT_EQ(ORVAFSGetBTRFSUuidFromDisk(kImage, small, sizeof small), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  // An ext file system, or none at all, is no btrfs.
  EXPECT_EQ(ORVAFSGetExt4Uuid(kImage, buffer, sizeof buffer), -1);
  // The cast gives both list elements one type; a bare nullptr would keep the list's type from
  // being deduced.
  for (const char* mkfs : {"/sbin/mkfs.ext4", static_cast<const char*>(nullptr)}) {
    Make(mkfs);
    EXPECT_EQ(ORVAFSGetBTRFSUuidFromDisk(kImage, buffer, sizeof buffer), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  }
  EXPECT_EQ(ORVAFSGetBTRFSUuidFromDisk("/tmp/missing.img", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  // The image exists at this point, so the null buffer is the only thing wrong with the call.
  EXPECT_EQ(ORVAFSGetBTRFSUuidFromDisk(kImage, nullptr, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  std::filesystem::remove(kImage);
}

TEST(FsUuid, FailuresSayWhy) {
  char buffer[40];
  // A blank image opens without trouble, which separates "nothing found in it" from the open error
  // expected for a missing path.
  Make(nullptr);
  EXPECT_EQ(ORVAFSGetExt4Uuid(kImage, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  ASSERT_EQ(OLIBCExec("/sbin/mkfs.vfat", kImage, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ORVAFSGetExt4Uuid(kImage, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(ORVAFSGetExt4Uuid("/tmp/missing.img", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(ORVAFSGetExt4Uuid(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // This function is given a path inside a mounted file system, not an image, and a missing path
  // is reported as a read error instead of an open error.
  EXPECT_EQ(ORVAFSGetBTRFSUuid("/tmp", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVAFSGetBTRFSUuid("/tmp/missing", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAFSGetBTRFSUuid(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  std::filesystem::remove(kImage);
}

}  // namespace
