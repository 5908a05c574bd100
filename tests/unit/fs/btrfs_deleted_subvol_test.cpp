// Subvolumes moved aside into "@deleted_subvol", the clean-up pass, and the fault-tolerant deletes: what is deleted,
// what is moved, what is left alone, and the snapshot count, lowered once per read-only subvolume that goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/fs/fake_btrfs.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The expected paths below are built from this prefix. Its 24 characters also enter the length
// check of a moved path.
constexpr const char* kFolder = "/volume1/@deleted_subvol";
constexpr const char* kSnapshots = "/volume1/@sharesnap/share";

// What the folder of moved subvolumes holds.
std::vector<std::string> MovedAside() {
  // Full paths are collected, not bare names, so that the list compares directly with the path
  // that the marking call writes to its buffer.
  std::vector<std::string> names;
  for (const std::string& name : EntriesOf(kFolder)) names.push_back(PathIn(kFolder, name));
  return names;
}

// A read that fails comes back as -1, which no test expects as a count, so it cannot pass for an
// empty volume.
int StoredCount() {
  int count = -1;
  return ORVABtrfsVolSnapCountGet("/volume1", &count, 0) == 0 ? count : -1;
}

class DeletedSubvol : public testing::Test {
 protected:
  // The tests compare exact numbers of log lines and exact error codes, so the fake, the lock
  // files, the log and the last error are all reset before each one.
  void SetUp() override {
    ResetBtrfs();
    fs::remove_all("/run/lock/btrfs");
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // Three read-only snapshots, counted and stored.
  static void Snapshots() {
    for (const char* name : {"a", "b", "c"}) MakeSubvolume(PathIn(kSnapshots, name), name, true, true);
    // The sync answers with the number it counted. The later expectations of 2 and 1 are all
    // measured from this 3.
    ASSERT_EQ(ORVABtrfsVolSnapCountSync("/volume1"), 3);
  }
};

TEST_F(DeletedSubvol, AReadOnlySnapshotIsMovedAsideWritableAndLeavesTheCount) {
  Snapshots();
  // 64 bytes hold the whole result: 24 characters of folder, a slash, a name of six and the
  // terminator make 32.
  char moved[64] = {};
  ASSERT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@sharesnap/share/a", moved, sizeof moved), 0);
  EXPECT_EQ(MovedAside(), std::vector<std::string>{moved});
  // The seven characters past the folder are the slash and a six-character name, so the
  // subvolume's old name "a" is not kept.
  EXPECT_EQ(std::string(moved).size(), std::string(kFolder).size() + 7);
  EXPECT_FALSE(Exists("/volume1/@sharesnap/share/a"));
  EXPECT_TRUE(IsFakeSubvolume(moved));
  EXPECT_FALSE(IsFakeReadOnly(moved));  // so that its later delete lowers nothing again
  EXPECT_EQ(StoredCount(), 2);
  // The mask keeps the setuid, setgid and sticky bits as well, so a folder of mode 01777 would
  // fail here, as would one narrowed by the umask.
  struct stat folder{};
  ASSERT_EQ(::stat(kFolder, &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0777u);

  // A writable subvolume was not part of the count, so it moves and the count stays at 2. A null
  // buffer of size 0 is accepted when the new path is not wanted.
  MakeSubvolume("/volume1/share/writable", "w");
  ASSERT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/share/writable", nullptr, 0), 0);
  EXPECT_EQ(MovedAside().size(), 2u);
  EXPECT_EQ(StoredCount(), 2);
}

TEST_F(DeletedSubvol, AMoveThatFailsLeavesTheSubvolumeAsItWas) {
  Snapshots();
  // The read-only flag is cleared before the rename. When the rename then fails, the subvolume has
  // to be read-only again, or its later delete would not lower the count.
  Btrfs().unmovable = {"b"};
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@sharesnap/share/b", nullptr, 0), -1);
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/b"));
  EXPECT_TRUE(MovedAside().empty());
  EXPECT_EQ(StoredCount(), 3);

  // Eight bytes cannot hold a path of 31 characters. The call has to fail without moving the
  // subvolume and without touching the buffer, which keeps its text.
  char tiny[8] = "kept";
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@sharesnap/share/c", tiny, sizeof tiny), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(tiny, "kept");
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/c"));
  EXPECT_TRUE(MovedAside().empty());

  struct Case {
    const char* path;
    int error;
  } const cases[] = {
      {"/volume1/share", OLIBC_ERR_NOT_SUPPORTED},  // no subvolume
      {nullptr, OLIBC_ERR_BAD_PARAMETER},
  };
  // The directory has to exist, so that the first case fails for being no subvolume and not for
  // being absent.
  fs::create_directories("/volume1/share");
  for (const Case& c : cases) {
    EXPECT_EQ(ORVABtrfsMarkSubvolDeleted(c.path, nullptr, 0), -1);
    EXPECT_EQ(OLIBCErrGet(), c.error);
  }
  EXPECT_EQ(StoredCount(), 3);
}

// What fails before the rename moves nothing and lowers no count: the folder that cannot be made, the read-only flag
// that cannot be cleared (told with the request's own errno).
TEST_F(DeletedSubvol, AFolderOrAFlagThatFailsMovesNothing) {
  Snapshots();
  // A plain file under the folder's name makes the mkdir fail. It must still be there, and still
  // empty, after the call.
  ASSERT_TRUE(ReplaceFile(kFolder, ""));
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@sharesnap/share/a", nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(LinesWith("Failed to mkdir [/volume1/@deleted_subvol], errno=").size(), 1u);
  EXPECT_EQ(ReadFile(kFolder), "");
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/a"));

  // With the obstacle gone the folder can be made, so the next failure comes from the read-only
  // flag alone.
  ASSERT_TRUE(fs::remove(kFolder));
  Btrfs().flagsFixed = {"b"};
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@sharesnap/share/b", nullptr, 0), -1);
  EXPECT_EQ(LinesWith("Failed to mark subvol [/volume1/@sharesnap/share/b] as deleted, errno:" + std::to_string(EPERM))
                .size(),
            1u);
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/b"));
  EXPECT_TRUE(MovedAside().empty());
  EXPECT_EQ(StoredCount(), 3);
}

TEST_F(DeletedSubvol, OnlyWhatLiesInTheFolderItselfCountsAsMovedAside) {
  // One subvolume already lies in the folder and cannot be moved there again. The other lies in a
  // folder whose name merely begins with the same text, so a bare prefix comparison would wrongly
  // refuse it.
  MakeSubvolume("/volume1/@deleted_subvol/x", "x");
  MakeSubvolume("/volume1/@deleted_subvol_old/y", "y");
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@deleted_subvol/x", nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_INVALID_PATH);
  EXPECT_EQ(MovedAside(), std::vector<std::string>{"/volume1/@deleted_subvol/x"});
  ASSERT_EQ(ORVABtrfsMarkSubvolDeleted("/volume1/@deleted_subvol_old/y", nullptr, 0), 0);
  EXPECT_EQ(MovedAside().size(), 2u);
}

TEST_F(DeletedSubvol, TheCleanUpDeletesOnlyTheFoldersOwnSubvolumes) {
  // Only "a", with its nested "inner", and "stuck" lie in the volume's own folder. "b" shares just
  // the start of the folder's name, and "c" has the folder's whole path further down in its own.
  MakeSubvolume("/volume1/@deleted_subvol/a", "a");
  MakeSubvolume("/volume1/@deleted_subvol/a/inner", "inner");
  MakeSubvolume("/volume1/@deleted_subvol/stuck", "stuck");
  MakeSubvolume("/volume1/@deleted_subvol_old/b", "b");
  MakeSubvolume("/volume1/backup/volume1/@deleted_subvol/c", "c");
  Btrfs().undeletable = {"stuck"};
  // The second volume is ext4, so the pass must leave "d" alone although its folder has the right
  // name.
  Btrfs().volumes.push_back({"/volume2", ORVA_FS_EXT4});
  MakeSubvolume("/volume2/@deleted_subvol/d", "d");
  // The caller's error, code and line, must outlast the pass, even though the delete of "stuck"
  // fails within it.
  OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, "caller.cpp", 7);
  ORVABtrfsDeletedSubvolClean();
  EXPECT_EQ(Btrfs().allEnums, (std::vector<std::vector<int>>{{0, 1, 0}}));
  // The nested subvolume goes first, because btrfs does not delete a subvolume that still contains
  // another one.
  EXPECT_EQ(Btrfs().deleted,
            (std::vector<std::string>{"/volume1/@deleted_subvol/a/inner", "/volume1/@deleted_subvol/a"}));
  EXPECT_EQ(MovedAside(), std::vector<std::string>{"/volume1/@deleted_subvol/stuck"});
  EXPECT_EQ(LinesWith("Failed to delete subvolume /volume1/@deleted_subvol/stuck").size(), 1u);
  EXPECT_TRUE(IsFakeSubvolume("/volume1/@deleted_subvol_old/b"));
  EXPECT_TRUE(IsFakeSubvolume("/volume1/backup/volume1/@deleted_subvol/c"));
  EXPECT_TRUE(IsFakeSubvolume("/volume2/@deleted_subvol/d"));
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(OLIBCErrorGetLine(), 7);

  // The log is not cleared between the two passes, so the single line also shows that the first
  // pass did not report a general failure over "stuck".
  Btrfs().enumFails = true;
  ORVABtrfsDeletedSubvolClean();
  EXPECT_EQ(LinesWith("Failed to clean up all deleted subvolumes...").size(), 1u);
}

TEST_F(DeletedSubvol, AFaultTolerantDeleteLowersTheCountOnce) {
  Snapshots();
  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant("/volume1/@sharesnap/share/a"), 0);
  // The direct delete takes the count from 3 to 2, with no detour through the folder.
  EXPECT_EQ(StoredCount(), 2);
  EXPECT_FALSE(Exists("/volume1/@sharesnap/share/a"));

