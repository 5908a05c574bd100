// The deleted-subvolume record: pairs added under their source's section, and the pruning that every read does
// against what btrfs still lists as deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/fs/fake_btrfs.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The record lies on the volume that holds the subvolumes, here /volume1.
constexpr const char* kRecord = "/volume1/@eaDir/btrfs_deleted_subvol.info";

class DeletedRecord : public testing::Test {
 protected:
  void SetUp() override {
    ResetBtrfs();
    fs::create_directories("/volume1/@eaDir");
    // The second argument is the UUID that the fake btrfs reports for the path. The UUID of the
    // source becomes the section name in the record, that of the deleted subvolume becomes the
    // key.
    MakeSubvolume("/volume1/share", "src-1");
    MakeSubvolume("/volume1/other", "src-2");
    MakeSubvolume("/volume1/@sharesnap/share/a", "del-a");
    MakeSubvolume("/volume1/@sharesnap/share/b", "del-b");
    MakeSubvolume("/volume1/@sharesnap/other/c", "del-c");
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // ASSERT macros need a function that returns void. A failure here ends this helper only, and the
  // calling test goes on.
  static void AddAll() {
    ASSERT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/share", "/volume1/@sharesnap/share/a"), 0);
    ASSERT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/share", "/volume1/@sharesnap/share/b"), 0);
    ASSERT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/other", "/volume1/@sharesnap/other/c"), 0);
  }
  // Reading is not passive: the call prunes the record first, so using this helper may change the
  // file that a test looks at next.
  static std::map<std::string, std::string> Entries(const char* source) {
    Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
    EXPECT_EQ(ORVABtrfsDeletedSubvolGet(source, hash.get()), 0);
    std::map<std::string, std::string> entries;
    OLIBCSzList* keys = OLIBCSzListAlloc(0);
    const Owned<OLIBCSzList> owner(keys);
    OLIBCSzHashEnumKey(hash.get(), &keys);
    // The values are copied into strings because the hash is released when the helper returns.
    for (const std::string& key : ItemsOf(keys)) entries[key] = OLIBCSzHashGetValue(hash.get(), key.c_str());
    return entries;
  }
};

TEST_F(DeletedRecord, PairsLandInTheSectionOfTheirSource) {
  AddAll();
  // The sections stand in the order in which their sources were first added, and the paths are
  // written in quotes.
  EXPECT_EQ(ReadFile(kRecord).value_or("(none)"),
            "[src-1]\n"
            "del-a=\"/volume1/@sharesnap/share/a\"\n"
            "del-b=\"/volume1/@sharesnap/share/b\"\n"
            "[src-2]\n"
            "del-c=\"/volume1/@sharesnap/other/c\"\n");
  struct stat status{};
  ASSERT_EQ(::stat(kRecord, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // The lock lies outside the volume and is named after it.
  EXPECT_TRUE(Exists("/run/lock/btrfs/btrfs_deleted_subvol/volume1.lock"));

  // All three have to be pending before the read, or it would drop them from the record.
  Btrfs().pendingDeleted = {"del-a", "del-b", "del-c"};
  EXPECT_EQ(Entries("/volume1/share"), (std::map<std::string, std::string>{{"del-a", "/volume1/@sharesnap/share/a"},
                                                                           {"del-b", "/volume1/@sharesnap/share/b"}}));
}

TEST_F(DeletedRecord, ReadingDropsWhatBtrfsCleanedAndEmptySections) {
  AddAll();
  // Only del-b is both recorded and pending. The unknown entry is ignored and is not added to the
  // record.
  Btrfs().pendingDeleted = {"del-b", "someone-else"};
  // The source that is asked for does not limit the pruning: a read for src-2 also drops del-a
  // from src-1. With del-c gone, src-2 has no pairs left and its heading goes too.
  EXPECT_EQ(Entries("/volume1/other"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(ReadFile(kRecord).value_or("(none)"),
            "[src-1]\n"
            "del-b=\"/volume1/@sharesnap/share/b\"\n");
  EXPECT_EQ(Entries("/volume1/share"), (std::map<std::string, std::string>{{"del-b", "/volume1/@sharesnap/share/b"}}));
}

TEST_F(DeletedRecord, NothingPendingRemovesTheRecordAndLeavesTheHash) {
  AddAll();
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  OLIBCSzHash* raw = hash.get();
  // An entry put in beforehand shows that the read adds to the caller's hash and does not empty
  // it.
  ASSERT_EQ(OLIBCSzHashSetValue(&raw, "kept", "yes"), 0);
  // No pending list was set, so every pair is out of date. The read succeeds and removes the file
  // instead of leaving it empty.
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet("/volume1/share", hash.get()), 0);
  EXPECT_FALSE(Exists(kRecord));
  EXPECT_EQ(OLIBCSzHashCount(hash.get()), 1);
}

// A listing that fails says nothing about what is pending: the record stays whole.
TEST_F(DeletedRecord, AFailedListingKeepsTheRecord) {
  AddAll();
  const auto before = ReadFile(kRecord);
  // An empty listing would remove the record, as in the test before, so a failed one has to be
  // kept apart from it.
  Btrfs().listFails = true;
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet("/volume1/share", hash.get()), -1);
  EXPECT_EQ(ReadFile(kRecord), before);
  EXPECT_EQ(OLIBCSzHashCount(hash.get()), 0);
  EXPECT_EQ(LinesWith("Failed to sync deleted subvol file [" + std::string(kRecord) + "]").size(), 1u);
}

// A record that a read makes is 0644 whatever the caller's mask, as one that an add makes.
TEST_F(DeletedRecord, AReadMakesTheRecordWithItsMode) {
  // Something has to be pending, though it is not in the record: then the read makes an empty
  // file, where an empty listing would leave none.
  Btrfs().pendingDeleted = {"someone-else"};
  // Under this mask a plain open with 0644 would give 0600.
  const mode_t before = ::umask(077);
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet("/volume1/share", hash.get()), 0);
  ::umask(before);
  struct stat status{};
  ASSERT_EQ(::stat(kRecord, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(kRecord), "");
}

TEST_F(DeletedRecord, AnAddWaitsForTheRecordLockAndGivesUp) {
  // The lock directories are made here because no add has run yet and the test has to hold the
  // lock before the first one.
  ASSERT_TRUE(MakeDirectory("/run/lock/btrfs", 0777));
  ASSERT_TRUE(MakeDirectory("/run/lock/btrfs/btrfs_deleted_subvol", 0777));
  // An flock belongs to the open file, not to the process, so the lock held here also blocks the
  // add, which opens the same file again in this process. It lasts until the descriptor is closed
  // at the end of the test.
  const Fd held(::open("/run/lock/btrfs/btrfs_deleted_subvol/volume1.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/share", "/volume1/@sharesnap/share/a"), -1);
  // The add keeps trying for about five seconds before it gives up. The bound is a little lower to
  // allow for timing, and the test takes that long to run.
  EXPECT_GE(SecondsSince(start), 4.5);
  EXPECT_EQ(LinesWith("Failed to lock /run/lock/btrfs/btrfs_deleted_subvol/volume1.lock...").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to add deleted subvol [/volume1/@sharesnap/share/a]...").size(), 1u);
  EXPECT_EQ(ReadFile(kRecord), "");  // made before the lock, never written
}

TEST_F(DeletedRecord, Failures) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  EXPECT_EQ(ORVABtrfsDeletedSubvolAdd(nullptr, "/volume1/@sharesnap/share/a"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet("/volume1/share", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // A plain directory has no subvolume UUID, so there is no section to read from or add to. The
  // add names the path in the log.
  fs::create_directories("/volume1/plain");
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet("/volume1/plain", hash.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/plain", "/volume1/@sharesnap/share/a"), -1);
  EXPECT_EQ(LinesWith("Failed to get src subvol UUID from path [/volume1/plain]...").size(), 1u);
  // The source is good here; it is the deleted path, outside the volume, that makes the call fail.
  EXPECT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/share", "/tmp/a"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_INVALID_PATH);

  // An add makes the record when it is absent but not the directory around it: without that
  // directory it fails, and the last check shows that it did not create one.
  fs::remove_all("/volume1/@eaDir");
  EXPECT_EQ(ORVABtrfsDeletedSubvolAdd("/volume1/share", "/volume1/@sharesnap/share/a"), -1);
  EXPECT_EQ(LinesWith("Failed to add deleted subvol [/volume1/@sharesnap/share/a]...").size(), 1u);
  EXPECT_FALSE(Exists("/volume1/@eaDir"));
}

}  // namespace
}  // namespace orva::test
