// The volume table kept line by line: lines added, kept, replaced and removed, and the status and build-state rules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/platform/volume_table.h>
#include <orva/storage/space.h>
#include <orva/storage/volume_conf.h>
#include <orva/storage/volume_table.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace {

// The volume spaces that the enumeration lists, the file system on each device, and the devices that may not be
// mounted on this model.
std::vector<SpaceInfo> gSpaces;
bool gEnumFails = false;
unsigned int gEnumMask = 0;
std::map<std::string, int> gFsTypes;
std::vector<std::string> gNotMountable;
std::vector<std::string> gUnwritable;  // mount paths whose line cannot be replaced or removed

}  // namespace

// The space model's listing and predicate, and the file-system facts, in place of the library's.
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  gEnumMask = typeMask;
  if (gEnumFails) return -1;
  SpaceInfo* head = nullptr;
  for (auto it = gSpaces.rbegin(); it != gSpaces.rend(); ++it) {
    auto* copy = static_cast<SpaceInfo*>(std::malloc(sizeof(SpaceInfo)));
    *copy = *it;
    copy->pNext = head;
    head = copy;
  }
  *list = head;
  return static_cast<int>(gSpaces.size());
}
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) {
    SpaceInfo* next = list->pNext;
    std::free(list);
    list = next;
  }
}
int ORVASpaceIsCrashed(const SpaceInfo* pSpace) { return pSpace->status.health & SPACE_HEALTH_CRASHED ? 1 : 0; }
int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = gFsTypes.find(device);
  return found == gFsTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
int OLIBVolumePetaCanMountCheck(const char* szDevice) {
  for (const auto& path : gNotMountable) {
    if (path == szDevice) return 0;
  }
  return 1;
}

