// The snapshot count: what is counted, when the stored value is read and when it is recounted and stored, the
// update under the count lock, the volumes that take part, and the maximum and its check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/fs/fake_btrfs.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The stored value of a count: its text, zero-padded to 1024 bytes.
std::string Stored(const std::string& text) {
  // The full length is part of the value: std::string equality compares all 1024 bytes, so
  // Stored("2") is the character 2 followed by 1023 zero bytes, and a value stored without its
  // padding does not match.
  std::string value(1024, '\0');
  value.replace(0, text.size(), text);
  return value;
}

class SnapshotCount : public testing::Test {
 protected:
  void SetUp() override {
    ResetBtrfs();
    // The update has to make its lock folder itself. What one test leaves here, such as the plain
    // file of ALockFolderThatIsAFileFails, would make the next test's updates fail.
    fs::remove_all("/run/lock/btrfs");
    std::remove(ORVA_MODEL_DEFAULTS_FILE);
    ClearSyslog();
    // The error code outlives a call, so one left by an earlier test could satisfy a later
    // OLIBCErrGet check.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // Two read-only snapshots in the two folders, and what is not counted beside them.
  static void Snapshots() {
    // These two meet every condition. Each of the three below misses just one: writable has the
    // read-only flag off, received has the last flag off, and GMT-2 lies in the share itself,
    // outside both folders. A count above 2 therefore means that a condition was dropped.
    MakeSubvolume("/volume1/@sharesnap/share/GMT-1", "u1", true, true);
    MakeSubvolume("/volume1/@iSCSI/Snapshot/lun/GMT-1", "u2", true, true);
    MakeSubvolume("/volume1/@sharesnap/share/writable", "u3", false, true);
    MakeSubvolume("/volume1/@sharesnap/share/received", "u4", true, false);
    MakeSubvolume("/volume1/share/GMT-2", "u5", true, true);
  }
};

TEST_F(SnapshotCount, ReadOnlySnapshotsInTheFoldersAreCountedStoredAndReadBack) {
  int count = -1;
  // The return value tells where the count came from, 1 for a recount and 0 for the stored value;
  // the count itself goes out through the pointer.
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1", &count, 0), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Btrfs().listings, 0);  // no folder, nothing to list

  Snapshots();
  EXPECT_EQ(ORVABtrfsSnapCountGet(), 2);
  // One entry means one enumeration: the total asked for the volumes once, and the call for a
  // single volume above did not enumerate at all.
  EXPECT_EQ(Btrfs().enumKinds, std::vector<int>{VOLUME_INFO_ENUM_ALL});
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("2"));
  // An unchanged number of listings after the second total shows that its 2 came from the stored
  // value.
  const int listings = Btrfs().listings;
  EXPECT_EQ(ORVABtrfsSnapCountGet(), 2);
  EXPECT_EQ(Btrfs().listings, listings);

  MakeSubvolume("/volume1/@sharesnap/share/GMT-3", "u6", true, true);
  // Three snapshots exist now, but the stored 2 is still answered. Only the last argument, 1,
  // forces the recount that finds 3. A path inside the share is enough, as the count belongs to
  // its volume.
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1/share", &count, 0), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1/share", &count, 1), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("2"));  // a read stores nothing
  EXPECT_EQ(ORVABtrfsSnapCountSync(), 3);
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("3"));
  EXPECT_EQ(ORVABtrfsVolSnapCountSync("/volume1"), 3);

  OLIBCSzList* folders = OLIBCSzListAlloc(0);
  const Owned<OLIBCSzList> owner(folders);
  EXPECT_EQ(ORVABtrfsSnapWhitePathListGet("/volume1/share", folders), 0);
  EXPECT_EQ(ItemsOf(folders), (std::vector<std::string>{"/volume1/@sharesnap", "/volume1/@iSCSI/Snapshot"}));
}

TEST_F(SnapshotCount, AValueThatIsNoCountIsRecounted) {
  Snapshots();
  // Text, a negative number, nothing, and 2147483648, which is one more than an int holds. Each is
  // passed over for a recount, which finds the 2 snapshots.
  for (const std::string value : {"x7", "-3", "", "2147483648"}) {
    StoreCountValue("/volume1", value);
    int count = -1;
    EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1", &count, 0), 1) << value;
    EXPECT_EQ(count, 2) << value;
  }
}

