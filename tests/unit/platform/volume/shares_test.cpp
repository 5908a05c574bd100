// Shares of a volume: the folders directly below its mount path that are not the system's own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/share.h>

#include "base/file.h"
#include "base/owned.h"

namespace {

constexpr const char* kVolume = "/volume1";

// Each test gets its own empty tmpfs as the volume, and what it created disappears with the
// unmount. Mounting needs the privileges of the sandbox.
class SharesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(kVolume);
    // tmpfs does not open its source, so /dev/md2 need not exist.
    ASSERT_EQ(::mount("/dev/md2", kVolume, "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    // Cleared last, so that a test reads only the error of its own calls.
    OLIBCErrSetEx(0, nullptr, 0);
  }
  // MNT_DETACH takes the mount away even while something still uses it.
  void TearDown() override { ::umount2(kVolume, MNT_DETACH); }
};

std::vector<std::string> Items(const OLIBCSzList* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count; ++i) items.emplace_back(list->items[i]);
  return items;
}

TEST_F(SharesTest, FoldersBelowTheMountPathLessTheSystemsOwnSorted) {
  for (const char* folder :
       {"photos", "Docs", "#recycle", "@eaDir", "@sharesnap", ".hidden", "lost+found", "photos/nested"}) {
    std::filesystem::create_directories(std::string(kVolume) + "/" + folder);
  }
  ASSERT_TRUE(orva::ReplaceFile("/volume1/notes.txt", "a file is no share"));
  ASSERT_EQ(::symlink("/volume1/photos", "/volume1/link"), 0);
  ASSERT_EQ(::symlink("/tmp", "/volume1/outside"), 0);

  orva::Owned<OLIBCSzList> shares;
  // An entry already in the list shows that enumeration appends. The raw pointer is taken only
  // after this push, which creates the list.
  ASSERT_EQ(OLIBCSzListPush(orva::Out(shares), "kept"), 1);
  OLIBCSzList* list = shares.get();
  // The result counts the shares added, 3, and not the list's 4 entries. A trailing slash is
  // accepted.
  EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType("/volume1/", ORVA_SHARE_ENUM_ALL, list), 3);
  // Sorting is by byte value ('#', then 'D', then 'p') and covers only the new entries: "kept"
  // stays in front. Both symlinks are left out, wherever they lead.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"kept", "#recycle", "Docs", "photos"}));
}

TEST_F(SharesTest, AVolumeWithoutSharesAndPathsWithNothingMounted) {
  orva::Owned<OLIBCSzList> shares(OLIBCSzListAlloc(0));
  OLIBCSzList* list = shares.get();
  std::filesystem::create_directories("/volume1/@eaDir");
  // Zero shares is a success and leaves the error clear.
  EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType(kVolume, ORVA_SHARE_ENUM_ALL, list), 0);
  EXPECT_EQ(OLIBCErrGet(), 0);

  std::filesystem::create_directories("/volume2/share");
  // A plain folder, a folder inside a mounted volume and a missing path answer alike: only a mount
  // point will do.
  for (const char* path : {"/volume2", "/volume1/@eaDir", "/volume9"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType(path, ORVA_SHARE_ENUM_ALL, list), -1) << path;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND) << path;
  }
  // The failed calls added nothing.
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType("volume1", ORVA_SHARE_ENUM_ALL, list), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType(nullptr, ORVA_SHARE_ENUM_ALL, list), -1);
  EXPECT_EQ(ORVAShareEnumByMntPathAndEnumType(kVolume, ORVA_SHARE_ENUM_ALL, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