namespace {
template <typename Function>
Function Platform(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
int Refused() {
  OLIBCErrSetEx(OLIBC_ERR_WRITE, nullptr, 0);
  return -1;
}
}  // namespace

// The line edits of the platform, failing for the mount paths a test chose and otherwise as the platform's.
int OLIBCFileReplaceLine(const char* file, int field, const char* match, const char* line, int flags) {
  if (std::count(gUnwritable.begin(), gUnwritable.end(), match)) return Refused();
  static const auto replace = Platform<decltype(&OLIBCFileReplaceLine)>("OLIBCFileReplaceLine");
  return replace(file, field, match, line, flags);
}
int OLIBCFileRemoveLine(const char* file, int field, const char* match, int flags) {
  if (std::count(gUnwritable.begin(), gUnwritable.end(), match)) return Refused();
  static const auto remove = Platform<decltype(&OLIBCFileRemoveLine)>("OLIBCFileRemoveLine");
  return remove(file, field, match, flags);
}

namespace orva::test {
namespace {

struct Volume {
  const char* path;
  const char* reference;
  const char* topDev = "";
  uint32_t container = 2;
  int32_t health = 0;
  uint32_t activity = SPACE_ACTIVITY_IDLE;
  int32_t action = -1;
};

SpaceInfo SpaceOf(const Volume& v) {
  SpaceInfo space{};
  CopyText(space.szPath, v.path);
  CopyText(space.szReference, v.reference);
  CopyText(space.szTopDev, v.topDev);
  space.type = SPACE_TYPE_VOLUME;
  space.containerType = v.container;
  space.status.health = v.health;
  space.status.activity = v.activity;
  space.status.action = v.action;
  return space;
}

class VolumeTable : public testing::Test {
 protected:
  void SetUp() override {
    std::remove(VOLUME_TABLE_FILE);
    std::filesystem::remove_all(VOLUME_TABLE_FILE ".tmp");
    gSpaces.clear();
    gEnumFails = false;
    gFsTypes.clear();
    gNotMountable.clear();
    gUnwritable.clear();
    ClearSyslog();
  }
  static void List(const std::vector<Volume>& volumes) {
    gSpaces.clear();
    for (const auto& v : volumes) gSpaces.push_back(SpaceOf(v));
  }
  static void Table(std::string_view content) {
    ASSERT_TRUE(MakeDirectory("/run/orvastorage", 0755));
    ASSERT_TRUE(ReplaceFile(VOLUME_TABLE_FILE, content));
  }
  static std::string File() { return ReadFile(VOLUME_TABLE_FILE).value_or("(none)"); }
  static ino_t Inode() {
    struct stat status{};
    return ::stat(VOLUME_TABLE_FILE, &status) == 0 ? status.st_ino : 0;
  }
};

TEST_F(VolumeTable, NoVolumeAndNoTableWritesNothing) {
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(gEnumMask, static_cast<unsigned int>(SPACE_TYPE_VOLUME));
  EXPECT_FALSE(Exists(VOLUME_TABLE_FILE));
  struct stat folder{};
  ASSERT_EQ(::stat("/run/orvastorage", &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
}

TEST_F(VolumeTable, NewVolumesAreAddedInListingOrder) {
  List({{"/dev/md2", "/volume1", "", 2},
        {"/dev/vg1/lv", "/volume2", "/dev/mapper/top", 1},
        {"", "/volume3", "", 4},
        {"/dev/md5", "/volume4", "", 7}});
  const mode_t before = ::umask(077);
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(::umask(before), 077u);
  EXPECT_EQ(File(),
            "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
            "/dev/mapper/top /volume2 normal not-building loc-internal cnr-cross\n"
            "- /volume3 normal not-building loc-internal cnr-eunit\n"
            "/dev/md5 /volume4 normal not-building loc-internal cnr-none\n");
  struct stat status{};
  ASSERT_EQ(::stat(VOLUME_TABLE_FILE, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// Only the crashed state, the build state, the device and the container word count: a table that agrees is not
// written.
TEST_F(VolumeTable, UnchangedLinesAreLeftAsTheyAre) {
  const std::string table =
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/md3  /volume2 not_support not-building loc-internal cnr-internal\n"
      "/dev/md4 /volume3 normal not-building loc-internal cnr-none\n";
  Table(table);
  List({{"/dev/md2", "/volume1"}, {"/dev/md3", "/volume2"}, {"/dev/md4", "/volume3", "", 7}});
  gFsTypes["/dev/md2"] = ORVA_FS_NTFS;  // would be "not_support" on a fresh line; normal alone is no change
  const ino_t inode = Inode();
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), table);
  EXPECT_EQ(Inode(), inode);
}

TEST_F(VolumeTable, ChangedLinesAreReplacedInPlaceFoundByTheirVolume) {
  Table(
      "# kept\n"
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/md3 /volume2 not_support not-building loc-internal cnr-internal\n"
      "/dev/md4 /volume3 normal not-building loc-internal cnr-internal\n"
      "/dev/md5 /volume4 normal not-building loc-internal cnr-internal\n");
  List({{"/dev/md2", "/volume1", "", 2, SPACE_HEALTH_CRASHED},
        {"/dev/md3", "/volume2", "", 2, SPACE_HEALTH_CRASHED},
        {"/dev/md4", "/volume3", "/dev/mapper/new"},
        {"/dev/md5", "/volume4", "", 1}});
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(),
            "# kept\n"
            "/dev/md2 /volume1 crashed not-building loc-internal cnr-internal\n"
            "/dev/md3 /volume2 crashed not-building loc-internal cnr-internal\n"
            "/dev/mapper/new /volume3 normal not-building loc-internal cnr-internal\n"
            "/dev/md5 /volume4 normal not-building loc-internal cnr-cross\n");
  EXPECT_TRUE(LinesWith("Fail to").empty());
}

TEST_F(VolumeTable, LinesOfVolumesThatAreGoneAreRemoved) {
  Table(
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/md3 /volume2 not_support building loc-internal cnr-internal\n"
      "/dev/md4 /volume3 crashed not-building loc-internal cnr-internal\n");
  List({{"/dev/md4", "/volume3", "", 2, SPACE_HEALTH_CRASHED}});
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), "/dev/md4 /volume3 crashed not-building loc-internal cnr-internal\n");

  List({});
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), "");
}

TEST_F(VolumeTable, StatusAndBuildStateOfANewLine) {
  struct Case {
    const char* what;
    Volume volume;
    int fsType;  // of the volume's device
    bool mountable;
    const char* status;
    const char* build;
  };
  constexpr int kUnknown = ORVA_FS_UNKNOWN;
  const Case cases[] = {
      {"idle", {"/dev/md2", "/volume1"}, ORVA_FS_EXT4, true, "normal", "not-building"},
      {"repairing",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_REPAIR},
       ORVA_FS_EXT4,
       true,
       "normal",
       "not-building"},
      {"scrubbing",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_DATA_SCRUBBING},
       ORVA_FS_BTRFS,
       true,
       "normal",
       "not-building"},
      {"task 32",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, 32},
       kUnknown,
       true,
       "normal",
       "not-building"},
      {"being created",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_CREATE},
       kUnknown,
       true,
       "normal",
       "building"},
      {"being deleted",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_DELETE},
       kUnknown,
       true,
       "normal",
       "building"},
      {"deleting",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_DELETING},
       kUnknown,
       true,
       "normal",
       "building"},
      {"disk replace without hot replacement",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_ACTING, SPACE_TASK_DISK_REPLACE_COLD},
       kUnknown,
       true,
       "normal",
       "building"},
      {"a sync in the background",
       {"/dev/md2", "/volume1", "", 2, 0, SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_CREATE},
       kUnknown,
       true,
       "normal",
       "not-building"},
      {"a file system this system does not mount",
       {"/dev/md2", "/volume1"},
       ORVA_FS_NTFS,
       true,
       "not_support",
       "not-building"},
      {"not mountable on this model", {"/dev/md2", "/volume1"}, ORVA_FS_BTRFS, false, "not_support", "not-building"},
      {"no file system found, mountable", {"/dev/md2", "/volume1"}, kUnknown, true, "normal", "not-building"},
      {"crashed whatever its file system",
       {"/dev/md2", "/volume1", "", 2, SPACE_HEALTH_CRASHED},
       ORVA_FS_NTFS,
       false,
       "crashed",
       "not-building"},
  };
  for (const auto& c : cases) {
    SetUp();
    List({c.volume});
    gFsTypes[c.volume.path] = c.fsType;
    if (!c.mountable) gNotMountable.push_back(c.volume.path);
    EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0) << c.what;
    EXPECT_EQ(File(), Format("/dev/md2 /volume1 %s %s loc-internal cnr-internal\n", c.status, c.build)) << c.what;
  }
}