TEST_F(SnapshotCount, OnlyMountedBtrfsVolumesTakePart) {
  Snapshots();
  Btrfs().volumes.push_back({"/volume2", ORVA_FS_EXT4});
  // The third field marks the volume as not mounted, so /volume3 is left out although it is btrfs,
  // and /volume2 for its file system alone.
  Btrfs().volumes.push_back({"/volume3", ORVA_FS_BTRFS, false});
  for (const char* folder : {"/volume2/share", "/volume3"}) fs::create_directories(folder);
  // Were /volume3 counted, this snapshot would make the total 3 instead of 2.
  MakeSubvolume("/volume3/@sharesnap/share/GMT-1", "u9", true, true);
  EXPECT_EQ(ORVABtrfsSnapCountSync(), 2);
  EXPECT_EQ(StoredCountValue("/volume2"), "(none)");
  EXPECT_EQ(StoredCountValue("/volume3"), "(none)");

  struct Case {
    const char* path;
    int error;
  } const cases[] = {
      {"/volume2/share", OLIBC_ERR_NOT_SUPPORTED},
      {"/volume3", OLIBC_ERR_NOT_MOUNTED},
      {"/tmp", OLIBC_ERR_INVALID_PATH},
  };
  for (const Case& c : cases) {
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(ORVABtrfsVolSnapCountUpdate(c.path, 1), -1) << c.path;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.path;
  }
  int count = 0;
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1/missing", &count, 0), -1);
  EXPECT_EQ(LinesWith("Failed to get real path of [/volume1/missing]").size(), 1u);
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1", nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVABtrfsSnapWhitePathListGet("/volume1", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // Without the list of volumes both calls answer -1, which the check keeps apart from -2, its
  // answer for a maximum that is reached.
  Btrfs().enumFails = true;
  EXPECT_EQ(ORVABtrfsSnapCountGet(), -1);
  EXPECT_EQ(ORVABtrfsSnapCountReachMaxCheck(), -1);
}

// A listing that fails is no count of 0.
TEST_F(SnapshotCount, AFailedListingStoresNothing) {
  Snapshots();
  Btrfs().listFails = true;
  int count = -1;
  EXPECT_EQ(ORVABtrfsVolSnapCountGet("/volume1", &count, 0), -1);
  EXPECT_EQ(ORVABtrfsVolSnapCountSync("/volume1"), -1);
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", 1), -1);
  // The total passes over a volume that cannot be counted and stays at 0; it is a failed
  // enumeration that turns it into -1.
  EXPECT_EQ(ORVABtrfsSnapCountGet(), 0);
  EXPECT_EQ(StoredCountValue("/volume1"), "(none)");
  // One line for each of the four calls above. The update is among them because with no stored
  // value it has to list first.
  EXPECT_EQ(LinesWith("Failed to list whilte subvol in /volume1").size(), 4u);
}

TEST_F(SnapshotCount, UpdateAddsToTheStoredCountAndNeverBelowZero) {
  Snapshots();
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", 1), 2);  // a recount already holds the change
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("2"));
  // With 2 stored, the change is added without a recount: 2 + 3 = 5, although two snapshots exist.
  // Then 5 - 5 = 0 is still stored, while 0 - 1 is refused and leaves the 0.
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1/share", 3), 5);
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", -5), 0);
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", -1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("0"));
  EXPECT_EQ(LinesWith("Fail to set BtrfsSnapCountSet of [/volume1] to -1...").size(), 1u);
  struct stat folder{};
  ASSERT_EQ(::stat("/run/lock/btrfs/btrfs_snapcount_lock", &folder), 0);
  // All twelve mode bits are compared, so a folder made under a umask of 022, which would end as
  // 0755, does not pass.
  EXPECT_EQ(folder.st_mode & 07777, 0777u);
  EXPECT_TRUE(Exists("/run/lock/btrfs/btrfs_snapcount_lock/volume1.lock"));
}

