// btrfs subvolumes and snapshots, their flags and information, the listing, tree information and the usage and
// defragmentation runs: the command lines issued and what each answer of the tool, the kernel and the snapshot count
// makes of them. The kernel's side is stood in for: no btrfs exists in the sandbox.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/btrfs.h>
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/owned.h"
#include "fs/btrfs_list.h"
#include "fs/btrfs_subvolume_root.h"
#include "unit/fs/tool_answers.h"
#include "unit/util/test_helpers.h"

namespace {

// What the stand-ins answer; each test sets what it needs.
struct Kernel {
  std::set<std::string> subvolumes;          // subvolume roots; other paths are examined for real
  std::map<std::string, int> readOnly;       // read-only flag by opened path, -1 a failed read; others for real
  int fsType = ORVA_FS_BTRFS;                // the type of every path
  int fsTypeError = OLIBC_ERR_NONE;          // set with -1 for a type that cannot be read
  std::optional<OLIBCBtrfsSubvolInfo> info;  // nothing: the request fails
  std::optional<uint64_t> quotaBytes = 0;    // nothing: the request fails
  std::string mountPath = "/volume1";        // empty: no volume holds the path
};
Kernel gKernel;

// The snapshot count's side.
int gLimitAnswer = 0;
int gUpdateAnswer = 0;
// Each call to the count's update in order, as path and change, including those answered with a
// failure.
std::vector<std::pair<std::string, int>> gUpdates;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Takes the place of the library's function for the whole test program. Paths outside the table
// still go to the real check, which is what SubvolumeRootNeedsBtrfsAndItsRootInode examines.
int ORVABtrfsIsSubVol(const char* szPath) {
  if (szPath && gKernel.subvolumes.count(szPath)) return 1;
  static const auto real = Real<decltype(&ORVABtrfsIsSubVol)>("ORVABtrfsIsSubVol");
  return real(szPath);
}

// The kernel's answer to the flag-word request on a folder of the table, known by the path it was opened at.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  // The third argument is read as a pointer whatever the request is, and handed on unchanged to
  // the real call.
  va_list args;
  va_start(args, request);
  void* const argument = va_arg(args, void*);
  va_end(args);
  static const auto real = Real<int (*)(int, unsigned long, void*)>("ioctl");
  // Reading the flag word is the one request answered here. Everything else, writing the flags
  // included, goes to the real kernel.
  if (request != BTRFS_IOC_SUBVOL_GETFLAGS) return real(fd, request, argument);
  char opened[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminator: the zeroed buffer and the byte held back supply it. The link
  // names the resolved folder, so one opened through a symlink is looked up by its target, not by
  // the link.
  const ssize_t size = ::readlink(link.c_str(), opened, sizeof opened - 1);
  const auto found = size > 0 ? gKernel.readOnly.find(opened) : gKernel.readOnly.end();
  if (found == gKernel.readOnly.end()) return real(fd, request, argument);
  if (found->second < 0) {
    // The errno a kernel gives for a request that the file system does not know, so the caller
    // sees an ordinary failed ioctl.
    errno = ENOTTY;
    return -1;
  }
  *static_cast<uint64_t*>(argument) = found->second ? OLIBC_BTRFS_SUBVOL_READ_ONLY : 0;
  return 0;
}

// Error and type are set independently, so a test can answer -1 with an error, for a type that
// could not be read, or -1 without one, for a type that has no id.
int ORVAGetFSType(const char*, int) {
  if (gKernel.fsTypeError != OLIBC_ERR_NONE) OLIBCErrSetEx(gKernel.fsTypeError, __FILE_NAME__, __LINE__);
  return gKernel.fsType;
}

// Any path that is not null is placed on the one volume of the table, whatever its text; with an
// empty mount path the lookup fails with OLIBC_ERR_NOT_FOUND.
int ORVAMountVolInfoGet(const char* path, VolumeInfo* info) {
  if (gKernel.mountPath.empty()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
    return -1;
  }
  *info = VolumeInfo{};
  info->fsType = ORVA_FS_BTRFS;
  std::strcpy(info->szMountPath, gKernel.mountPath.c_str());
  return path ? 0 : -1;
}

// The descriptor is ignored: the answer is the same for each subvolume, and an empty optional
// makes the request fail. The quota request below works the same way, so there a size of 0 stays
// distinct from a failure.
int OLIBCBtrfsSubvolInfoGet(int, OLIBCBtrfsSubvolInfo* info) {
  if (!gKernel.info) {
    OLIBCErrSetEx(OLIBC_ERR_REGISTRY, __FILE_NAME__, __LINE__);
    return -1;
  }
  *info = *gKernel.info;
  return 0;
}

int OLIBCBtrfsSubvolQuotaSizeGet(int, uint64_t* bytes) {
  if (!gKernel.quotaBytes) {
    OLIBCErrSetEx(OLIBC_ERR_REGISTRY, __FILE_NAME__, __LINE__);
    return -1;
  }
  *bytes = *gKernel.quotaBytes;
  return 0;
}

int ORVABtrfsSnapCountReachMaxCheck(void) {
  // Only the reached limit brings an error code. For -1 the code stays untouched, so a test can
  // see whether the caller adds one of its own.
  if (gLimitAnswer == -2) OLIBCErrSetEx(OLIBC_ERR_SNAPSHOT_LIMIT, __FILE_NAME__, __LINE__);
  return gLimitAnswer;
}

int ORVABtrfsVolSnapCountUpdate(const char* szPath, int delta) {
  // A std::string is built from the path, so it must not be null.
  gUpdates.emplace_back(szPath, delta);
  return gUpdateAnswer;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBtrfs = "/sbin/btrfs";
constexpr const char* kSubvolType = "/usr/orva/bin/orvasubvoltype";

std::vector<std::string> Items(const OLIBCSzList* list) { return ItemsOf(list); }

// Whether a folder has the inode number of a subvolume's root, which no folder of the sandbox may be taken for.
bool RootInode(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && status.st_ino == 256;
}

class BtrfsSubvolume : public testing::Test {
 protected:
  void SetUp() override {
    ResetTools();
    ClearSyslog();
    Clear();
    gKernel = Kernel{};
    gLimitAnswer = 0;
    gUpdateAnswer = 0;
    gUpdates.clear();
    // An empty answer means no output and exit status 0, so both programs succeed unless a test
    // says otherwise.
    AnswerTool(kBtrfs, ToolAnswer{});
    AnswerTool(kSubvolType, ToolAnswer{});
    // Opening and resolving paths work on real folders even though the kernel's answers are made
    // up, so the tree has to exist and must hold nothing from the test before.
    fs::remove_all("/volume1");
    fs::create_directories("/volume1/share");
  }
  static void Clear() { OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0); }
};

TEST_F(BtrfsSubvolume, NewSubvolumesAndSnapshotsGetTheirTypeSet) {
  EXPECT_EQ(ORVABtrfsCreateSubVol("/volume1/share"), 0);
  EXPECT_EQ(ORVABtrfsSnapshotTake("/volume1/share", "/volume1/copy"), 0);
  EXPECT_EQ(ORVABtrfsSnapshotTakeWithUsrQuotaLimit("/q.conf", "/volume1/share", "/volume1/quota"), 0);
  // The order is part of the check: the type program runs right after the tool for each new
  // subvolume, on the path that was made and not on the source of the snapshot.
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{
                            "/sbin/btrfs subvolume create /volume1/share",
                            "/usr/orva/bin/orvasubvoltype /volume1/share",
                            "/sbin/btrfs subvolume snapshot /volume1/share /volume1/copy",
                            "/usr/orva/bin/orvasubvoltype /volume1/copy",
                            "/sbin/btrfs subvolume snapshot -u /q.conf /volume1/share /volume1/quota",
                            "/usr/orva/bin/orvasubvoltype /volume1/quota",
                        }));

  // The type program failing leaves the subvolume made; the tool failing runs no type program.
  ResetTools();
  AnswerTool(kBtrfs, ToolAnswer{});
  AnswerTool(kSubvolType, ToolAnswer{"", 1});
  EXPECT_EQ(ORVABtrfsCreateSubVol("/volume1/share"), 0);
  EXPECT_EQ(LinesWith("Failed to set subvolume type. path: /volume1/share").size(), 1u);
  AnswerTool(kBtrfs, ToolAnswer{"ERROR: cannot snapshot\n", 1});
  EXPECT_EQ(ORVABtrfsSnapshotTakeWithUsrQuotaLimit("/q.conf", "/volume1/share", "/volume1/quota"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  // Create and its type program make two runs, the refused snapshot adds one, and no type program
  // follows it.
  EXPECT_EQ(ToolRuns().size(), 3u);
}

TEST_F(BtrfsSubvolume, SnapshotsWithTooFewPathsRunNothing) {
  EXPECT_EQ(ORVABtrfsSnapshotTake("/volume1/share", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  Clear();
  EXPECT_EQ(ORVABtrfsSnapshotTakeWithUsrQuotaLimit(nullptr, "/volume1/share", "/volume1/quota"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  Clear();
  EXPECT_EQ(ORVABtrfsReadOnlySnapshotTake(nullptr, "/volume1/snap"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_TRUE(gUpdates.empty());
}

TEST_F(BtrfsSubvolume, ReadOnlySnapshotKeepsTheCountInStep) {
  EXPECT_EQ(ORVABtrfsReadOnlySnapshotTake("/volume1/share", "/volume1/@sharesnap/s1"), 0);
  // A single run: unlike the writable snapshots above, a read-only one gets no type program.
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"/sbin/btrfs subvolume snapshot -r /volume1/share "
                                                 "/volume1/@sharesnap/s1"});
  EXPECT_EQ(gUpdates, (std::vector<std::pair<std::string, int>>{{"/volume1/@sharesnap/s1", 1}}));

  // A count that cannot follow is told and the snapshot stands.
  gUpdateAnswer = -1;
  // The count is raised after the tool has made the snapshot, so a failure there cannot be
  // answered as if nothing had been made. It ends in a warning and the answer stays 0.
  EXPECT_EQ(ORVABtrfsReadOnlySnapshotTake("/volume1/share", "/volume1/@sharesnap/s2"), 0);
  EXPECT_EQ(LinesWith("Failed to increase BTRFS snap-count over the path [/volume1/@sharesnap/s2]")[0].priority,
            "<12>");

  // At the limit, or with a count that cannot be read, nothing is made; nor is the count raised for a failed tool.
  ResetTools();
  gUpdates.clear();
  for (const int limit : {-2, -1}) {
    Clear();
    gLimitAnswer = limit;
    // Both answers of the check are passed on as they are, so a caller can tell a reached limit,
    // -2, from a count that could not be read, -1. The latter gets no error code from the snapshot
    // call itself.
    EXPECT_EQ(ORVABtrfsReadOnlySnapshotTake("/volume1/share", "/volume1/@sharesnap/s3"), limit);
    EXPECT_EQ(OLIBCErrGet(), limit == -2 ? OLIBC_ERR_SNAPSHOT_LIMIT : OLIBC_ERR_NONE);
  }
  gLimitAnswer = 0;
  AnswerTool(kBtrfs, ToolAnswer{"ERROR: no\n", 1});
  EXPECT_EQ(ORVABtrfsReadOnlySnapshotTake("/volume1/share", "/volume1/@sharesnap/s3"), -1);
  // The one run is the failed tool; the two rounds above ended before it was started.
  EXPECT_EQ(ToolRuns().size(), 1u);
  EXPECT_TRUE(gUpdates.empty());
}

TEST_F(BtrfsSubvolume, SubvolumeRootNeedsBtrfsAndItsRootInode) {
  // The sandbox has no subvolume to offer: what is proved here is everything that makes the answer 0 or -1.
  std::string folder = "/volume1/share";
  // An ordinary folder may happen to have inode 256, and with the type answered as btrfs it would
  // pass for a subvolume root. Other folders are made until one has a different number.
  for (int i = 0; RootInode(folder); ++i) {
    folder = "/volume1/folder" + std::to_string(i);
    fs::create_directories(folder);
  }
  // The rows keep pointers into folder, which must not change after this point.
  struct Case {
    const char* path;
    int fsType;
    int fsTypeError;
    int answer;
  } const cases[] = {
      {folder.c_str(), ORVA_FS_BTRFS, OLIBC_ERR_NONE, 0},
      {folder.c_str(), ORVA_FS_EXT4, OLIBC_ERR_NONE, 0},
      {folder.c_str(), -1, OLIBC_ERR_NONE, 0},
      {folder.c_str(), -1, OLIBC_ERR_OPEN, -1},
      {"/volume1/missing", ORVA_FS_BTRFS, OLIBC_ERR_NONE, -1},
  };
  for (const Case& c : cases) {
    gKernel.fsType = c.fsType;
    gKernel.fsTypeError = c.fsTypeError;
    // An error from before the call is planted here. A type of -1 means failure only together with
    // an error from the type lookup itself, so the third row must answer 0 in spite of this older
    // code, while the fourth, whose lookup sets OLIBC_ERR_OPEN, answers -1.
    OLIBCErrSetEx(OLIBC_ERR_NO_KEY, "caller.cpp", 7);
    EXPECT_EQ(ORVABtrfsIsSubVol(c.path), c.answer) << c.path << " " << c.fsType;
    if (c.answer == 0) {
      // A type without an id leaves the caller's error as it was.
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_KEY);
      EXPECT_STREQ(OLIBCErrorGetFile(), "caller.cpp");
    }
  }
}

// The positive answer can be shown only on a made-up stat record, since no folder here is a
// subvolume. Each of the three refused rows differs from the accepted one in a single value: file
// system, file type or inode.
TEST(BtrfsSubvolumeRoot, IsADirectoryWithTheRootInodeOnBtrfs) {
  struct Case {
    int fsType;
    mode_t type;
    ino_t inode;
    bool root;
  } const cases[] = {
      {ORVA_FS_BTRFS, S_IFDIR, 256, true},
      {ORVA_FS_EXT4, S_IFDIR, 256, false},
      {ORVA_FS_BTRFS, S_IFREG, 256, false},
      {ORVA_FS_BTRFS, S_IFDIR, 257, false},
  };
  for (const Case& c : cases) {
    struct stat status{};
    // Permission bits are added so that the file type has to be masked out of the mode; comparing
    // the whole mode with S_IFDIR would fail the first row.
    status.st_mode = c.type | 0755;
    status.st_ino = c.inode;
    EXPECT_EQ(btrfs::IsSubvolumeRoot(status, c.fsType), c.root) << c.fsType << " " << c.type << " " << c.inode;
  }
}

TEST_F(BtrfsSubvolume, DeleteLowersTheCountOfReadOnlyOnes) {
  fs::create_directories("/volume1/@sharesnap/s1");
  // Deleting through the link must act on its target: the tool is given the resolved path, and the
  // read-only flag is found under that path too.
  fs::create_symlink("/volume1/@sharesnap/s1", "/volume1/link");
  gKernel.subvolumes = {"/volume1/share", "/volume1/@sharesnap/s1"};
  gKernel.readOnly = {{"/volume1/share", 0}, {"/volume1/@sharesnap/s1", 1}};

  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/share"), 0);
  EXPECT_TRUE(gUpdates.empty());
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/link"), 0);
  // The change is booked on the volume's mount path and not on the subvolume's, which a real
  // delete has removed by then and which could no longer be resolved. The writable share before it
  // was not counted, so its delete changed nothing.
  EXPECT_EQ(gUpdates, (std::vector<std::pair<std::string, int>>{{"/volume1", -1}}));
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"/sbin/btrfs subvolume delete /volume1/share",
                                                  "/sbin/btrfs subvolume delete /volume1/@sharesnap/s1"}));

  // A count already at 0, or a flag that cannot be read, is told; the delete stands.
  gUpdateAnswer = -1;
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/@sharesnap/s1"), 0);
  EXPECT_EQ(LinesWith("Failed to decrease BTRFS snap-count over the path [/volume1]")[0].priority, "<12>");
  gUpdates.clear();
  // With the flag unreadable it is unknown whether the subvolume was ever counted, so the count is
  // left alone.
  gKernel.readOnly["/volume1/@sharesnap/s1"] = -1;
  ClearSyslog();
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/@sharesnap/s1"), 0);
  EXPECT_TRUE(gUpdates.empty());
  const auto told = SyslogLines();
  // Exactly one line, so nothing else was told, least of all a count that failed to follow.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get read-only flag of subvol [/volume1/@sharesnap/s1], errno: ")[0].priority, "<12>");

  // A failed delete changes no count.
  gKernel.readOnly["/volume1/@sharesnap/s1"] = 1;
  AnswerTool(kBtrfs, ToolAnswer{"ERROR: busy\n", 1});
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/@sharesnap/s1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_TRUE(gUpdates.empty());
}

TEST_F(BtrfsSubvolume, DeleteRefusesWhatIsNoSubvolumeOfAVolume) {
  // The table of subvolumes is empty here, so the real check decides, and the ext4 type is enough
  // for it to refuse the share.
  gKernel.fsType = ORVA_FS_EXT4;
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/share"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/missing"), -1);
  EXPECT_EQ(LinesWith("Failed to get real path of [/volume1/missing], errno: ").size(), 1u);
  gKernel.subvolumes = {"/volume1/share"};
  // The share now passes as a subvolume, which leaves the lookup of its volume as the step that
  // fails.
  gKernel.mountPath.clear();
  EXPECT_EQ(ORVABtrfsDeleteSubVol("/volume1/share"), -1);
  Clear();
  EXPECT_EQ(ORVABtrfsDeleteSubVol(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The 0 in the brackets is the value of the condition, which is false for a null path.
  EXPECT_EQ(LinesWith("Invaild Argument (NULL != szPath)=[0]").size(), 1u);
  EXPECT_TRUE(ToolRuns().empty());
}

TEST_F(BtrfsSubvolume, ListingGivesPathsUnderTheVolumeOrUuids) {
  gKernel.subvolumes = {"/volume1"};
  // A function answers instead of a fixed text, because the tool prints another form of line when
  // -d asks for deleted subvolumes.
  AnswerTool(kBtrfs, [](const std::vector<std::string>& argv) {
    if (std::find(argv.begin(), argv.end(), "-d") != argv.end()) {
      // The three lines have one blank before the UUID, none at all after the key, and two blanks.
      // The middle one is logged and skipped without ending the listing, so two UUIDs come out of
      // three lines.
      return ToolAnswer{
          "ID 260 gen 30 top level 0 uuid 3f1c8a2e-0b6d-4e59-9a51-6c2f7d1e4b90 path DELETED\n"
          "ID 261 gen 31 top level 0 uuid\n"
          "ID 262 gen 32 top level 0 uuid  9e0a1b2c-3d4e-4f50-8a61-b7c8d9e0f1a2 path DELETED\n"};
    }
    // The tree's @orva stands for the volume root: <FS_TREE>/@orva becomes /volume1 and
    // <FS_TREE>/@orva/share becomes /volume1/share. The third line has its marker without angle
    // brackets and is read alike. @system lies outside @orva and is dropped, so five lines give
    // four entries.
    return ToolAnswer{
        "ID 256 gen 20 top level 5 path <FS_TREE>/@orva\n"
        "ID 257 gen 21 top level 256 path <FS_TREE>/@orva/share\n"
        "ID 258 gen 22 top level 256 path FS_TREE/@orva/share/snap\n"
        "ID 259 gen 23 top level 5 path <FS_TREE>/@system\n"
        "ID 263 gen 24 top level 256 path <FS_TREE>/@orva/@sharesnap/share/GMT+00-2024\n"};
  });
  struct Case {
    const char* path;
    const char* filter;
    int mask;
    std::vector<std::string> entries;
  } const cases[] = {
      {"/volume1",
       nullptr,
       BTRFS_LIST_SUBVOL_ALL,
       {"/volume1", "/volume1/share", "/volume1/share/snap", "/volume1/@sharesnap/share/GMT+00-2024"}},
      {"/volume1/share/..",
       "/volume1/@sharesnap",
       BTRFS_LIST_SUBVOL_SNAPSHOT | BTRFS_LIST_SUBVOL_READ_ONLY,
       {"/volume1/@sharesnap/share/GMT+00-2024"}},
      {"/volume1",
       nullptr,
       BTRFS_LIST_SUBVOL_DELETED | BTRFS_LIST_SUBVOL_UUID,
       {"3f1c8a2e-0b6d-4e59-9a51-6c2f7d1e4b90", "9e0a1b2c-3d4e-4f50-8a61-b7c8d9e0f1a2"}},
  };
  for (const Case& c : cases) {
    // The list starts with an entry of its own, since a listing appends and must leave what the
    // caller already had in front.
    const Owned<OLIBCSzList> list = ListOf({"kept"});
    ASSERT_EQ(ORVABtrfsListSubvolEx(c.path, c.filter, c.mask, list.get()), 0) << c.mask;
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    EXPECT_EQ(Items(list.get()), expected) << c.mask;
  }
  // -a is passed on each run and the mask adds the rest: -s for snapshots, -r for read-only, -d
  // for deleted and -u for UUIDs. The path goes to the tool as the caller wrote it,
  // /volume1/share/.. included, while the entries are still given under /volume1.
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{
                            "/sbin/btrfs subvolume list -a /volume1",
                            "/sbin/btrfs subvolume list -a -s -r /volume1/share/..",
                            "/sbin/btrfs subvolume list -a -d -u /volume1",
                        }));
  EXPECT_EQ(LinesWith("Failed to parse uuid of [ID 261 gen 31 top level 0 uuid]").size(), 1u);

  const Owned<OLIBCSzList> list = ListOf({});
  // A path inside the volume lists the whole volume. The filter is matched anywhere in an entry
  // and not just at its start: /share also keeps the snapshot under /volume1/@sharesnap/share, and
  // drops only /volume1 itself.
  EXPECT_EQ(ORVABtrfsListSubvol("/volume1/share", "/share", list.get()), 0);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"/volume1/share", "/volume1/share/snap",
                                                         "/volume1/@sharesnap/share/GMT+00-2024"}));
}

