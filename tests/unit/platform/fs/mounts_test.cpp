// The file system at a mount point, on tmpfs mounts made in the sandbox: their room, their inodes, and how a
// superblock made read-only under a read-write mount reads.
#include "fs/mounts.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/syslog_capture.h"
#include "support/temp_dir.h"

namespace orva::test {
namespace {

// Checks the rules for state, writability and btrfs error counts on plain values first, then
// FSInfoGet and ORVAGetFSType on real tmpfs mounts, and last the argument checks, volume path
// parsing and the split of internal types. The MountedFs tests make a folder, mount on it and then
// query it, in that order, as a mount needs an existing target. The fixture records each mount and
// undoes them all after the test.
constexpr unsigned long long kMiB = 1024 * 1024;

// Two things make the state an error: a read-only superblock under a read-write mount, or a
// recorded error count above 0. Being writable depends on the two flags alone, so a file system
// with 3 recorded errors is in the error state and still writable.
TEST(FsState, ReadOnlyAgainstTheMountIsAnError) {
  using platform::fs::MountFlags;
  const struct {
    MountFlags flags;
    uint64_t errors;
    int state;
    bool writable;
  } cases[] = {
      {{.mountReadOnly = false, .superReadOnly = false}, 0, ORVA_FS_STATE_NORMAL, true},
      {{.mountReadOnly = true, .superReadOnly = true}, 0, ORVA_FS_STATE_NORMAL, false},   // mounted read-only
      {{.mountReadOnly = true, .superReadOnly = false}, 0, ORVA_FS_STATE_NORMAL, false},  // a read-only bind
      {{.mountReadOnly = false, .superReadOnly = true}, 0, ORVA_FS_STATE_ERROR, false},   // made read-only
      {{.mountReadOnly = false, .superReadOnly = false}, 3, ORVA_FS_STATE_ERROR, true},   // errors recorded
      {{.mountReadOnly = true, .superReadOnly = true}, 1, ORVA_FS_STATE_ERROR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags.mountReadOnly) + std::to_string(c.flags.superReadOnly) + " " +
                 std::to_string(c.errors));
    EXPECT_EQ(platform::fs::StateOf(c.flags, c.errors), c.state);
    EXPECT_EQ(platform::fs::Writable(c.flags), c.writable);
  }
}

// What btrfs counts per member since its counters were reset; any error of any kind is a recorded error.
TEST(FsState, BtrfsErrorCountersAddUp) {
  const std::string clean = "write_errs 0\nread_errs 0\nflush_errs 0\ncorruption_errs 0\ngeneration_errs 0\n";
  const struct {
    std::string stats;
    // No value means that the text could not be counted, which differs from 0, a file system
    // without errors. Counters add up across kinds, as 2 read errors and 1 corruption error give
    // 3. The largest 64-bit number still counts, but one more gives no value; wrapping round to 0
    // would pass for no errors.
    std::optional<uint64_t> errors;
  } cases[] = {
      {clean, 0},
      {"write_errs 0\nread_errs 2\nflush_errs 0\ncorruption_errs 1\ngeneration_errs 0\n", 3},
      {"generation_errs 18446744073709551615\n", UINT64_MAX},
      {"read_errs 18446744073709551615\ncorruption_errs 1\n", std::nullopt},  // more than can be counted
      {"", std::nullopt},
      {"read_errs\n", std::nullopt},
      {"read_errs x\n", std::nullopt},
      {"read_errs -1\n", std::nullopt},
      {" 4\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stats);
    EXPECT_EQ(platform::fs::BtrfsErrorCount(c.stats), c.errors);
    if (c.errors) {
      // With default flags the count alone decides the state.
      EXPECT_EQ(platform::fs::StateOf({}, *c.errors), *c.errors ? ORVA_FS_STATE_ERROR : ORVA_FS_STATE_NORMAL);
    }
  }
}

class MountedFs : public testing::Test {
 protected:
  void SetUp() override { OLIBCErrSetEx(0, nullptr, 0); }
  void TearDown() override {
    // The last mount goes first, since a later one may lie on top of an earlier one. MNT_DETACH
    // takes a mount out of the tree even while it is in use. This runs before directory_ is
    // destroyed, so the folders are no longer covered by then.
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
  }

  // The result of mkdir is not checked; a folder that could not be made shows up when something is
  // mounted on it.
  std::string Folder(const std::string& name) const {
    const std::string path = directory_.PathOf(name);
    ::mkdir(path.c_str(), 0755);
    return path;
  }
  void Mount(const char* source, const std::string& target, unsigned long flags, const char* options) {
    ASSERT_EQ(::mount(source, target.c_str(), "tmpfs", flags, options), 0) << target << ": " << std::strerror(errno);
    // Reached only when the mount succeeded, as the assertion above returns otherwise; TearDown
    // thus undoes only what was made.
    mounts_.push_back(target);
  }
  // A bind shows the same superblock at a second place, with read-only flags of its own for that
  // mount.
  void Bind(const std::string& from, const std::string& to) {
    ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounts_.push_back(to);
  }

  // Expects a record for the answer 1 and none for any other. The result can be null after a
  // failed expectation, so callers assert it before they read a field.
  static Owned<FSInfo> Info(const std::string& path, int answer = 1) {
    Owned<FSInfo> info;
    EXPECT_EQ(FSInfoGet(path.c_str(), Out(info)), answer) << path;
    EXPECT_EQ(info != nullptr, answer == 1) << path;
    return info;
  }

 private:
  TempDir directory_{"mounts"};
  // Targets in the order they were mounted, which TearDown walks backwards.
  std::vector<std::string> mounts_;
};

TEST_F(MountedFs, TellsTheRoomAndInodesOfWhatIsMountedThere) {
  const std::string volume = Folder("volume1");
  Mount("orva-data", volume, 0, "size=8m,nr_inodes=64");
  // Takes 2 MiB of the 8 MiB mount, which leaves the 6 MiB expected below.
  ASSERT_TRUE(ReplaceFile(volume + "/file", std::string(2 * kMiB, 'x')));

  // Trailing slashes do not matter, and the mount path comes back without them.
  for (const std::string& path : {volume, volume + "/", volume + "//"}) {
    const auto info = Info(path);
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->szDevice, "orva-data");
    EXPECT_STREQ(info->szMountPath, volume.c_str());
    EXPECT_STREQ(info->szTypeName, "tmpfs");
    // tmpfs is reported by name, but has no id among the types.
    EXPECT_EQ(info->type, ORVA_FS_UNKNOWN);
    EXPECT_EQ(info->ullTotalBytes, 8 * kMiB);
    EXPECT_EQ(info->ullFreeBytes, 6 * kMiB);
    EXPECT_EQ(info->ullTotalInodes, 64U);
    EXPECT_EQ(info->ullFreeInodes, 62U);  // the root and the file
    EXPECT_EQ(info->state, ORVA_FS_STATE_NORMAL);
    EXPECT_EQ(info->readWrite, 1);
  }
  // A type without an id and nothing mounted are both -1: only the slot tells them apart.
  EXPECT_EQ(ORVAGetFSType(volume.c_str(), ORVA_GET_FS_TYPE_MOUNT_POINT), ORVA_FS_UNKNOWN);
  EXPECT_EQ(OLIBCErrGet(), 0);
  // Inside a mount, or where nothing is mounted, there is no mount point; that is an answer, logged by neither.
  ClearSyslog();
  for (const std::string& path : {volume + "/file", Folder("volume2")}) {
    FSInfo stale{};
    // The slot starts out non-null to show that the call itself sets it to null when there is no
    // mount point.
    FSInfo* info = &stale;
    EXPECT_EQ(FSInfoGet(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(OLIBCErrGet(), 0);
    EXPECT_EQ(ORVAGetFSType(path.c_str(), ORVA_GET_FS_TYPE_MOUNT_POINT), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
    // ORVAGetFSType has just left "not found" in the slot; the next round expects 0 after
    // FSInfoGet.
    OLIBCErrSetEx(0, nullptr, 0);
  }
  EXPECT_EQ(SyslogLines(), std::vector<std::string>{});
}

// Any path is typed by the mount that holds it, through links; a path that does not resolve cannot be typed. The
// sandbox mounts only types without an id; the guest shows btrfs and ext4.
TEST_F(MountedFs, AnyPathIsTypedByTheMountThatHoldsIt) {
  const std::string volume = Folder("volume1");
  Mount("orva-data", volume, 0, "size=1m");
  ASSERT_TRUE(ReplaceFile(volume + "/file", "x"));
  ASSERT_EQ(::symlink((volume + "/file").c_str(), (volume + "/link").c_str()), 0);
  // The link exists but its target does not, so the path fails to resolve just as a missing file
  // does.
  ASSERT_EQ(::symlink((volume + "/gone").c_str(), (volume + "/dangling").c_str()), 0);
  for (const std::string& path : {volume, volume + "/file", volume + "/link"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAGetFSType(path.c_str(), ORVA_GET_FS_TYPE_ANY_PATH), ORVA_FS_UNKNOWN) << path;
    EXPECT_EQ(OLIBCErrGet(), 0) << path;
  }
  for (const std::string& path : {volume + "/gone", volume + "/dangling"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAGetFSType(path.c_str(), ORVA_GET_FS_TYPE_ANY_PATH), -1) << path;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN) << path;
  }
}

TEST_F(MountedFs, TheTopmostOfStackedMountsCounts) {
  const std::string volume = Folder("volume1");
  // The second mount hides this one at the same path. Taking the first match in mount order would
  // report 4 MiB instead of 12.
  Mount("lower", volume, 0, "size=4m");
  Mount("upper", volume, 0, "size=12m");
  const auto info = Info(volume);
  ASSERT_TRUE(info);
  EXPECT_STREQ(info->szDevice, "upper");
  EXPECT_EQ(info->ullTotalBytes, 12 * kMiB);
}

// A superblock made read-only under a mount that is read-write is what the kernel does to a file system after an
// error; a file system mounted read-only on purpose is not one.
TEST_F(MountedFs, ASuperblockMadeReadOnlyUnderAReadWriteMountNeedsAttention) {
  const std::string chosen = Folder("volume1");
  // Mounting with MS_RDONLY makes both the mount and its new superblock read-only, so the two
  // flags agree and the state is normal.
  Mount("chosen", chosen, MS_RDONLY, "size=1m");
  const std::string forced = Folder("volume2");
  const std::string other = Folder("volume3");
  Mount("forced", forced, 0, "size=1m");
  // The bind has to come before the remount: it copies the flags of the mount it is made from, and
  // must get them while they are still read-write.
  Bind(forced, other);
  // Without MS_BIND the remount turns the shared superblock read-only, along with the flags of
  // this one mount. The bind at volume3 keeps its read-write flag over a read-only superblock, so
  // only it is in the error state, though none of the three can be written.
  ASSERT_EQ(::mount(nullptr, forced.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

  const struct {
    std::string path;
    int state;
  } cases[] = {{chosen, ORVA_FS_STATE_NORMAL}, {forced, ORVA_FS_STATE_NORMAL}, {other, ORVA_FS_STATE_ERROR}};
  for (const auto& c : cases) {
    const auto info = Info(c.path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, c.state) << c.path;
    EXPECT_EQ(info->readWrite, 0) << c.path;
  }
}

TEST(FsInfo, RefusesWhatIsNoMountPoint) {
  FSInfo* info = nullptr;
  // A mount point must be given as an absolute path; null, empty and relative ones are bad
  // parameters, not "nothing mounted".
  for (const char* path : {static_cast<const char*>(nullptr), "", "volume1", "./tmp"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(FSInfoGet(path, &info), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(ORVAGetFSType(path, ORVA_GET_FS_TYPE_MOUNT_POINT), -1);
  }
  EXPECT_EQ(FSInfoGet("/tmp", nullptr), -1);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAGetFSType("/tmp", 2), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAGetFSType("", ORVA_GET_FS_TYPE_ANY_PATH), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Freeing null must do nothing; the test passes by getting past this call.
  FSInfoFree(nullptr);
}

TEST(VolumeId, OnlyTheSystemsVolumePathsParse) {
  // An id is what follows "/volume": decimal digits only, no leading zero, from 1 to INT_MAX, with
  // nothing after them. 2147483647 is accepted, and 2147483648 is refused instead of wrapping to a
  // negative number. The 20-digit case would not fit 64 bits either.
  const struct {
    const char* path;
    int id;
  } cases[] = {
      {"/volume1", 1},
      {"/volume12", 12},
      {"/volume2147483647", INT_MAX},
      {"/volume0", -1},
      {"/volume01", -1},
      {"/volume", -1},
      {"/volume1/", -1},
      {"/volume1a", -1},
      {"/volume1/share", -1},
      {"volume1", -1},
      {"/volumeUSB1", -1},
      {"/volume-1", -1},
      {"/volume+1", -1},
      {"/volume 1", -1},
      {"/volume2147483648", -1},
      {"/volume99999999999999999999", -1},
      {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ORVAVolIDParse(c.path), c.id) << (c.path ? c.path : "(null)");
}

// Known types that are not internal and numbers that name no type, such as 4, both answer 0, so a
// 0 does not tell whether the type is valid.
TEST(FsType, InternalTypesAreTheSystemsOwn) {
  const struct {
    int type;
    int internal;
  } cases[] = {{ORVA_FS_EXT3, 1},  {ORVA_FS_EXT4, 1},    {ORVA_FS_BTRFS, 1},
               {ORVA_FS_VFAT, 0},  {ORVA_FS_NTFS, 0},    {ORVA_FS_HFSPLUS, 0},
               {ORVA_FS_EXFAT, 0}, {ORVA_FS_UNKNOWN, 0}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(ORVAFSTypeInternalSupported(c.type), c.internal) << c.type;
}

}  // namespace
}  // namespace orva::test