// The file system is read from the top device when there is one, while the mount check is asked with the space path.
TEST_F(VolumeTable, TheFileSystemIsReadFromTheTopDevice) {
  List({{"/dev/vg1/lv", "/volume1", "/dev/mapper/top"}});
  gFsTypes["/dev/vg1/lv"] = ORVA_FS_NTFS;
  gNotMountable.push_back("/dev/mapper/top");
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), "/dev/mapper/top /volume1 normal not-building loc-internal cnr-internal\n");

  std::remove(VOLUME_TABLE_FILE);
  gFsTypes["/dev/mapper/top"] = ORVA_FS_HFSPLUS;
  gNotMountable = {};
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), "/dev/mapper/top /volume1 not_support not-building loc-internal cnr-internal\n");

  std::remove(VOLUME_TABLE_FILE);
  gFsTypes.clear();
  gNotMountable.push_back("/dev/vg1/lv");
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(), "/dev/mapper/top /volume1 not_support not-building loc-internal cnr-internal\n");
}

TEST_F(VolumeTable, AFailedListingLeavesTheTable) {
  const std::string table = "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n";
  Table(table);
  gEnumFails = true;
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), -1);
  EXPECT_EQ(File(), table);
  EXPECT_EQ(LinesWith("Fail enum space info of volume").size(), 1u);
}

// A table that cannot be read is not rewritten from nothing.
TEST_F(VolumeTable, AnUnreadableTableIsNotRewritten) {
  const std::string table = std::string("/dev/md2 /volume1 normal\0", 25);
  Table(table);
  List({{"/dev/md3", "/volume2"}});
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), -1);
  EXPECT_EQ(File(), table);
  EXPECT_EQ(LinesWith("Fail to enum volume table").size(), 1u);
}

// The update runs under the space lock: while another process holds it, the table is left alone.
TEST_F(VolumeTable, WaitsForTheSpaceLockAndGivesUp) {
  const std::string table = "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n";
  Table(table);
  List({{"/dev/md3", "/volume2"}});
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = Spawn([&] {
    close(release[1]);
    // As the space-map dump takes it.
    const char held = OLIBCFileLock(0x400006, 0) >= 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) return 1;
    char ignored = 0;
    return read(release[0], &ignored, 1) == 0 ? 0 : 1;  // until the test closes its end
  });
  close(release[0]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), -1);
  EXPECT_GE(SecondsSince(start), 4.5);
  EXPECT_EQ(LinesWith("Fail to lock LOCK_SPACE").size(), 1u);
  EXPECT_EQ(File(), table);
  close(release[1]);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Reap(holder), 0);
}

// A line that cannot be written is logged and the others still go on.
TEST_F(VolumeTable, ALineThatCannotBeWrittenIsLoggedAndTheRestGoesOn) {
  Table("");
  List({{"/dev/md2", "/volume1"}});
  ASSERT_TRUE(MakeDirectory(VOLUME_TABLE_FILE ".tmp", 0755));
  ASSERT_TRUE(ReplaceFile(VOLUME_TABLE_FILE ".tmp/occupied", "x"));
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(
      LinesWith(
          "Fail to add line [/dev/md2 /volume1 normal not-building loc-internal cnr-internal] to [" VOLUME_TABLE_FILE
          "]")
          .size(),
      1u);
  EXPECT_EQ(File(), "");
}