  // Not deleted: moved aside, and the clean-up that follows fails again without lowering the count.
  Btrfs().undeletable = {"b"};
  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant("/volume1/@sharesnap/share/b"), 0);
  EXPECT_EQ(MovedAside().size(), 1u);
  EXPECT_EQ(StoredCount(), 1);
  // Once "b" can be deleted, the clean-up removes it. The count stays at 1, since it was already
  // lowered by the move, which left "b" writable.
  Btrfs().undeletable.clear();
  ORVABtrfsDeletedSubvolClean();
  EXPECT_TRUE(MovedAside().empty());
  EXPECT_EQ(StoredCount(), 1);

  // Neither deleted nor moved.
  Btrfs().undeletable = {"c"};
  Btrfs().unmovable = {"c"};
  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant("/volume1/@sharesnap/share/c"), -1);
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/c"));
  EXPECT_EQ(StoredCount(), 1);

  // No path: nothing else runs, not even the clean-up.
  MakeSubvolume("/volume1/@deleted_subvol/old", "old");
  // The number of enumerations so far is kept, because an unchanged number proves that no clean-up
  // pass was started.
  const std::size_t passes = Btrfs().allEnums.size();
  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(Btrfs().allEnums.size(), passes);
  EXPECT_TRUE(IsFakeSubvolume("/volume1/@deleted_subvol/old"));

  // A plain directory is refused too, but here the clean-up does run, and the refusal's error code
  // is still the one reported after it.
  fs::create_directories("/volume1/share");
  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant("/volume1/share"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_FALSE(Exists("/volume1/@deleted_subvol/old"));  // the clean-up ran
}

