// Check-at-mount markers at the sandbox's root: their names, the UUID that makes them count, and their going stale.
#include <glob.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "unit/util/test_helpers.h"

namespace {
// The ext UUID of each device, in place of the platform's reading of its superblock.
std::map<std::string, std::string> gUuids;
}  // namespace

int ORVAFSGetExt4Uuid(const char* device, char* buffer, size_t size) {
  const auto found = gUuids.find(device);
  if (found == gUuids.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  if (found->second.size() >= size) return -1;
  std::strcpy(buffer, found->second.c_str());
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "0b6a3f1e-6a0c-4f5e-9d7a-2c1e8f4b9a10";

void RemoveMarkers() {
  for (const auto& entry : fs::directory_iterator("/")) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".remap") || name.starts_with(".oldremap") || name.starts_with(".trigger_") ||
        name.starts_with(".vscan_")) {
      fs::remove(entry.path());
    }
  }
}

TEST(RemapMarker, PathOfEachDevice) {
  const struct {
    const char* device;
    std::size_t size;
    int answer;
    const char* path;
  } cases[] = {
      {"/dev/md2", 64, 0, "/.remap.md2"},
      {"/dev/vg1/volume_1", 64, 0, "/.remap.vg1.volume_1"},
      {"/volume1/sub", 64, 0, "/.remap.volume1.sub"},
      {"md2", 64, 0, "/.remap.md2"},
      // Only a first piece that is exactly "dev" is left out.
      {"/devices/x", 64, 0, "/.remap.devices.x"},
      {"/dev", 64, 0, "/.remap"},
      // "/.remap.md2" takes 11 bytes and its terminator one more.
      {"/dev/md2", 12, 0, "/.remap.md2"},
      {"/dev/md2", 11, -1, "untouched"},
      {"", 64, -1, "untouched"},
      {"/", 64, -1, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    char path[64] = "untouched";
    EXPECT_EQ(ORVAFsGetRemapFilePath(c.device, path, c.size), c.answer);
    EXPECT_STREQ(path, c.path);
  }
  char path[64];
  EXPECT_EQ(ORVAFsGetRemapFilePath(nullptr, path, sizeof path), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAFsGetRemapFilePath("/dev/md2", nullptr, 64), -1);
}

TEST(RemapMarker, MarksADeviceOnlyForItsCurrentFileSystem) {
  RemoveMarkers();
  gUuids = {{"/dev/vg1/volume_1", kUuid}};
  EXPECT_EQ(ORVAFsIsVolumeNeedFsck("/dev/vg1/volume_1"), 0);

  char marker[32] = {};
  EXPECT_EQ(FSSetAutoFsck("/dev/vg1/volume_1", marker, sizeof marker), 0);
  EXPECT_STREQ(marker, "/.remap.vg1.volume_1");
  EXPECT_EQ(ReadFile(marker), std::string("UUID=\"") + kUuid + "\"\n");
  EXPECT_EQ(ORVAFsIsVolumeNeedFsck("/dev/vg1/volume_1"), 1);

  // A file system made again on the device has a UUID of its own; one that cannot be read is not the marked one.
  gUuids["/dev/vg1/volume_1"] = "5d1c0c9e-1111-4a2b-8c3d-000000000000";
  EXPECT_EQ(ORVAFsIsVolumeNeedFsck("/dev/vg1/volume_1"), 0);
  gUuids.clear();
  EXPECT_EQ(ORVAFsIsVolumeNeedFsck("/dev/vg1/volume_1"), 0);
  EXPECT_EQ(ORVAFsIsVolumeNeedFsck(nullptr), 0);

  // Marking again rewrites the UUID in place.
  gUuids = {{"/dev/vg1/volume_1", kUuid}};
  EXPECT_EQ(FSSetAutoFsck("/dev/vg1/volume_1", nullptr, 0), 0);
  EXPECT_EQ(ReadFile(marker), std::string("UUID=\"") + kUuid + "\"\n");
}

TEST(RemapMarker, AFailedMarkingLeavesNoMarker) {
  RemoveMarkers();
  gUuids = {{"/dev/md2", kUuid}};
  char small[11];
  EXPECT_EQ(FSSetAutoFsck("/dev/md2", small, sizeof small), -1);
  EXPECT_EQ(FSSetAutoFsck("/dev/md2", small, -1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_FAILED);
  EXPECT_EQ(FSSetAutoFsck("/dev/md3", nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(FSSetAutoFsck(nullptr, nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists("/.remap.md2"));
  EXPECT_FALSE(Exists("/.remap.md3"));
}

TEST(RemapMarker, StaleMarkersAreRenamedWithATimeStamp) {
  RemoveMarkers();
  EXPECT_EQ(FSClearNoUsedAutoCheck(), GLOB_NOMATCH);

  ASSERT_TRUE(ReplaceFile("/.remap.md2", "UUID=\"a\"\n"));
  ASSERT_TRUE(ReplaceFile("/.remap.vg1.volume_1", "UUID=\"b\"\n"));
  // Within 64 bytes there is no room for the stamp behind this one.
  const std::string longName = "/.remap." + std::string(48, 'x');
  ASSERT_TRUE(ReplaceFile(longName, ""));
  EXPECT_EQ(FSClearNoUsedAutoCheck(), 0);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/")) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".remap") || name.starts_with(".oldremap")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.oldremap\.md2\.20[0-9]{12})"))) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(\.oldremap\.vg1\.volume_1\.20[0-9]{12})"))) << names[1];
  EXPECT_EQ(names[2], ".oldremap." + std::string(48, 'x'));
  EXPECT_EQ(ReadFile("/" + names[0]), "UUID=\"a\"\n");
}

TEST(RemapMarker, APendingDialogKeepsEveryMarker) {
  for (const char* dialog : {"/.vscan_confirmed", "/.trigger_vscan_dialog", "/.trigger_wcache_dialog"}) {
    SCOPED_TRACE(dialog);
    RemoveMarkers();
    ASSERT_TRUE(ReplaceFile("/.remap.md2", "UUID=\"a\"\n"));
    ASSERT_TRUE(ReplaceFile(dialog, ""));
    EXPECT_EQ(FSClearNoUsedAutoCheck(), 0);
    EXPECT_TRUE(Exists("/.remap.md2"));
  }
  RemoveMarkers();
}

}  // namespace
}  // namespace orva::test