TEST(BtrfsSubvolumeListing, RecordedListingsOfTheStockTool) {
  struct Case {
    const char* fixture;
    int mask;
    std::vector<std::string> entries;
  } const cases[] = {
      {"btrfs_subvolume_list_a.txt",
       BTRFS_LIST_SUBVOL_ALL,
       {"/volume1", "/volume1/share1/sub", "/volume1/@sharesnap/snap1", "/volume1/@sharesnap/snap2",
        "/volume1/share2/rw"}},
      {"btrfs_subvolume_list_a_s_r.txt",
       BTRFS_LIST_SUBVOL_SNAPSHOT | BTRFS_LIST_SUBVOL_READ_ONLY,
       {"/volume1/@sharesnap/snap1", "/volume1/@sharesnap/snap2"}},
      // UUIDs without the deleted bit still give paths.
      {"btrfs_subvolume_list_a_u.txt",
       BTRFS_LIST_SUBVOL_UUID,
       {"/volume1", "/volume1/share1/sub", "/volume1/@sharesnap/snap1", "/volume1/@sharesnap/snap2",
        "/volume1/share2/rw"}},
      {"btrfs_subvolume_list_a_d_u.txt",
       BTRFS_LIST_SUBVOL_DELETED | BTRFS_LIST_SUBVOL_UUID,
       {"15960535-0cfe-4d45-b34d-3e508aea1c6c", "abc037e9-8aa4-004f-ad56-50b3fe08babb",
        "f84d80e1-3d57-3c4a-8eaf-1f84f500e018"}},
  };
  for (const Case& c : cases) {
    const auto output = ReadFile(std::string(ORVA_BTRFS_FIXTURES) + "/" + c.fixture);
    // An unreadable recording has to stop the test here, as the next line takes the text out of
    // the optional.
    ASSERT_TRUE(output) << c.fixture;
    EXPECT_EQ(btrfs::SubvolListEntries(*output, "/volume1", c.mask, nullptr), c.entries) << c.fixture;
  }
}

