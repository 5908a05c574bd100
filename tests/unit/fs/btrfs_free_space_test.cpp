// The free-space tree: its feature value, progress and abort as the kernel's btrfs folder shows them (a tmpfs over
// /sys/fs/btrfs stands in for it), the mount that builds the tree, the call-back that unmounts and mounts the volume
// around it, and the process that holds the pool lock across the unmount wrapper.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/platform/process.h>
#include <orva/platform/storage_mgmt.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs_free_space.h>
#include <orva/storage/lock.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/text.h"
#include "fs/btrfs_free_space_convert.h"
#include "unit/fs/tool_answers.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/volume_table.h"

namespace {

// World maps kDevice to this UUID, so a call by device and a call by UUID reach the same folder
// under kSysfs. The tests use that to run one table of cases through both.
constexpr const char* kUuid = "5c1d2e3f-0a1b-4c2d-8e3f-9a0b1c2d3e4f";
constexpr const char* kDevice = "/dev/md3";
// This device has a file-system type in World but no UUID, and serves as the one that is
// recognised and is not btrfs.
constexpr const char* kExtDevice = "/dev/md2";
constexpr const char* kSysfs = "/sys/fs/btrfs";
// Every call of a stand-in, one line each, in a file so that the conversion process's calls are seen too.
constexpr const char* kJournal = "/tmp/free_space_journal";

struct World {
  bool haRuns = false;
  std::map<std::string, std::string> uuids{{kDevice, kUuid}};
  std::map<std::string, int> fsTypes{{kDevice, ORVA_FS_BTRFS}, {kExtDevice, ORVA_FS_EXT4}};
  bool spaceKnown = true;
  // A negative value refuses the lock. With any other value the lock record is given a descriptor
  // number, which the unlock then notes.
  int lockAnswer = 0;
  bool wrapperCallsBack = true;
  int wrapperAnswer = 0;  // when it does not call back
  int unmountAnswer = 0;
  int mountBackAnswer = 0;
  int buildAnswer = 0;
  // Taken when the object is built, in the test's process. A child inherits the value but has
  // another pid, and that is how the two are told apart in the journal.
  pid_t caller = getpid();
  int forks = 0;
};
World gWorld;

// Each line is written in one call to a file opened for appending, so the lines of two processes
// follow one another whole. If the file cannot be opened the line is dropped, and the comparison
// of the journal then shows the gap.
void Note(const std::string& line) {
  const int fd = ::open(kJournal, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) std::abort();
  ::close(fd);
}

// A file that does not exist means that no call was made. The text ends in a newline, so "a\nb\n"
// splits into "a", "b" and an empty piece, which is dropped.
std::vector<std::string> Journal() {
  const auto text = orva::ReadFile(kJournal);
  if (!text) return {};
  std::vector<std::string> lines = orva::Split(*text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

// The platform's high-availability state and file-system UUIDs, in place of the machine's.
int ORVAHAIsRunning(void) { return gWorld.haRuns ? 1 : 0; }
// A null device is treated like an unknown one. In both cases the buffer is left as it was.
int ORVAFSGetBTRFSUuidFromDisk(const char* device, char* buffer, size_t size) {
  const auto found = device ? gWorld.uuids.find(device) : gWorld.uuids.end();
  if (found == gWorld.uuids.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_SUPPORTED, "uuid", 1);
    return -1;
  }
  std::snprintf(buffer, size, "%s", found->second.c_str());
  return 0;
}

// Counts the forks and passes on to the library's own function, found as the next definition after
// this one. The counter is raised before the fork, so the test's process sees it, and a count of 0
// proves that a call was refused without starting a process.
pid_t OLIBCProcFork(void) {
  ++gWorld.forks;
  static const auto fork = reinterpret_cast<decltype(&OLIBCProcFork)>(dlsym(RTLD_NEXT, "OLIBCProcFork"));
  return fork();
}

// The space model, the pool lock, the build file and the volume calls, each noted in the journal.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  // The mark "(caller)" appears if the lookup runs in the test's own process, so a journal line
  // without it places the call in the child.
  Note(std::string("space ") + szPath + (getpid() == gWorld.caller ? " (caller)" : ""));
  // An unknown space is answered with 0 entries and no error code, so the code under test has to
  // treat an empty result as a failure by itself.
  if (!gWorld.spaceKnown) return 0;
  // The entry comes from calloc, so fields that are not set here are zero, and it must be released
  // by the free in ORVASpaceInfoFree.
  auto* space = static_cast<SpaceInfo*>(std::calloc(1, sizeof(SpaceInfo)));
  std::snprintf(space->szPath, sizeof space->szPath, "%s", "/dev/vg1000");
  *ppList = space;
  return 1;
}
void ORVASpaceInfoFree(SpaceInfo* list) { std::free(list); }
int ORVASpacePoolBatchLock(void* pLock, const struct SpaceInfo* pPool) {
  Note(std::string("lock ") + pPool->szPath);
  // The number is only a mark and no file is opened for it. "unlock 7" in the journal then shows
  // that the record filled here is the one handed back.
  if (gWorld.lockAnswer >= 0) static_cast<ORVAStgPoolBatchLockRecord*>(pLock)->fd = 7;
  return gWorld.lockAnswer;
}
void ORVASpacePoolBatchUnlock(void* pLock) {
  Note("unlock " + std::to_string(static_cast<ORVAStgPoolBatchLockRecord*>(pLock)->fd));
}
// The file names the process that writes it: any other pid is noted.
int ORVASpaceBuildFileSet(const SpaceBuildFileObj* pObj) {
  // The pid is added only when it is not the writer's own. A file written by the child but naming
  // the caller would therefore show up as a changed line.
  Note(orva::Format("build %d %s task=%d type=%d%s", pObj->step, pObj->path, pObj->build_task, pObj->space_type,
                    pObj->pid == getpid() ? "" : orva::Format(" pid=%d", pObj->pid).c_str()));
  return gWorld.buildAnswer;
}
int VolumeUnmountActionWrapper(const VolumeUnmountActionItem* pItems, int count) {
  // The item's argument must be a FreeSpaceTreeTarget that is still alive when the wrapper runs,
  // since it is read here and handed on to the call-back.
  const auto& target = *static_cast<const orva::btrfs::FreeSpaceTreeTarget*>(pItems->arg);
  Note(orva::Format("wrapper %d %s %s %s%s", count, pItems->mount_path, target.device, target.mountPath,
                    pItems->callback == orva::btrfs::FreeSpaceTreeRemount ? "" : " callback=other"));
  if (!gWorld.wrapperCallsBack) return gWorld.wrapperAnswer;
  // The two conventions differ: the call-back reports success with 1, the wrapper with 0. A
  // call-back answer of 0 thus becomes -1 here.
  return pItems->callback(pItems->mount_path, pItems->arg) == 1 ? 0 : -1;
}
int VolumeUnmountNoPlugin(const char* szMountPath) {
  Note(std::string("unmount ") + szMountPath);
  return gWorld.unmountAnswer;
}
int VolumeMount(const char* szDevice, const char* szMountPath) {
  Note(orva::Format("mount back %s %s", szDevice, szMountPath));
  return gWorld.mountBackAnswer;
}
// An unknown device still gets the answer 0, with the type set to ORVA_FS_UNKNOWN. A caller that
// looks only at the answer would miss it.
int OLIBVolumeMountOptsDetect(const char* szDevice, char* szBuffer, size_t size, int* pType) {
  const auto found = gWorld.fsTypes.find(szDevice);
  *pType = found == gWorld.fsTypes.end() ? ORVA_FS_UNKNOWN : found->second;
  // These options return in kSpecialMount, in front of the one that asks for the tree.
  std::snprintf(szBuffer, size, "%s", "auto_reclaim_space,ssd,relatime");
  return 0;
}

namespace orva::test {
namespace {

using btrfs::FreeSpaceTreeMount;
using btrfs::FreeSpaceTreeRemount;
using btrfs::FreeSpaceTreeTarget;

// For example, "features" gives /sys/fs/btrfs/, the UUID and then /features.
std::string FsFile(const std::string& name) { return std::string(kSysfs) + "/" + kUuid + "/" + name; }

class FreeSpaceTree : public testing::Test {
 protected:
  void SetUp() override {
    // This mount needs the right to mount and comes first, because everything the tests write
    // under kSysfs must land in the tmpfs. If it fails, the fatal assertion ends SetUp and the
    // test body does not run.
    ASSERT_EQ(::mount("tmpfs", kSysfs, "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    gWorld = World{};
    ::unlink(kJournal);
    gVolumes.clear();
    ResetTools();
    ClearSyslog();
    Clear();
  }
  // A detached unmount succeeds even if something still holds a file open, so the next test starts
  // from an empty tmpfs.
  void TearDown() override { ::umount2(kSysfs, MNT_DETACH); }

  static void Clear() { OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0); }
  // The file system's folder, as a mounted btrfs has it.
  static void Mounted() { std::filesystem::create_directories(FsFile("features")); }
  static void Put(const std::string& name, const std::string& text) {
    // The name may contain a folder of its own, such as "features/free_space_tree", and that
    // folder has to exist before the file can be written.
    std::filesystem::create_directories(DirectoryOf(FsFile(name)));
    ASSERT_TRUE(ReplaceFile(FsFile(name), text));
  }
  // The appliance kernel's files while a build runs.
  static void Building(const char* creating, const char* processed, const char* total) {
    // A null count leaves its file out, which is how a test gets a build without a total.
    Mounted();
    Put("free_space_tree/free_space_tree_creating", creating);
    if (processed) Put("free_space_tree/processed_block_group_cnt", processed);
    if (total) Put("block_group_cnt", total);
  }
};

TEST_F(FreeSpaceTree, FeatureValueReadsAnAbsentFileOfAMountedFileSystemAsOff) {
  struct Case {
    const char* name;
    bool mounted;
    std::optional<std::string> feature;  // nothing: no feature file
    int answer;
    int value;
    int error;
    const char* logged;
  } const cases[] = {
      {"on", true, "1\n", 0, 1, OLIBC_ERR_NONE, nullptr},
      {"off", true, "0\n", 0, 0, OLIBC_ERR_NONE, nullptr},
      {"stock kernel, off", true, std::nullopt, 0, 0, OLIBC_ERR_NONE, nullptr},
      {"not mounted", false, std::nullopt, -1, -7, OLIBC_ERR_BAD_PARAMETER, "Sysfs File["},
      {"no number", true, "yes\n", -1, -7, OLIBC_ERR_NONE, "Failed to convert conent[yes] into decimal value"},
  };
  for (const Case& c : cases) {
    // The files of the case before must go, or a case without a feature file would read the old
    // one.
    std::filesystem::remove_all(std::string(kSysfs) + "/" + kUuid);
    if (c.mounted) Mounted();
    if (c.feature) Put("features/free_space_tree", *c.feature);
    for (const bool byDevice : {false, true}) {
      Clear();
      ClearSyslog();
      // -7 is no feature value, so finding it after a failed call proves that the output was not
      // written.
      int value = -7;
      const int answer = byDevice ? ORVABtrfsFreeSpaceTreeFeatureStatusGet(kDevice, &value)
                                  : BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(kUuid, &value);
      EXPECT_EQ(answer, c.answer) << c.name << byDevice;
      EXPECT_EQ(value, c.value) << c.name << byDevice;
      // The code is compared only for the call by UUID. In the "no number" case OLIBC_ERR_NONE
      // means that the code is not checked, not that it must be clear.
      if (!byDevice && c.error != OLIBC_ERR_NONE) {
        EXPECT_EQ(OLIBCErrGet(), c.error) << c.name;
      }
      if (c.logged) {
        EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
      }
      // The call by device logs a line of its own, naming the device, on top of the one logged for
      // the UUID.
      if (byDevice && c.answer < 0) {
        EXPECT_EQ(LinesWith("Failed to get btrfs free space tree feature value under [/dev/md3]").size(), 1u);
      }
    }
  }
}

TEST_F(FreeSpaceTree, AFeatureFileThatCannotBeReadFails) {
  Mounted();
  // A directory in the file's place can be opened for reading, but reading from it fails. That
  // gives a read error where a missing file would give none.
  std::filesystem::create_directories(FsFile("features/free_space_tree"));
  int value = -7;
  EXPECT_EQ(BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(kUuid, &value), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(LinesWith("Failed to get value from file[").size(), 1u);
  EXPECT_EQ(value, -7);
}

TEST_F(FreeSpaceTree, ProgressTellsTheStateAndTheCountsOfABuild) {
  // The feature is looked at first: with "1" the tree counts as enabled, whatever the build files
  // say. Without it, a creating file of "1" means building, any count that cannot be read then
  // fails the call, and a kernel with neither file is reported as ABSENT with the answer 0.
  struct Case {
    const char* name;
    const char* feature;  // nullptr: no feature file
    const char* creating;
    const char* processed;
    const char* total;
    int answer;
    uint32_t state;
    uint32_t done, all;  // the counts after the call, 99 when untouched
    const char* logged;
  } const cases[] = {
      {"enabled", "1", "1", "5", "20", 0, BTRFS_FREE_SPACE_TREE_ENABLED, 99, 99, nullptr},
      {"building", "0", "1", "5", "20", 0, BTRFS_FREE_SPACE_TREE_BUILDING, 5, 20, nullptr},
      {"building, stock feature", nullptr, "1\n", "0", "20", 0, BTRFS_FREE_SPACE_TREE_BUILDING, 0, 20, nullptr},
      {"not building", "0", "0", "5", "20", -1, BTRFS_FREE_SPACE_TREE_UNKNOWN, 99, 99,
       "UNKNOWN status about Btrfs free space tree, szValue[0]"},
      {"stock kernel", nullptr, nullptr, nullptr, nullptr, 0, BTRFS_FREE_SPACE_TREE_ABSENT, 99, 99, nullptr},
      {"no count", "0", "1", "many", "20", -1, BTRFS_FREE_SPACE_TREE_BUILDING, 99, 99,
       "Failed to convert conent[many]"},
      {"count too big", "0", "1", "5", "4294967296", -1, BTRFS_FREE_SPACE_TREE_BUILDING, 99, 99,
       "Failed to convert conent[4294967296]"},
      {"no total", "0", "1", "5", nullptr, -1, BTRFS_FREE_SPACE_TREE_BUILDING, 99, 99, "Failed to open file["},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(std::string(kSysfs) + "/" + kUuid);
    Mounted();
    if (c.feature) Put("features/free_space_tree", c.feature);
    if (c.creating) Building(c.creating, c.processed, c.total);
    for (const bool byDevice : {false, true}) {
      ClearSyslog();
      // 99 occurs in none of the files, so it marks a count that was not written.
      uint32_t done = 99, all = 99, state = 0;
      const int answer = byDevice ? ORVABtrfsFreeSpaceTreeProgressGet(kDevice, &done, &all, &state)
                                  : BtrfsFreeSpaceTreeProgressByUUIDGet(kUuid, &done, &all, &state);
      EXPECT_EQ(answer, c.answer) << c.name << byDevice;
      // The state is set even when the call fails: with an unreadable count it is BUILDING and the
      // answer is -1.
      EXPECT_EQ(state, c.state) << c.name << byDevice;
      // The counts are written together or not at all. In the "no total" case the 5 is readable,
      // yet both stay at 99. 4294967296 is one more than a uint32_t can hold and is refused, not
      // cut down to 0.
      EXPECT_EQ(done, c.done) << c.name << byDevice;
      EXPECT_EQ(all, c.all) << c.name << byDevice;
      if (c.logged) {
        EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name << byDevice;
      }
    }
  }
}

TEST_F(FreeSpaceTree, ProgressOfAFileSystemThatCannotBeFoundIsUnknown) {
  // No folder was made for the UUID, so the first call finds no file system. The second already
  // fails at the device, which has no UUID in World.
  uint32_t done = 99, all = 99, state = 0;
  EXPECT_EQ(BtrfsFreeSpaceTreeProgressByUUIDGet(kUuid, &done, &all, &state), -1);
  EXPECT_EQ(state, BTRFS_FREE_SPACE_TREE_UNKNOWN);
  EXPECT_EQ(LinesWith("Failed to get feature value about free space tree of UUID[").size(), 1u);

  state = 0;
  EXPECT_EQ(ORVABtrfsFreeSpaceTreeProgressGet("/dev/md9", &done, &all, &state), -1);
  EXPECT_EQ(state, BTRFS_FREE_SPACE_TREE_UNKNOWN);
  EXPECT_EQ(LinesWith("Failed to get Btrfs UUID from path[/dev/md9]").size(), 1u);

  Clear();
  // A null output is refused before anything is written, so the other count keeps its 99.
  EXPECT_EQ(BtrfsFreeSpaceTreeProgressByUUIDGet(kUuid, &done, nullptr, &state), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(done, 99u);
}

// The folder of an empty UUID is the one that holds every file system's, which a mounted kernel always has.
TEST_F(FreeSpaceTree, AnEmptyUuidIsNoUuid) {
  // A running build and an abort file are laid out under the real UUID, to show that an empty one
  // does not reach them.
  Building("1", "5", "20");
  Put("free_space_tree/abort_free_space_tree", "");
  int value = -7;
  uint32_t done = 99, all = 99, state = 0;
  const std::function<int()> calls[] = {
      [&] { return BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet("", &value); },
      [&] { return BtrfsFreeSpaceTreeProgressByUUIDGet("", &done, &all, &state); },
      [&] { return BtrfsFreeSpaceTreeFromUUIDAbortSet("", 1); },
  };
  for (const auto& call : calls) {
    Clear();
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(value, -7);
  EXPECT_EQ(done, 99u);
  // The "?" stands for a file that is gone, so the check tells a missing file from one that is
  // still empty.
  EXPECT_EQ(ReadFile(FsFile("free_space_tree/abort_free_space_tree")).value_or("?"), "");
}

// With nothing to abort the call succeeds and writes nothing, and a creating value other than "1"
// counts as nothing to abort. Without build files the abort is not supported, while a running
// build without an abort file is an open error.
TEST_F(FreeSpaceTree, AbortIsWrittenOnlyWhileABuildRuns) {
  const std::string abortFile = FsFile("free_space_tree/abort_free_space_tree");
  struct Case {
    const char* name;
    const char* creating;  // nullptr: no build files
    bool abortFile;
    int answer;
    int error;
    const char* written;  // the abort file afterwards
  } const cases[] = {
      {"building", "1\n", true, 0, OLIBC_ERR_NONE, "3"},
      {"not building", "0\n", true, 0, OLIBC_ERR_NONE, ""},
      {"unknown state", "2\n", true, 0, OLIBC_ERR_NONE, ""},
      {"stock kernel", nullptr, false, -1, OLIBC_ERR_NOT_SUPPORTED, nullptr},
      {"no abort file", "1\n", false, -1, OLIBC_ERR_OPEN, nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(std::string(kSysfs) + "/" + kUuid);
    Mounted();
    if (c.creating) Building(c.creating, "5", "20");
    if (c.abortFile) Put("free_space_tree/abort_free_space_tree", "");
    for (const bool byDevice : {false, true}) {
      Clear();
      ClearSyslog();
      // The file is emptied before each of the two calls, so that the second cannot pass on what
      // the first wrote. Cases without an abort file are skipped, because ReplaceFile would create
      // it.
      if (c.abortFile) {
        ASSERT_TRUE(ReplaceFile(abortFile, ""));
      }
      EXPECT_EQ(byDevice ? ORVABtrfsFreeSpaceTreeAbortSet(kDevice, 3) : BtrfsFreeSpaceTreeFromUUIDAbortSet(kUuid, 3),
                c.answer)
          << c.name << byDevice;
      if (!byDevice) {
        EXPECT_EQ(OLIBCErrGet(), c.error) << c.name;
      }
      if (c.written) {
        EXPECT_EQ(ReadFile(abortFile).value_or("?"), c.written) << c.name << byDevice;
      }
      if (byDevice && c.answer < 0) {
        EXPECT_EQ(LinesWith("Failed to set abort value about free space tree under [/dev/md3]").size(), 1u);
      }
    }
  }
}

TEST_F(FreeSpaceTree, NothingWorksWhileHighAvailabilityRuns) {
  // Everything is prepared for the calls to succeed: a running build, an abort file and a mounted
  // btrfs volume. The high-availability state is then the one thing left that can refuse them.
  Building("1", "5", "20");
  Put("free_space_tree/abort_free_space_tree", "");
  gVolumes.push_back(VolumeInfo{1, ORVA_FS_BTRFS, "/dev/md3", "/volume1", 1, 1, nullptr});
  gWorld.haRuns = true;
  int value = -7;
  uint32_t done = 99, all = 99, state = 0;
  const std::function<int()> calls[] = {
      [&] { return BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(kUuid, &value); },
      [&] { return ORVABtrfsFreeSpaceTreeFeatureStatusGet(kDevice, &value); },
      [&] { return BtrfsFreeSpaceTreeProgressByUUIDGet(kUuid, &done, &all, &state); },
      [&] { return BtrfsFreeSpaceTreeFromUUIDAbortSet(kUuid, 1); },
      [&] { return ORVABtrfsFreeSpaceTreeEnable("/volume1"); },
  };
  for (const auto& call : calls) {
    Clear();
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  }
  EXPECT_EQ(value, -7);
  // The refused progress call still sets its state, whereas the feature value and the abort file
  // remain untouched.
  EXPECT_EQ(state, BTRFS_FREE_SPACE_TREE_UNKNOWN);
  EXPECT_EQ(ReadFile(FsFile("free_space_tree/abort_free_space_tree")).value_or("?"), "");
  EXPECT_EQ(gWorld.forks, 0);
}

// The mount with the free-space tree: the kernel of the scripted mount sets the feature when told to.
class FreeSpaceTreeMountTest : public FreeSpaceTree {
 protected:
  void SetUp() override {
    // The base has to come first, because it mounts the tmpfs in which Mounted() then creates the
    // folder.
    FreeSpaceTree::SetUp();
    Mounted();
    ::rmdir("/volume1");
  }
  void MountAnswers(int exitCode, bool builds) {
    // The values are captured by copy, since the answer is called after this function has
    // returned. The feature file appears only if the mount succeeds and builds is true, so (0,
    // false) plays a mount whose build was broken off.
    AnswerTool("/bin/mount", [exitCode, builds](const std::vector<std::string>& argv) {
      Note(Join(argv, ' '));
      if (exitCode == 0 && builds) Put("features/free_space_tree", "1\n");
      return ToolAnswer{"", exitCode};
    });
  }
  void UmountAnswers(int exitCode) {
    AnswerTool("/bin/umount", [exitCode](const std::vector<std::string>& argv) {
      Note(Join(argv, ' '));
      return ToolAnswer{"", exitCode};
    });
  }
};

// The detected options with space_cache=v2 added, which is btrfs's own option for the free-space
// tree. The text must match the joined arguments exactly, as the journal is compared line by line.
constexpr const char* kSpecialMount =
    "/bin/mount -t btrfs -o auto_reclaim_space,ssd,relatime,space_cache=v2 /dev/md3 /volume1";
constexpr const char* kUmountOnce = "/bin/umount -R -A -k /volume1";

TEST_F(FreeSpaceTreeMountTest, MountsOnceWithTheTreeAndUnmounts) {
  MountAnswers(0, true);
  UmountAnswers(0);
  EXPECT_EQ(FreeSpaceTreeMount(kDevice, "/volume1"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{kSpecialMount, kUmountOnce}));
  // SetUp removed an empty /volume1, so a directory found here was made by the call as its mount
  // point.
  struct stat made{};
  ASSERT_EQ(stat("/volume1", &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_TRUE(LinesWith("construction was aborted").empty());
}

TEST_F(FreeSpaceTreeMountTest, AnAbortedBuildOrAFailedUnmountLeavesTheAnswer) {
  MountAnswers(0, false);
  UmountAnswers(32);
  EXPECT_EQ(FreeSpaceTreeMount(kDevice, "/volume1"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{kSpecialMount, kUmountOnce}));
  // Both the missing tree and the failed unmount are only logged. The answer stays 0 because the
  // mount itself succeeded and the feature could be read.
  EXPECT_EQ(LinesWith("Btrfs free space treee construction was aborted").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to umount [/volume1]").size(), 1u);
}

TEST_F(FreeSpaceTreeMountTest, AFeatureThatCannotBeReadFailsButStillUnmounts) {
  MountAnswers(0, false);
  UmountAnswers(0);
  // Without the UUID's folder the feature reads as an error, not as off. The call fails, but the
  // volume must not stay mounted, so the unmount is still expected.
  std::filesystem::remove_all(std::string(kSysfs) + "/" + kUuid);
  EXPECT_EQ(FreeSpaceTreeMount(kDevice, "/volume1"), -1);
  EXPECT_EQ(Journal(), (std::vector<std::string>{kSpecialMount, kUmountOnce}));
  EXPECT_EQ(LinesWith("Failed to get feature value about free space tree of device path[/dev/md3]").size(), 1u);
}

TEST_F(FreeSpaceTreeMountTest, WhatCannotBeMountedIsNotUnmounted) {
  MountAnswers(32, false);
  UmountAnswers(0);
  EXPECT_EQ(FreeSpaceTreeMount(kDevice, "/volume1"), -1);
  // The mount is the last line: an unmount after a failed mount could hit something that this call
  // did not put there.
  EXPECT_EQ(Journal(), (std::vector<std::string>{kSpecialMount}));
  EXPECT_EQ(LinesWith("Fail to do [/bin/mount -t btrfs -o auto_reclaim_space,ssd,relatime,space_cache=v2 /dev/md3 "
                      "/volume1]")
                .size(),
            1u);

  ::unlink(kJournal);
  ClearSyslog();
  EXPECT_EQ(FreeSpaceTreeMount(kExtDevice, "/volume1"), -1);
  EXPECT_EQ(LinesWith("device[/dev/md2] is not a BTRFS volume").size(), 1u);
  // A type that the detection cannot tell is no type other than btrfs.
  EXPECT_EQ(FreeSpaceTreeMount("/dev/sdz", "/volume1"), -1);
  EXPECT_EQ(LinesWith("Cannot detect fs type").size(), 1u);
  EXPECT_TRUE(LinesWith("device[/dev/sdz]").empty());
  ::rmdir("/volume1");
  // A plain file where the parent directory should be makes it impossible to create /volume1/sub.
  ASSERT_TRUE(ReplaceFile("/volume1", "a file in the way"));
  Clear();
  EXPECT_EQ(FreeSpaceTreeMount(kDevice, "/volume1/sub"), -1);
  EXPECT_EQ(LinesWith("/volume1/sub not found").size(), 1u);
  EXPECT_EQ(FreeSpaceTreeMount(nullptr, "/volume1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The journal was removed after the first failure, so an empty one shows that none of the later
  // calls got as far as the mount tool.
  EXPECT_TRUE(Journal().empty());
  ::unlink("/volume1");
}

TEST_F(FreeSpaceTreeMountTest, CallBackPutsTheVolumeBackWhateverTheBuildDid) {
  struct Case {
    const char* name;
    int unmount;
    int specialMount;
    int mountBack;
    int answer;
    std::vector<std::string> journal;
    const char* logged;
  };
  // The first journal line of each case has the path with its trailing slash, as handed to the
  // call-back. The later ones have the path stored in the target, without it.
  const std::string built = "build 17 /volume1 task=28 type=1";
  const std::string back = "build 11 /volume1 task=28 type=1";
  const Case cases[] = {
      {"converted",
       0,
       0,
       0,
       1,
       {"build 10 /volume1/ task=28 type=1", "unmount /volume1", built, kSpecialMount, kUmountOnce, back,
        "mount back /dev/md3 /volume1"},
       nullptr},
      {"special mount fails",
       0,
       32,
       0,
       1,
       {"build 10 /volume1/ task=28 type=1", "unmount /volume1", built, kSpecialMount, back,
        "mount back /dev/md3 /volume1"},
       "Failed to enable Btrfs free space tree over path[/volume1]"},
      {"mount back fails",
       0,
       0,
       -1,
       0,
       {"build 10 /volume1/ task=28 type=1", "unmount /volume1", built, kSpecialMount, kUmountOnce, back,
        "mount back /dev/md3 /volume1"},
       "failed to mount volume [/dev/md3 -> /volume1]"},
      {"unmount fails",
       -1,
       0,
       0,
       0,
       {"build 10 /volume1/ task=28 type=1", "unmount /volume1"},
       "Failed to umount path[/volume1]"},
  };
  // The answer tells whether the volume is mounted again, not whether the tree was built: a failed
  // special mount still gives 1, a failed mount back gives 0. If the first unmount fails, nothing
  // after it may run, since the volume is still in use.
  for (const Case& c : cases) {
    ::unlink(kJournal);
    ClearSyslog();
    gWorld.unmountAnswer = c.unmount;
    gWorld.mountBackAnswer = c.mountBack;
    gWorld.buildAnswer = -1;  // a build file that cannot be written stops nothing
    MountAnswers(c.specialMount, true);
    UmountAnswers(0);
    FreeSpaceTreeTarget target{kDevice, "/volume1"};
    EXPECT_EQ(FreeSpaceTreeRemount("/volume1/", &target), c.answer) << c.name;
    EXPECT_EQ(Journal(), c.journal) << c.name;
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    }
    EXPECT_FALSE(LinesWith("failed to set building file for [/volume1/] ").empty()) << c.name;
  }
  // Without a target there is no device to mount back, so the call-back reports failure.
  EXPECT_EQ(FreeSpaceTreeRemount("/volume1", nullptr), 0);
}

// The conversion process, reaped as the caller of the enable does.
class FreeSpaceTreeEnable : public FreeSpaceTreeMountTest {
 protected:
  void SetUp() override {
    FreeSpaceTreeMountTest::SetUp();
    // One volume that can be converted, one of the wrong type and one that is not mounted.
    gVolumes = {VolumeInfo{1, ORVA_FS_BTRFS, "/dev/md3", "/volume1", 1, 1, nullptr},
                VolumeInfo{1, ORVA_FS_EXT4, "/dev/md2", "/volume2", 1, 1, nullptr},
                VolumeInfo{1, ORVA_FS_BTRFS, "/dev/md4", "/volume4", 0, 0, nullptr}};
    // By default the wrapper only gives its set answer. The test of the full sequence switches the
    // call-back on.
    gWorld.wrapperCallsBack = false;
  }
  // The exit code of the conversion process.
  static int Converted() {
    int status = 0;
    // This reaps whichever child ends first, so each successful enable must be followed by one
    // call here before the next starts. It also makes the journal complete, as the child has
    // finished writing by then.
    const pid_t child = wait(&status);
    EXPECT_GT(child, 0);
    // A child ended by a signal has no exit code and gives -1, which matches neither the 0 nor the
    // 1 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The journal's lines without "(caller)" and "pid=" show that the build file names the converting process, which
// is not the caller's.
TEST_F(FreeSpaceTreeEnable, TheProcessHoldsThePoolLockAcrossTheWrapper) {
  MountAnswers(0, true);
  UmountAnswers(0);
  gWorld.wrapperCallsBack = true;
  // The 0 says only that the process was started. How the conversion went is told by the exit
  // code.
  EXPECT_EQ(ORVABtrfsFreeSpaceTreeEnable("/volume1"), 0);
  EXPECT_EQ(Converted(), 0);
  // The order is the point: the lock is taken before the wrapper and released only after the
  // volume is mounted back. The last build line follows the unlock.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "space /dev/md3",
                           "lock /dev/vg1000",
                           "build 8 /volume1 task=28 type=1",
                           "wrapper 1 /volume1 /dev/md3 /volume1",
                           "build 10 /volume1 task=28 type=1",
                           "unmount /volume1",
                           "build 17 /volume1 task=28 type=1",
                           kSpecialMount,
                           kUmountOnce,
                           "build 11 /volume1 task=28 type=1",
                           "mount back /dev/md3 /volume1",
                           "unlock 7",
                           "build 13 /volume1 task=28 type=1",
                       }));
}

// The enable answers 0 each time, and the failure shows only in the child's exit code of 1. A lock
// that was not obtained is not released, but after a failing wrapper both the unlock and the last
// build line still come.
TEST_F(FreeSpaceTreeEnable, TheProcessEndsOnWhatItCannotDo) {
  struct Case {
    const char* name;
    bool spaceKnown;
    int lock;
    int wrapper;
    std::vector<std::string> journal;
    const char* logged;
  } const cases[] = {
      {"no space", false, 0, 0, {"space /dev/md3"}, "Failed to get space info of volume"},
      {"pool locked", true, -1, 0, {"space /dev/md3", "lock /dev/vg1000"}, "Failed to lock pool ["},
      {"wrapper fails",
       true,
       0,
       -1,
       {"space /dev/md3", "lock /dev/vg1000", "build 8 /volume1 task=28 type=1", "wrapper 1 /volume1 /dev/md3 /volume1",
        "unlock 7", "build 13 /volume1 task=28 type=1"},
       "Failed to umount volume (/volume1) by systemd"},
  };
  for (const Case& c : cases) {
    ::unlink(kJournal);
    ClearSyslog();
    // These have to be set before the enable, because the child sees World as it is at the moment
    // of the fork.
    gWorld.spaceKnown = c.spaceKnown;
    gWorld.lockAnswer = c.lock;
    gWorld.wrapperAnswer = c.wrapper;
    EXPECT_EQ(ORVABtrfsFreeSpaceTreeEnable("/volume1"), 0) << c.name;
    EXPECT_EQ(Converted(), 1) << c.name;
    EXPECT_EQ(Journal(), c.journal) << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
  }
}

TEST_F(FreeSpaceTreeEnable, OnlyAMountedBtrfsVolumeIsConverted) {
  struct Case {
    const char* path;
    int error;
  } const cases[] = {
      {"/volume2", OLIBC_ERR_NOT_SUPPORTED},
      {"/volume4", OLIBC_ERR_NOT_MOUNTED},
      {"/volume9", OLIBC_ERR_NOT_FOUND},
      {nullptr, OLIBC_ERR_BAD_PARAMETER},
  };
  // These refusals happen in the caller, so there is no child to wait for.
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(ORVABtrfsFreeSpaceTreeEnable(c.path), -1) << (c.path ? c.path : "NULL");
    EXPECT_EQ(OLIBCErrGet(), c.error) << (c.path ? c.path : "NULL");
  }
  // The log is not cleared in the loop, so one line in total means that this message comes once
  // over all four cases.
  EXPECT_EQ(LinesWith("Fail to get mount volume info of path [/volume9]").size(), 1u);
  EXPECT_EQ(gWorld.forks, 0);
}

}  // namespace
}  // namespace orva::test
