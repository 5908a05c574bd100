/*
 * Runs ORVASpaceMapFileDump on real files and checks what success and several kinds of failure
 * leave behind. A successful run replaces the map, adds a history copy and then writes the
 * registry, so the failure tests look for the steps that must not have followed. The fixture
 * empties the output folders and the log before a test and puts a scripted vgs in place. Where a
 * mount is needed, the dump runs in a child with its own mount namespace, and what the parent
 * cannot see afterwards comes back through a report file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldMap =
    "<?xml version=\"1.0\"?>\n<spaces>\n<space path=\"/dev/md2\" reference=\"/volume1\"/>\n"
    "</spaces>\n";
constexpr const char* kReport = "/tmp/dump.report";

const std::string kEmptyMap =
    Lines({{0, R"(<?xml version="1.0" encoding="UTF-8"?>)"}, {0, "<spaces>"}, {0, "</spaces>"}});

// A prefix alone is not enough: a folder with the same prefix must not count as a copy, so regular
// files alone are collected.
std::vector<std::string> HistoryCopies() {
  std::vector<std::string> names;
  for (const std::string& name : EntriesOf(SPACE_MAP_HISTORY_DIR)) {
    if (StartsWith(name, "space_history_") && fs::is_regular_file(PathIn(SPACE_MAP_HISTORY_DIR, name))) {
      names.push_back(name);
    }
  }
  return names;
}

// The mask drops the file type bits, so 0100644 gives 0644. A path that cannot be examined gives
// 0, which differs from the modes the tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Fills a file system until a write fails for want of room.
void Fill(const std::string& directory) {
  // Use this on a small file system only, as the loop ends when a write fails or writes nothing. A
  // short write counts as progress and the loop goes on. The file stays in place, which keeps the
  // room taken.
  const Fd fd(::open(PathIn(directory, "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const std::string chunk(512, 'x');
  while (fd && ::write(fd.Get(), chunk.data(), chunk.size()) > 0) {
  }
}

// Runs the body in a child with mounts of its own, which vanish with it; its exit code.
int InOwnMounts(const std::function<int()>& body) {
  const pid_t pid = Spawn([&] {
    // Making the whole tree private after the unshare keeps the child's mounts from spreading back
    // to the parent through a shared root. Exit code 100 tells a failure here from the codes of
    // the bodies, which use 101 for their own preparation.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 100;
    return body();
  });
  const int status = Reap(pid);
  // A child ended by a signal has no exit code; -1 keeps it apart from the 0 that the tests
  // expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Call this inside InOwnMounts: the mount hides what the directory held, and it goes away with the
// child's namespace.
bool SmallFileSystemAt(const char* path) { return ::mount("tmpfs", path, "tmpfs", 0, "size=64k") == 0; }

class SpaceMapDump : public testing::Test {
 protected:
  // The output folders are removed rather than emptied, so a later Exists check speaks for this
  // test's dump alone.
  void SetUp() override {
    ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", "support_raid=\"yes\"\n"));
    fs::remove_all(SPACE_MAP_HISTORY_DIR);
    fs::remove_all("/run/space");
    ::unlink(kReport);
    ClearSyslog();
  }

  // A previous map, as an earlier dump left it.
  static void PlaceOldMap() {
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, kOldMap));
  }

  // Writes what a child found, for the test to check once the child's mounts are gone.
  static void Report(int answer, const std::string& map) { ReplaceFile(kReport, Format("%d\n", answer) + map); }
  static std::pair<int, std::string> Reported() {
    // The first line end alone separates the answer from the map, because the map has line ends of
    // its own: "-1\n<spaces>\n" gives -1 and "<spaces>\n". An answer that is not a number becomes
    // -2, which no test expects of the dump.
    const std::string text = ReadFile(kReport).value_or("");
    const auto line = text.find('\n');
    return {ParseInt(text.substr(0, line)).value_or(-2), line == std::string::npos ? "" : text.substr(line + 1)};
  }

  // A vgs that succeeds without output stands for a system that has no volume groups.
  ScriptedTool vgs_ = ScriptTool("/sbin/vgs", "exit 0");
};

TEST_F(SpaceMapDump, WritesTheMapItsHistoryAndTheRegistry) {
  // With mask 027 a file created as 0666 would end up 0640, so the 0644 checked below shows that
  // the caller's mask does not decide the map's mode. The second umask call reads the mask the
  // dump left and puts the test's own back in one step.
  const mode_t before = ::umask(027);
  EXPECT_EQ(ORVASpaceMapFileDump(), 0);
  EXPECT_EQ(::umask(before), 027) << "the caller's umask is restored";

  EXPECT_EQ(ReadFile(SPACE_MAP_FILE), kEmptyMap);
  EXPECT_EQ(ModeOf(SPACE_MAP_FILE), 0644u);
  EXPECT_FALSE(Exists(std::string(SPACE_MAP_FILE) + ".tmp"));
  EXPECT_EQ(ModeOf(SPACE_MAP_HISTORY_DIR), 0700u);
  const auto copies = HistoryCopies();
  ASSERT_EQ(copies.size(), 1u);
  // The time stamp depends on the clock, so the name is compared by its length with a sample of
  // the same form.
  EXPECT_EQ(copies[0].size(), std::string("space_history_20240101_120000.xml").size()) << copies[0];
  EXPECT_EQ(ReadFile(PathIn(SPACE_MAP_HISTORY_DIR, copies[0])), kEmptyMap);
  EXPECT_TRUE(Exists("/run/space/space_meta.status"));

  // A map without spaces parses successfully and gives a null list, so null alone is no sign of
  // failure.
  SpaceInfo* list = nullptr;
  EXPECT_EQ(ORVASpaceMapFileParse(SPACE_MAP_FILE, &list), 0);
  EXPECT_FALSE(list);
}

TEST_F(SpaceMapDump, KeepsTheNewestHistoryCopies) {
  ASSERT_TRUE(MakeDirectory(SPACE_MAP_HISTORY_DIR, 0700));
  // The folder is filled to its limit before the dump, with names numbered from 000000. The new
  // copy is one too many, so 000000 has to go and 000001 stays. The file "notes" and the folder
  // with the copies' prefix must neither be counted nor removed.
  for (int i = 0; i < SPACE_MAP_HISTORY_KEPT; ++i) {
    ASSERT_TRUE(ReplaceFile(Format("%s/space_history_20200101_%06d.xml", SPACE_MAP_HISTORY_DIR, i), "old"));
  }
  ASSERT_TRUE(ReplaceFile(PathIn(SPACE_MAP_HISTORY_DIR, "notes"), "kept"));
  ASSERT_TRUE(MakeDirectory(PathIn(SPACE_MAP_HISTORY_DIR, "space_history_folder"), 0700));

  ASSERT_EQ(ORVASpaceMapFileDump(), 0);
  const auto copies = HistoryCopies();
  EXPECT_EQ(copies.size(), static_cast<std::size_t>(SPACE_MAP_HISTORY_KEPT));
  EXPECT_FALSE(Exists(PathIn(SPACE_MAP_HISTORY_DIR, "space_history_20200101_000000.xml"))) << "the oldest goes";
  EXPECT_TRUE(Exists(PathIn(SPACE_MAP_HISTORY_DIR, "space_history_20200101_000001.xml")));
  EXPECT_TRUE(Exists(PathIn(SPACE_MAP_HISTORY_DIR, "notes")));
  EXPECT_TRUE(fs::is_directory(PathIn(SPACE_MAP_HISTORY_DIR, "space_history_folder")));
}

TEST_F(SpaceMapDump, AnUnreadableArrayListKeepsThePreviousMap) {
  PlaceOldMap();
  // Without a listing of the block devices, the running arrays cannot be read.
  EXPECT_EQ(InOwnMounts([] {
              // A plain file where the block directory belongs makes the listing fail instead of
              // coming back empty. Exit code 1 means that the dump returned something other than
              // -1.
              if (::mount("tmpfs", "/sys", "tmpfs", 0, nullptr) != 0 || !ReplaceFile("/sys/block", "")) return 101;
              return ORVASpaceMapFileDump() == -1 ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(LinesWith("Failed to enum RAID list").empty());
  EXPECT_EQ(ReadFile(SPACE_MAP_FILE), kOldMap);
  EXPECT_FALSE(Exists(SPACE_MAP_HISTORY_DIR));
}

TEST_F(SpaceMapDump, AnUnreadableGroupListKeepsThePreviousMap) {
  PlaceOldMap();
  // The script answers the query that names vg_extent_size with one group. Other queries succeed
  // without output, so a group is known whose further details are absent, and that must count as a
  // failure, not as an empty list.
  const auto broken = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|859832320B|4194304B\n' ;;
esac)");
  EXPECT_EQ(ORVASpaceMapFileDump(), -1);
  EXPECT_FALSE(LinesWith("Failed to enum LVM VG list").empty());
  EXPECT_EQ(ReadFile(SPACE_MAP_FILE), kOldMap);
  EXPECT_FALSE(Exists(SPACE_MAP_HISTORY_DIR));
}

TEST_F(SpaceMapDump, ARefusedLockKeepsThePreviousMap) {
  PlaceOldMap();
  // What stands where the space-map lock's file belongs cannot be locked.
  constexpr const char* kLockFile = "/run/lock/orva/00400000";
  fs::remove_all(kLockFile);
  ASSERT_TRUE(MakeDirectory("/run/lock/orva", 0755));
  ASSERT_TRUE(MakeDirectory(kLockFile, 0700));
  // The answer and the error are read before anything else runs, and the blocking directory is
  // gone before the first check.
  const int answer = ORVASpaceMapFileDump();
  const int error = OLIBCErrGet();
  fs::remove_all(kLockFile);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(error, OLIBC_ERR_LOCK);
  EXPECT_FALSE(LinesWith("Cannot lock for volume/iSCSI description file.").empty());
  EXPECT_EQ(ReadFile(SPACE_MAP_FILE), kOldMap);
  EXPECT_FALSE(Exists(SPACE_MAP_HISTORY_DIR));
  EXPECT_FALSE(Exists("/run/space/space_meta.status"));
}

TEST_F(SpaceMapDump, AFullFileSystemKeepsThePreviousMap) {
  ASSERT_TRUE(MakeDirectory("/run/space", 0755));
  EXPECT_EQ(InOwnMounts([] {
              // The old map is written after the mount, which would hide an earlier one, and
              // before the filling, which leaves no room for it.
              if (!SmallFileSystemAt("/run/space") || !ReplaceFile(SPACE_MAP_FILE, kOldMap)) return 101;
              Fill("/run/space");
              const mode_t before = ::umask(027);
              const int answer = ORVASpaceMapFileDump();
              const bool restored = ::umask(before) == 027;
              const bool leftover = Exists(std::string(SPACE_MAP_FILE) + ".tmp");
              // The report lies outside the filled mount, and the map must be read here because it
              // vanishes with the child's mounts.
              Report(answer, ReadFile(SPACE_MAP_FILE).value_or("(none)"));
              return restored && !leftover ? 0 : 102;
            }),
            0)
      << "the umask is restored and no temporary file is left";
  const auto [answer, map] = Reported();
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(LinesWith("Failed to write '/run/space/space_mapping.xml.tmp', errno=").size(), 1u);
  EXPECT_EQ(map, kOldMap);
  EXPECT_FALSE(Exists(SPACE_MAP_HISTORY_DIR)) << "nothing follows a map that is not written";
}

TEST_F(SpaceMapDump, AFullHistoryFolderFailsAfterTheMapIsReplaced) {
  PlaceOldMap();
  ASSERT_TRUE(MakeDirectory(SPACE_MAP_HISTORY_DIR, 0700));
  EXPECT_EQ(InOwnMounts([] {
              // The history folder alone is small and full, so the map's own folder has room and
              // the map is replaced before the failure.
              if (!SmallFileSystemAt(SPACE_MAP_HISTORY_DIR)) return 101;
              Fill(SPACE_MAP_HISTORY_DIR);
              const int answer = ORVASpaceMapFileDump();
              const auto copies = EntriesOf(SPACE_MAP_HISTORY_DIR);
              Report(answer, ReadFile(SPACE_MAP_FILE).value_or("(none)"));
              // The list must hold the filler and nothing else; even an empty or temporary file
              // beside it gives 102.
              return copies == std::vector<std::string>{"filler"} ? 0 : 102;
            }),
            0)
      << "no part of a history copy is left";
  const auto [answer, map] = Reported();
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(map, kEmptyMap);
  EXPECT_EQ(LinesWith("Failed to write " SPACE_MAP_HISTORY_DIR "/space_history_").size(), 1u);
  EXPECT_FALSE(Exists("/run/space/space_meta.status")) << "the registry is not rewritten";
}

// A map that cannot be opened or renamed into place keeps the previous one, and the line names the step.
TEST_F(SpaceMapDump, AMapStepThatFailsIsLoggedByItsName) {
  struct Case {
    const char* blocked;  // a non-empty directory is made here
    const char* logged;
  };
  const Case cases[] = {
      {SPACE_MAP_FILE ".tmp", "Failed to fopen '/run/space/space_mapping.xml.tmp', errno="},
      {SPACE_MAP_FILE, "Failed to rename /run/space/space_mapping.xml.tmp to /run/space/space_mapping.xml, errno="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // The folder is made anew for each case, so the first case's obstacle cannot stop the second
    // one earlier.
    fs::remove_all("/run/space");
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    // The inner folder keeps the blocked path from being removed by a plain rmdir. As ".tmp" it
    // makes the opening fail; as the map itself it lets the temporary file be written and makes
    // the rename fail.
    fs::create_directories(std::string(c.blocked) + "/keep");
    ClearSyslog();
    EXPECT_EQ(ORVASpaceMapFileDump(), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
    EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    EXPECT_TRUE(fs::is_directory(std::string(c.blocked) + "/keep"));
    EXPECT_FALSE(Exists(SPACE_MAP_HISTORY_DIR)) << "nothing follows a map that is not written";
  }
}

}  // namespace
}  // namespace orva::test