TEST_F(SnapshotCount, UpdateWaitsForTheCountLockAndGivesUp) {
  StoreCountValue("/volume1", Stored("4"));
  ASSERT_TRUE(MakeDirectory("/run/lock/btrfs", 0777));
  ASSERT_TRUE(MakeDirectory("/run/lock/btrfs/btrfs_snapcount_lock", 0777));
  // A flock belongs to the open file description, so this descriptor shuts out the update's own
  // open of the same file even within one process. It stays locked until the end of the test.
  const Fd held(::open("/run/lock/btrfs/btrfs_snapcount_lock/volume1.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", 1), -1);
  // Bounded from below only, so a slow machine cannot fail the test.
  EXPECT_GE(SecondsSince(start), 4.5);
  EXPECT_EQ(StoredCountValue("/volume1"), Stored("4"));
  const auto warned = LinesWith("Failed to lock /run/lock/btrfs/btrfs_snapcount_lock/volume1.lock...");
  ASSERT_EQ(warned.size(), 1u);
  // In syslog's numbering 12 is facility 1 (user) times 8 plus severity 4 (warning).
  EXPECT_EQ(warned[0].priority, "<12>");
}

TEST_F(SnapshotCount, ALockFolderThatIsAFileFails) {
  ASSERT_TRUE(ReplaceFile("/run/lock/btrfs", ""));
  EXPECT_EQ(ORVABtrfsVolSnapCountUpdate("/volume1", 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_DIRECTORY);
}

TEST_F(SnapshotCount, TheMaximumAndItsCheck) {
  // Read as the C conversion reads it; 0 and the largest value are no maximum, told with the conversion's errno.
  struct Case {
    const char* line;  // of the model's defaults; nullptr for no file
    unsigned long maximum;
    const char* warning;  // nullptr for none
  } const cases[] = {
      {nullptr, 65536, nullptr},
      {"max_btrfs_snapshots=\"\"\n", 65536, nullptr},
      {"max_btrfs_snapshots=\"abc\"\n", 65536, "Failed to convert [abc] to unsigned long integer, errno:0"},
      {"max_btrfs_snapshots=\"0\"\n", 65536, "Failed to convert [0] to unsigned long integer, errno:0"},
      {"max_btrfs_snapshots=\"18446744073709551615\"\n", 65536,
       "Failed to convert [18446744073709551615] to unsigned long integer, errno:0"},
      {"max_btrfs_snapshots=\"99999999999999999999\"\n", 65536,
       "Failed to convert [99999999999999999999] to unsigned long integer, errno:34"},
      {"max_btrfs_snapshots=\"-1\"\n", 65536, "Failed to convert [-1] to unsigned long integer, errno:0"},
      {"max_btrfs_snapshots=\"100\"\n", 100, nullptr},
      {"max_btrfs_snapshots=\"100abc\"\n", 100, nullptr},
      {"max_btrfs_snapshots=\" 42 \"\n", 42, nullptr},
  };
  // Three rows end at the largest unsigned long. 18446744073709551615 is that value, -1 wraps
  // round to it, both with errno 0, and 99999999999999999999 overflows to it with errno 34,
  // ERANGE. Trailing text and surrounding blanks do no harm: "100abc" gives 100.
  for (const Case& c : cases) {
    std::remove(ORVA_MODEL_DEFAULTS_FILE);
    if (c.line) {
      ASSERT_TRUE(ReplaceFile(ORVA_MODEL_DEFAULTS_FILE, c.line));
    }
    ClearSyslog();
    const char* what = c.line ? c.line : "no file";
    EXPECT_EQ(ORVABtrfsSnapCountMaximumGet(), c.maximum) << what;
    const auto warned = LinesWith("Failed to convert [");
    ASSERT_EQ(warned.size(), c.warning ? 1u : 0u) << what;
    if (!c.warning) continue;
    EXPECT_EQ(warned[0].text, c.warning);
    EXPECT_EQ(warned[0].priority, "<12>");
  }
  ASSERT_TRUE(ReplaceFile(ORVA_MODEL_DEFAULTS_FILE, "max_btrfs_snapshots=\"3\"\n"));
  Snapshots();
  // Two of three is below the maximum. The third snapshot below makes the count equal to it, and
  // that already answers -2: the maximum is the first count refused, not the last one allowed.
  EXPECT_EQ(ORVABtrfsSnapCountReachMaxCheck(), 0);
  MakeSubvolume("/volume1/@sharesnap/share/GMT-3", "u6", true, true);
  EXPECT_EQ(ORVABtrfsSnapCountSync(), 3);
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  EXPECT_EQ(ORVABtrfsSnapCountReachMaxCheck(), -2);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_SNAPSHOT_LIMIT);
}

}  // namespace
}  // namespace orva::test