// Names that lead out of the folder, or to it, are never deleted.
TEST_F(DeletedSubvol, AListDeletesOnlySubvolumesStrictlyBelowTheFolder) {
  Snapshots();
  MakeSubvolume("/volume1/share", "share");
  // This one is made after the count was stored, so the count still starts from 3 and the two
  // deletes leave 1.
  MakeSubvolume("/volume1/@sharesnap/elsewhere", "elsewhere", true, true);
  ASSERT_EQ(::symlink("/volume1/@sharesnap/elsewhere", "/volume1/@sharesnap/share/link"), 0);
  fs::create_directories("/volume1/@sharesnap/share/plain");
  // From the snapshot folder, "../../share" leads to /volume1/share, "." and "" to the folder
  // itself and "link" to a subvolume outside. "./a" and "b/../b" are second spellings of "a" and
  // of "b", and the name of 1100 characters is longer than a file name may be.
  const auto names =
      ListOf({"a", "../../share", ".", "", "link", "plain", "missing", std::string(1100, 'n'), "./a", "b/../b"});
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, names.get()), 0);
  // A single run takes both subvolumes, each once and under its resolved path. "c" was not listed
  // and stays.
  EXPECT_EQ(Btrfs().deleteRuns, std::vector<std::string>{"/sbin/btrfs subvolume delete /volume1/@sharesnap/share/a "
                                                         "/volume1/@sharesnap/share/b"});
  EXPECT_TRUE(IsFakeSubvolume("/volume1/share"));
  EXPECT_TRUE(IsFakeSubvolume("/volume1/@sharesnap/elsewhere"));
  EXPECT_TRUE(IsFakeSubvolume("/volume1/@sharesnap/share/c"));
  EXPECT_EQ(StoredCount(), 1);
}

TEST_F(DeletedSubvol, AFailedListDeleteMovesWhatIsLeftAndTellsWhatStayed) {
  Snapshots();
  Btrfs().undeletable = {"b", "c"};
  auto names = ListOf({"a", "b"});
  // "a" is deleted and "b" is moved, so neither is left in place: the answer is 0 and the count
  // falls from 3 to 1.
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, names.get()), 0);
  EXPECT_FALSE(Exists("/volume1/@sharesnap/share/a"));
  EXPECT_EQ(MovedAside().size(), 1u);  // b, which the clean-up could not delete either
  EXPECT_EQ(StoredCount(), 1);

  // "c" can now be neither deleted nor moved, so it stays read-only and counted, and the list as a
  // whole fails.
  Btrfs().unmovable = {"c"};
  names = ListOf({"c"});
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, names.get()), -1);
  EXPECT_TRUE(IsFakeReadOnly("/volume1/@sharesnap/share/c"));
  EXPECT_EQ(StoredCount(), 1);
}

TEST_F(DeletedSubvol, AListWithoutSubvolumesFailsAndStillCleansUp) {
  MakeSubvolume("/volume1/@deleted_subvol/old", "old");
  fs::create_directories("/volume1/@sharesnap/share/plain");
  const auto names = ListOf({"plain", "missing"});
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, names.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(Btrfs().deleteRuns.empty());
  EXPECT_TRUE(MovedAside().empty());

  // An empty list is no error and still starts a clean-up. With the list of unusable names before
  // it, that makes the two enumerations counted below, and the calls with a null argument add
  // none.
  const auto none = ListOf({});
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, none.get()), 0);
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(nullptr, none.get()), -1);
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, nullptr), -1);
  EXPECT_EQ(Btrfs().allEnums.size(), 2u);  // bad arguments clean nothing
}

}  // namespace
}  // namespace orva::test