// A line that cannot be replaced or removed keeps its old text, and the lines after it are still brought up to date.
TEST_F(VolumeTable, ALineThatCannotBeReplacedOrRemovedIsLoggedAndTheRestGoesOn) {
  Table(
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/md3 /volume2 normal not-building loc-internal cnr-internal\n"
      "/dev/md4 /volume3 crashed building loc-internal cnr-cross\n"
      "/dev/md5 /volume4 normal not-building loc-internal cnr-internal\n");
  List({{"/dev/md2", "/volume1", "", 2, SPACE_HEALTH_CRASHED}, {"/dev/md3", "/volume2", "", 2, SPACE_HEALTH_CRASHED}});
  gUnwritable = {"/volume1", "/volume3"};
  EXPECT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  EXPECT_EQ(File(),
            "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
            "/dev/md3 /volume2 crashed not-building loc-internal cnr-internal\n"
            "/dev/md4 /volume3 crashed building loc-internal cnr-cross\n");
  EXPECT_EQ(LinesWith("Fail to replace line [/dev/md2 /volume1 normal not-building loc-internal cnr-internal] to "
                      "[/dev/md2 /volume1 crashed not-building loc-internal cnr-internal] in [" VOLUME_TABLE_FILE "]")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("Fail to remove line [/dev/md4 /volume3 crashed building loc-internal cnr-cross] from "
                      "[" VOLUME_TABLE_FILE "]")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("Fail to").size(), 2u);
}

TEST(VolumeTableLine, FilterAndFormat) {
  VolumeTableEntry entry{};
  CopyText(entry.szDevice, "/dev/md2");
  CopyText(entry.szMountPath, "/volume1");
  uint32_t wanted = 3;
  uint32_t other = 4;
  entry.location = VOLUME_TABLE_LOC_INTERNAL;
  EXPECT_EQ(SpaceVolumeTableEnumFilter(&entry, &wanted), 0);
  EXPECT_EQ(SpaceVolumeTableEnumFilter(&entry, &other), 1);
  EXPECT_EQ(SpaceVolumeTableEnumFilter(&entry, nullptr), 1);
  EXPECT_EQ(SpaceVolumeTableEnumFilter(nullptr, &wanted), 3);
  entry.location = 0;
  EXPECT_EQ(SpaceVolumeTableEnumFilter(&entry, &wanted), 1);

  struct Case {
    uint32_t status, build, container;
    const char* line;
  };
  const Case cases[] = {
      {VOLUME_TABLE_STATUS_NORMAL, VOLUME_TABLE_NOT_BUILDING, VOLUME_TABLE_CNR_INTERNAL,
       "/dev/md2 /volume1 normal not-building loc-internal cnr-internal"},
      {VOLUME_TABLE_STATUS_CRASHED, VOLUME_TABLE_BUILDING, VOLUME_TABLE_CNR_CROSS,
       "/dev/md2 /volume1 crashed building loc-internal cnr-cross"},
      {VOLUME_TABLE_STATUS_UNKNOWN, VOLUME_TABLE_BUILD_UNKNOWN, VOLUME_TABLE_CNR_EUNIT,
       "/dev/md2 /volume1 crashed building loc-internal cnr-eunit"},
      {VOLUME_TABLE_STATUS_NORMAL, VOLUME_TABLE_NOT_BUILDING, 3,
       "/dev/md2 /volume1 normal not-building loc-internal cnr-none"},
  };
  for (const auto& c : cases) {
    entry.status = c.status;
    entry.buildState = c.build;
    entry.containerType = c.container;
    char line[SPACE_VOLUME_TABLE_LINE_SIZE];
    ASSERT_EQ(SpaceVolumeTableLineFormat(&entry, line), 0);
    EXPECT_STREQ(line, c.line);
  }

  // Fields that fill their room without a zero end where the room ends.
  std::memset(entry.szDevice, 'd', sizeof entry.szDevice);
  std::memset(entry.szMountPath, 'm', sizeof entry.szMountPath);
  char line[SPACE_VOLUME_TABLE_LINE_SIZE];
  ASSERT_EQ(SpaceVolumeTableLineFormat(&entry, line), 0);
  EXPECT_EQ(std::string(line), std::string(VOLUME_TABLE_FIELD_SIZE, 'd') + " " +
                                   std::string(VOLUME_TABLE_FIELD_SIZE, 'm') +
                                   " normal not-building loc-internal cnr-none");
  EXPECT_EQ(SpaceVolumeTableLineFormat(nullptr, line), -1);
  EXPECT_EQ(SpaceVolumeTableLineFormat(&entry, nullptr), -1);
}

}  // namespace
}  // namespace orva::test