TEST_F(BtrfsSubvolume, ListingThatFailsIsNoEmptyListing) {
  gKernel.subvolumes = {"/volume1"};
  const Owned<OLIBCSzList> list = ListOf({});
  // Both answers contain a line that parses well. None of it may reach the list, so the entries
  // have to be held back until the run is known to have succeeded.
  for (const ToolAnswer& answer : {ToolAnswer{"ID 257 gen 21 top level 256 path <FS_TREE>/@orva/share\n", 1},
                                   ToolAnswer{"ID 257 gen 21 top level 256 path <FS_TREE>/@orva/share\n", 0, true}}) {
    AnswerTool(kBtrfs, answer);
    Clear();
    EXPECT_EQ(ORVABtrfsListSubvolEx("/volume1", nullptr, 6, list.get()), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
    EXPECT_EQ(list->count, 0);
  }
  // A tool that cannot be started is told apart from one that ran and failed by its own warning.
  AnswerTool(kBtrfs, ToolAnswer{.cannotStart = true});
  EXPECT_EQ(ORVABtrfsListSubvolEx("/volume1", nullptr, 1, list.get()), -1);
  EXPECT_EQ(LinesWith("Faild to open pipe, errno: ")[0].priority, "<12>");

  // Neither a volume whose root is no subvolume, nor a path outside a volume, nor a missing tool lists anything.
  ResetTools();
  struct Case {
    const char* path;
    int error;
  } const cases[] = {{"/volume2/share", OLIBC_ERR_NOT_VOLUME_ROOT}, {"/tmp", OLIBC_ERR_NOT_VOLUME_ROOT}};
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(ORVABtrfsListSubvolEx(c.path, nullptr, 1, list.get()), -1) << c.path;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.path;
  }
  HideTool(kBtrfs);
  EXPECT_EQ(ORVABtrfsListSubvolEx("/volume1", nullptr, 1, list.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVABtrfsListSubvolEx("/volume1", nullptr, 1, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The runs were cleared before the refusals, so the empty list shows that each of them came
  // before the tool was started.
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_EQ(list->count, 0);
}

TEST_F(BtrfsSubvolume, FlagsOfWhatIsNoSubvolumeCannotBeRead) {
  // The sandbox's folders are on tmpfs, whose kernel answers no subvolume-flags request.
  int flag = 7;
  EXPECT_EQ(ORVABtrfsSubvolReadOnlyAttrGet("/volume1/share", &flag), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(LinesWith("Failed to get subvolume flags on /volume1/share, errno: ").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to retrieve subvolume information, subvol: /volume1/share").size(), 1u);
  // A folder that cannot be opened gives OLIBC_ERR_OPEN, while one that opens but refuses the
  // request gives OLIBC_ERR_REGISTRY.
  EXPECT_EQ(ORVABtrfsSubvolHideAttrGet("/volume1/missing", &flag), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(flag, 7);

  // Hiding and showing read the word first; neither writes what it could not read.
  for (const int hide : {1, 0}) {
    Clear();
    EXPECT_EQ(ORVABtrfsSubvolHideAttrSet("/volume1/share", hide), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  }
  // One line from each round of the loop. The missing folder below fails already at its open.
  EXPECT_EQ(LinesWith("Failed to get subvolume flags.").size(), 2u);
  EXPECT_EQ(ORVABtrfsSubvolHideAttrSet("/volume1/missing", 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);

  EXPECT_EQ(ORVABtrfsSubvolCmprRatioAttrGet(), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
}

// Fills both UUIDs with bytes that count up from the given start, so a swapped or skipped byte
// shows in the text. A start of 0 leaves that UUID all zero, which stands for a subvolume that has
// none.
OLIBCBtrfsSubvolInfo InfoOf(uint8_t first, uint8_t receivedFirst, uint64_t flags) {
  OLIBCBtrfsSubvolInfo info{};
  info.flags = flags;
  for (uint8_t i = 0; i < OLIBC_BTRFS_UUID_SIZE; ++i) {
    info.uuid[i] = first ? static_cast<uint8_t>(first + i) : 0;
    // The sum is cut to a byte: from 0xf1 the sixteenth is 0xf1 + 15 = 0x100, stored as 00. That
    // is why the expected text of the received UUID ends in ff00.
    info.receivedUuid[i] = receivedFirst ? static_cast<uint8_t>(receivedFirst + i) : 0;
  }
  return info;
}

// Looks up five known keys and leaves out the absent ones, so a comparison shows missing keys as
// well as wrong values. A key outside these five would go unnoticed.
std::map<std::string, std::string> PairsOf(const OLIBCSzHash* hash) {
  std::map<std::string, std::string> pairs;
  for (const char* key : {"uuid", "ruuid", "hide", "snap_size", "kept"}) {
    if (const char* value = OLIBCSzHashGetValue(hash, key)) pairs[key] = value;
  }
  return pairs;
}

TEST_F(BtrfsSubvolume, InformationHashHoldsUuidsHideAndSize) {
  // Both flag bits are set here and only the read-only one in the second half, so hide turning
  // from true to false follows its own bit alone.
  gKernel.info = InfoOf(0xa0, 0xf1, OLIBC_BTRFS_SUBVOL_HIDE | OLIBC_BTRFS_SUBVOL_READ_ONLY);
  gKernel.quotaBytes = 123456789012ULL;
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(4));
  OLIBCSzHash* raw = hash.get();
  // A key from before the fill, to show that the hash is added to and not emptied.
  ASSERT_EQ(OLIBCSzHashSetValue(&raw, "kept", "yes"), 0);
  ASSERT_EQ(ORVASnapFillSubvolInfoWithPath("/volume1/share", hash.get()), 0);
  EXPECT_EQ(PairsOf(hash.get()), (std::map<std::string, std::string>{
                                     {"uuid", "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf"},
                                     {"ruuid", "f1f2f3f4-f5f6-f7f8-f9fa-fbfcfdfeff00"},
                                     {"hide", "true"},
                                     {"snap_size", "123456789012"},
                                     {"kept", "yes"},
                                 }));

  // Zero UUIDs are left out; without a received UUID the fill fails, though the hash holds the rest.
  gKernel.info = InfoOf(0, 0, OLIBC_BTRFS_SUBVOL_READ_ONLY);
  gKernel.quotaBytes = 0;
  // A new hash, because the UUIDs of the first fill would otherwise still be there and hide that
  // zero ones are left out.
  hash.reset(OLIBCSzHashAlloc(4));
  EXPECT_EQ(ORVASnapFillSubvolInfoWithPath("/volume1/share", hash.get()), -1);
  EXPECT_EQ(PairsOf(hash.get()), (std::map<std::string, std::string>{{"hide", "false"}, {"snap_size", "0"}}));
  EXPECT_EQ(LinesWith("Failed to get ruuid from subvol (/volume1/share) info").size(), 1u);
}

TEST_F(BtrfsSubvolume, InformationFailsWithTheKernelsRequests) {
  const Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(4));
  // Each row makes one step fail, in the order open, information, quota, with the others able to
  // succeed; its log line proves which step ended the fill.
  struct Case {
    const char* path;
    bool info;
    bool quota;
    const char* logged;
  } const cases[] = {
      {"/volume1/missing", true, true, "Failed to open subvol (/volume1/missing), errno="},
      {"/volume1/share", false, true, "Failed to get subvol (/volume1/share) info, errno="},
      {"/volume1/share", true, false, "Failed to query qgroup subvol (/volume1/share), errno="},
  };
  for (const Case& c : cases) {
    gKernel.info = c.info ? std::optional(InfoOf(1, 2, 0)) : std::nullopt;
    gKernel.quotaBytes = c.quota ? std::optional<uint64_t>(0) : std::nullopt;
    Clear();
    EXPECT_EQ(ORVASnapFillSubvolInfoWithPath(c.path, hash.get()), -1) << c.logged;
    // A failed open is told here by the same code as the two requests, unlike in the flag calls,
    // which give OLIBC_ERR_OPEN for it.
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY) << c.logged;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.logged;
  }
  EXPECT_EQ(ORVASnapFillSubvolInfoWithPath("/volume1/share", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(BtrfsSubvolume, UuidOfASubvolumeRoot) {
  gKernel.info = InfoOf(0x10, 0, 0);
  gKernel.subvolumes = {"/volume1/share"};
  // Room for exactly one UUID: 32 hexadecimal digits, 4 dashes and the terminator.
  char uuid[37] = "old";
  ASSERT_EQ(ORVABtrfsSubvolUuidGet("/volume1/share", uuid, sizeof uuid), 0);
  EXPECT_STREQ(uuid, "10111213-1415-1617-1819-1a1b1c1d1e1f");

  // Put back so that the last check can prove that none of the four failing calls below touched
  // the buffer.
  std::strcpy(uuid, "old");
  // One byte short: the 36 characters would fit but not their terminator. This is told as lack of
  // space, whereas a size of 0 is a bad parameter.
  EXPECT_EQ(ORVABtrfsSubvolUuidGet("/volume1/share", uuid, 36), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_EQ(ORVABtrfsSubvolUuidGet("/volume1/share", uuid, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  gKernel.info = InfoOf(0, 0, 0);
  EXPECT_EQ(ORVABtrfsSubvolUuidGet("/volume1/share", uuid, sizeof uuid), -1);
  // A usable UUID again, which leaves the path not being a subvolume root as the only reason for
  // the next failure.
  gKernel.info = InfoOf(0x10, 0, 0);
  gKernel.subvolumes.clear();
  EXPECT_EQ(ORVABtrfsSubvolUuidGet("/volume1/share", uuid, sizeof uuid), -1);
  EXPECT_EQ(LinesWith("Failed to get UUID due to invalid subvol path [/volume1/share]").size(), 1u);
  EXPECT_STREQ(uuid, "old");
}

TEST_F(BtrfsSubvolume, DefragmentationLeavesOutTheBlackListedFolders) {
  // The list ends at the null pointer, so that entry must stay last. Each name is joined to the
  // volume's path and gets its own -b: @eaDir becomes -b /volume1/@eaDir.
  const char* const names[] = {"@eaDir", "#recycle", nullptr};
  EXPECT_EQ(BtrfsDefragWithBlackList("/volume1", names), 0);
  // Without a list the command simply has no -b, while a null volume path, further down, is
  // refused.
  EXPECT_EQ(BtrfsDefragWithBlackList("/volume1", nullptr), 0);
  EXPECT_EQ(ORVABtrfsDefrag("/volume1/share"), 0);
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{
                            "/sbin/btrfs filesystem defragment -r -E -b /volume1/@eaDir -b /volume1/#recycle /volume1",
                            "/sbin/btrfs filesystem defragment -r -E /volume1",
                            "/sbin/btrfs filesystem defragment -r -E /volume1/share",
                        }));
  // On Linux 28 is ENOSPC, which agrees with the message; the caller gets the matching error
  // instead of the general one for a failed tool.
  AnswerTool(kBtrfs, ToolAnswer{"ERROR: defrag failed: No space left on device\n", 28});
  EXPECT_EQ(BtrfsDefragWithBlackList("/volume1", names), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_EQ(BtrfsDefragWithBlackList(nullptr, names), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// What each exit status means is the runner's; here only that each call runs its own command.
TEST_F(BtrfsSubvolume, ScrubStartResumeAndCancelRunTheirCommands) {
  EXPECT_EQ(ORVABtrfsScrubbing("/volume1"), 0);
  EXPECT_EQ(ORVABtrfsScrubbingResume("/volume1"), 0);
  // Answers the cancel alone, as the two runs before it have already ended. -B keeps those in the
  // foreground, so each call lasts as long as its scrub.
  AnswerTool(kBtrfs, ToolAnswer{"", 1});
  EXPECT_EQ(ORVABtrfsScrubbingCancel("/volume1"), -1);
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{
                            "/sbin/btrfs scrub start -B -c3 -n7 /volume1",
                            "/sbin/btrfs scrub resume -B -c3 -n7 /volume1",
                            "/sbin/btrfs scrub cancel /volume1",
                        }));
}

TEST_F(BtrfsSubvolume, UsageCountsOnlyReadOnlySubvolumes) {
  // One path for each answer of the flag, and a second read-only one. The writable /volume1/b is
  // passed over, and so is /volume1/c, whose flag cannot be read; that costs a warning but does
  // not fail the call.
  gKernel.readOnly = {{"/volume1/a", 1}, {"/volume1/b", 0}, {"/volume1/c", -1}, {"/volume1/d", 1}};
  // The folders must exist for real: the flag request is answered for an open descriptor, so each
  // path has to be opened first.
  for (const auto& [path, flag] : gKernel.readOnly) fs::create_directories(path);
  AnswerTool(kBtrfs, ToolAnswer{"exclusive 8192 bytes\n"});
  const Owned<OLIBCSzList> paths = ListOf({"/volume1/a", "/volume1/b", "/volume1/c", "/volume1/d"});
  unsigned long bytes = 1;
  EXPECT_EQ(ORVABtrfsReadOnlySubvolUsageCal(paths.get(), &bytes), 0);
  EXPECT_EQ(bytes, 8192u);
  // The remaining paths share one run, so the tool's single exclusive figure covers them together.
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"/sbin/btrfs subvolume size /volume1/a /volume1/d"});
  EXPECT_EQ(LinesWith("Failed to get read-only flag of subvol [/volume1/c]")[0].priority, "<12>");

  // With only a writable path nothing is left to ask the tool about, so the first row ends without
  // a run and is told as output that cannot be parsed. The other two do run the tool, and fail on
  // a line without an exclusive size and on its exit status.
  struct Case {
    std::vector<std::string> paths;
    ToolAnswer answer;
    const char* logged;
  } const cases[] = {
      {{"/volume1/b"}, ToolAnswer{"exclusive 1 bytes\n"}, "Failed to parse the output from BTRFS command"},
      {{"/volume1/a"}, ToolAnswer{"shared 4096 bytes\n"}, "Failed to parse the output from BTRFS command"},
      {{"/volume1/a"}, ToolAnswer{"ERROR: unknown command 'size'\n", 1}, "Failed to calcuate exclusive disk usage"},
  };
  for (const Case& c : cases) {
    ResetTools();
    ClearSyslog();
    AnswerTool(kBtrfs, c.answer);
    // Reset for each row, since a failed calculation must leave the caller's number as it was.
    bytes = 1;
    EXPECT_EQ(ORVABtrfsReadOnlySubvolUsageCal(ListOf(c.paths).get(), &bytes), -1) << c.logged;
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.logged;
    EXPECT_EQ(ToolRuns().size(), c.paths[0] == "/volume1/b" ? 0u : 1u);
  }
}

TEST_F(BtrfsSubvolume, TreeInformationFromTheTool) {
  gKernel.subvolumes = {"/volume1", "/volume1/share"};
  AnswerTool(kBtrfs, ToolAnswer{"root_id: 257\nbytes_used: 16384\nlevel: 1\n"});
  const Owned<BtrfsTreeInfo> info(ORVABtrfsTreeInfoAlloc());
  ASSERT_TRUE(info);
  // A new record starts with zeros, so the 257 below can only come from the tool.
  EXPECT_EQ(info->root_id, 0u);
  ASSERT_EQ(ORVABtrfsFillTreeInfoWithTreeId(5, "/volume1", info.get()), 0);
  EXPECT_EQ(info->root_id, 257u);
  EXPECT_EQ(info->bytes_used, 16384u);
  EXPECT_EQ(info->level, 1);

  // A missing key leaves its field; a key without a number, or a tool that fails, leaves the whole record.
  AnswerTool(kBtrfs, ToolAnswer{"root_id:300\nlevel:2\n"});
  ASSERT_EQ(ORVABtrfsFillTreeInfoWithSubvolPath("/volume1/share", info.get()), 0);
  EXPECT_EQ(info->root_id, 300u);
  EXPECT_EQ(info->bytes_used, 16384u);
  EXPECT_EQ(info->level, 2);
  // A tool that fails is told by 0x2A00, also when its refusal went to its error stream only.
  struct Case {
    ToolAnswer answer;
    int error;
  } const cases[] = {
      {ToolAnswer{"root_id: 9\nbytes_used: lots\n"}, OLIBC_ERR_NONE},
      {ToolAnswer{"level: 256\n"}, OLIBC_ERR_NONE},
      {ToolAnswer{""}, OLIBC_ERR_NONE},
      {ToolAnswer{"ERROR: unknown command 'tree-info'\nroot_id: 9\n", 1}, OLIBC_ERR_REGISTRY},
      {ToolAnswer{"", 1}, OLIBC_ERR_REGISTRY},
  };
  for (const Case& c : cases) {
    AnswerTool(kBtrfs, c.answer);
    Clear();
    EXPECT_EQ(ORVABtrfsFillTreeInfoWithSubvolPath("/volume1/share", info.get()), -1) << c.answer.output;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.answer.output << c.answer.exitCode;
    // The values of the last successful fill, carried through all five failures because the record
    // is never reset.
    EXPECT_EQ(info->root_id, 300u);
    EXPECT_EQ(info->level, 2);
  }
  const std::string bySubvolume = "/sbin/btrfs inspect-internal tree-info /volume1/share";
  // Seven runs in all: one by tree id, which passes -t 5 and the volume's path, one successful by
  // subvolume path, and one for each of the five failing rows.
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"/sbin/btrfs inspect-internal tree-info -t 5 /volume1", bySubvolume,
                                                  bySubvolume, bySubvolume, bySubvolume, bySubvolume, bySubvolume}));
  EXPECT_EQ(LinesWith("Failed to fill btrfs tree info with wrong id or path").size(), 5u);
}

TEST_F(BtrfsSubvolume, TreeInformationNeedsATreeAndASubvolumeRoot) {
  gKernel.subvolumes = {"/volume1"};
  const Owned<BtrfsTreeInfo> info(ORVABtrfsTreeInfoAlloc());
  // An id of 0 names no tree and is refused like a null pointer, before the tool is started.
  EXPECT_EQ(ORVABtrfsFillTreeInfoWithTreeId(0, "/volume1", info.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  Clear();
  EXPECT_EQ(ORVABtrfsFillTreeInfoWithSubvolPath(nullptr, info.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  Clear();
  EXPECT_EQ(ORVABtrfsFillTreeInfoWithTreeId(5, "/volume1", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Only /volume1 is in the table, so the share goes to the real check and is found to be no
  // subvolume root.
  EXPECT_EQ(ORVABtrfsFillTreeInfoWithSubvolPath("/volume1/share", info.get()), -1);
  EXPECT_EQ(LinesWith("Failed to get btrfs tree info due to invalid arg").size(), 1u);
  EXPECT_TRUE(ToolRuns().empty());
  // Freeing null has to be harmless, so owners need not check their pointer first.
  ORVABtrfsTreeInfoFree(nullptr);
}

}  // namespace
}  // namespace orva::test
