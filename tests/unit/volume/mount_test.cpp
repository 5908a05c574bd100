// The mount sequence with the mount and quota tools scripted: what a mounted volume gets, where each failure stops,
// the pin service, the hook and the lock clean-up around it, and the "@tmp" folder against what a disk may carry at
// that name.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/mount_world.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Lies under /tmp, where the tests can create and remove the folder as they need.
constexpr const char* kMountPath = "/tmp/volume1";
// What the builder gives for ext4 with no acl, no RAID5 or RAID6 array, no HA and default
// settings; the fstab line must repeat it exactly.
constexpr const char* kExt4Options = "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime";

// The folder must not exist beforehand, because the test also shows that the mount creates it.
TEST_F(ScriptedMountTest, MountedVolumeGetsItsPointFstabQuotaAndTmp) {
  ASSERT_FALSE(fs::exists(kMountPath));
  // The first line names the same mount point with another device and must be replaced, not joined
  // by a second one. The line of /tmp/volume2 has to survive unchanged.
  World().fstab = {{"/dev/old", kMountPath, "ext3", "defaults"}, {"/dev/md5", "/tmp/volume2", "ext4", "x"}};
  ASSERT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);

  EXPECT_EQ(World().readAheads, (std::vector<std::pair<std::string, int>>{{"/dev/md2", 8192}}));
  // The appliance's command, byte for byte, whatever the platform makes of it for the stock tool.
  EXPECT_EQ(LinesWith(Format("command=\"/bin/mount -t ext4 -o %s /dev/md2 %s\"", kExt4Options, kMountPath)).size(), 1u);
  EXPECT_EQ(ModeOf(kMountPath), 0755u);
  EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md5", "/tmp/volume2", "ext4", "x"},
                                                   {"/dev/md2", kMountPath, "ext4", kExt4Options}}));
  // The format given to quotacheck is the one the mount options name in "jqfmt=vfsv0".
  EXPECT_EQ(Calls("quotacheck"), std::vector<std::string>{"-c -g -u -F vfsv0 /tmp/volume1"});
  EXPECT_TRUE(fs::is_directory("/tmp/volume1/@tmp"));
  // Everyone may write there, and the sticky bit keeps users from deleting each other's files.
  EXPECT_EQ(ModeOf("/tmp/volume1/@tmp"), 01777u);
}

TEST_F(ScriptedMountTest, QuotaCheckRunsUnlessBothFilesExist) {
  struct {
    std::vector<const char*> present;
    bool runs;
  } const cases[] = {
      {{}, true}, {{"aquota.user"}, true}, {{"aquota.group"}, true}, {{"aquota.user", "aquota.group"}, false}};
  for (const auto& c : cases) {
    // Calls counts what the scripted tool recorded, so the record is cleared to count one mount at
    // a time.
    fs::remove("/tmp/quotacheck.args");
    fs::create_directories(kMountPath);
    // The scripted mount puts no file system over the folder, so files placed there beforehand are
    // what the code finds on the mounted volume.
    for (const char* file : c.present) ASSERT_TRUE(ReplaceFile(std::string(kMountPath) + "/" + file, ""));
    EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);
    EXPECT_EQ(Calls("quotacheck").size(), c.runs ? 1u : 0u) << c.present.size();
    fs::remove_all(kMountPath);
  }
}

TEST_F(ScriptedMountTest, BtrfsTurnsOnQuotaGroupsAndAnExitCodeIsNoFailure) {
  QuotaExits(1);  // as on a read-only volume
  ASSERT_EQ(VolumeMountNoPlugin("/dev/md3", kMountPath, nullptr), 0);
  // Both commands are needed, in this order; a non-zero exit of the first does not keep the second
  // from running.
  EXPECT_EQ(Calls("btrfs"), (std::vector<std::string>{"quota enable /tmp/volume1", "usrquota enable /tmp/volume1"}));
  EXPECT_EQ(LinesWith("command=\"/bin/mount -t btrfs -o auto_reclaim_space,ssd,relatime /dev/md3").size(), 1u);

  // The same rule for the other quota tool: /dev/md2 is ext4, so here quotacheck is the one that
  // exits with 3.
  fs::remove_all(kMountPath);
  QuotaExits(3);
  EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);
}

TEST_F(ScriptedMountTest, CallersOptionsReplaceTheBuiltOnes) {
  // With its terminator this fills VOLUME_MOUNT_OPTS_SIZE exactly. One character more is refused
  // before the mount command runs, instead of being cut.
  const std::string longest(VOLUME_MOUNT_OPTS_SIZE - 1, 'o');
  const struct {
    std::string options;
    // An empty string is still the caller's choice: it is used as it is, with no fall back to the
    // built options.
    int result;
  } cases[] = {{"noatime,ro", 0}, {"", 0}, {longest, 0}, {longest + "o", -1}};
  for (const auto& c : cases) {
    fs::remove("/tmp/mount.args");
    World().fstab.clear();
    VolumeMountOpts opts{};
    // Only borrows the text; the row outlives the call, so the pointer stays valid.
    opts.options = c.options.c_str();
    EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, &opts), c.result) << c.options.size();
    EXPECT_EQ(Calls("mount").size(), c.result == 0 ? 1u : 0u) << c.options.size();
    // The fstab line carries the options the mount was given.
    if (c.result == 0) {
      EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md2", kMountPath, "ext4", c.options}}));
    }
  }
}

// Where each failure stops: before the mount nothing is mounted and fstab is untouched; after it the volume stays
// mounted with its fstab line. A quota tool fails the mount only when it cannot run: killed or not executable.
TEST_F(ScriptedMountTest, FailuresStopWhereTheyHappen) {
  constexpr int kNamelessType = 127;  // an id the platform knows no name for
  World().fsTypes["/dev/md7"] = kNamelessType;
  // The two flags tell how far a mount got: neither set means it stopped before the command,
  // mountRan alone means at the command or the fstab line, and both mean at quota or "@tmp".
  struct Case {
    const char* name;
    const char* device;
    const char* mountPath;
    // A plain function pointer, so the lambdas capture nothing and act only through World() and
    // files. What they change has to be undone at the end of the loop.
    void (*provoke)();
    // Each fragment must be logged exactly once. Rows with two of them check the cause and also
    // the message that names the volume.
    std::vector<const char*> logged;
    bool mountRan;
    bool fstabWritten;
  } const cases[] = {
      {"unknown type", "/dev/md9", kMountPath, [] {}, {"Cannot detect fs type"}, false, false},
      {"type without a name",
       "/dev/md7",
       kMountPath,
       [] {},
       {"Failed to get file system name of type:[127]. [0x0D00 ", "Failed to mount '/dev/md7' on '/tmp/volume1'"},
       false,
       false},
      {"mount fails",
       "/dev/md_bad",
       kMountPath,
       [] {},
       {"Fail to do [/bin/mount -t ext4 -o", "Failed to mount '/dev/md_bad' on '/tmp/volume1'"},
       true,
       false},
      {"mount point below a file",
       "/dev/md2",
       "/tmp/file/volume1",
       [] {},
       {"/tmp/file/volume1 not found"},
       false,
       false},
      {"fstab line fails",
       "/dev/md2",
       kMountPath,
       [] { World().fstabAddFails = true; },
       {"Failed to add fstab for '/dev/md2' on '/tmp/volume1'"},
       true,
       false},
      {"quotacheck cannot run",
       "/dev/md2",
       kMountPath,
       [] { ::chmod("/sbin/quotacheck", 0644); },
       {"]Failed to quotacheck /tmp/volume1", "Failed to turn on quota on '/tmp/volume1'"},
       true,
       true},
      {"btrfs quota cannot run",
       "/dev/md3",
       kMountPath,
       [] { ::chmod("/bin/btrfs", 0644); },
       {"]Failed to turn on qgroup on /tmp/volume1", "Failed to turn on quota on '/tmp/volume1'"},
       true,
       true},
      {"btrfs usrquota killed",
       "/dev/md3",
       kMountPath,
       [] { ASSERT_TRUE(ReplaceFile("/tmp/btrfs.killed", "usrquota")); },
       {"]Failed to turn on usrquota on /tmp/volume1", "Failed to turn on quota on '/tmp/volume1'"},
       true,
       true},
      {"@tmp is a file",
       "/dev/md2",
       kMountPath,
       [] { ASSERT_TRUE(fs::create_directories(kMountPath) && ReplaceFile("/tmp/volume1/@tmp", "")); },
       {"Failed to create @tmp on '/tmp/volume1'"},
       true,
       true},
  };
  // A regular file, so no folder can be created below it for the row that mounts on
  // /tmp/file/volume1.
  ASSERT_TRUE(ReplaceFile("/tmp/file", ""));
  for (const Case& c : cases) {
    ClearSyslog();
    fs::remove("/tmp/mount.args");
    World().fstab.clear();
    World().pin.clear();
    c.provoke();
    EXPECT_EQ(VolumeMountNoPlugin(c.device, c.mountPath, nullptr), -1) << c.name;
    for (const char* logged : c.logged) EXPECT_EQ(LinesWith(logged).size(), 1u) << c.name << ": " << logged;
    EXPECT_EQ(Calls("mount").size(), c.mountRan ? 1u : 0u) << c.name;
    EXPECT_EQ(World().fstab.size(), c.fstabWritten ? 1u : 0u) << c.name;
    // Empty even when "@tmp" fails, the last failure in the table: the pin service is told only
    // after every step that can fail the mount.
    EXPECT_TRUE(World().pin.empty()) << c.name;
    // Undoes whatever provoke did, for all rows alike; a tool left without its execute bit would
    // make the following rows fail for the wrong reason.
    World().fstabAddFails = false;
    ::chmod("/sbin/quotacheck", 0755);
    ::chmod("/bin/btrfs", 0755);
    fs::remove("/tmp/btrfs.killed");
    fs::remove_all(kMountPath);
  }
  fs::remove("/tmp/file");
  // A null device is refused outright.
  EXPECT_EQ(VolumeMountNoPlugin(nullptr, kMountPath, nullptr), -1);
}

// The SSD cache forgets the volume's pinned files on every mount and learns them where it can pin; neither answer
// decides the mount.
TEST_F(ScriptedMountTest, PinServiceIsToldAndOnlyLogs) {
  // The bitmap is sent for a support answer of 1 or 2 and not for 0. Any clean-up answer other
  // than 0 is logged, whether -1 or 1, and does not keep the support question from being asked.
  const struct {
    int cleanUp, support, bitmap;
    std::vector<std::string> calls;
    std::vector<const char*> logged;
  } cases[] = {
      {0, 0, 0, {"clean-up /tmp/volume1", "support /tmp/volume1"}, {}},
      {-1, 0, 0, {"clean-up /tmp/volume1", "support /tmp/volume1"}, {"SSD cache handle space mount failed"}},
      {0, 1, 0, {"clean-up /tmp/volume1", "support /tmp/volume1", "bitmap /tmp/volume1"}, {}},
      {1,
       2,
       -1,
       {"clean-up /tmp/volume1", "support /tmp/volume1", "bitmap /tmp/volume1"},
       {"SSD cache handle space mount failed", "Send bitmap to cached error"}},
  };
  for (const auto& c : cases) {
    const std::string name = Format("clean-up %d, support %d, bitmap %d", c.cleanUp, c.support, c.bitmap);
    ClearSyslog();
    World().pin.clear();
    World().pinCleanUpAnswer = c.cleanUp;
    World().pinSupport = c.support;
    World().pinBitmapAnswer = c.bitmap;
    EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0) << name;
    EXPECT_EQ(World().pin, c.calls) << name;
    for (const char* logged : {"SSD cache handle space mount failed", "Send bitmap to cached error"}) {
      // Comparing with a string_view compares the text; two const char pointers would be compared
      // by address.
      const bool expected = std::find(c.logged.begin(), c.logged.end(), std::string_view(logged)) != c.logged.end();
      EXPECT_EQ(LinesWith(logged).size(), expected ? 1u : 0u) << name << ": " << logged;
    }
    fs::remove_all(kMountPath);
  }
}

// A mount point whose mode does not take (here on a read-only file system) records 0x2A00, and the mount goes on.
TEST_F(ScriptedMountTest, FailedChmodOfTheMountPointIsNoFailure) {
  // Both folders must be made before the file system turns read-only. 0700 differs from the 0755 a
  // mount point gets, so a change that did take would show, while "@tmp" already has its final
  // mode and gives that step nothing to fail on.
  ASSERT_TRUE(MakeDirectory(kMountPath, 0700));
  ASSERT_TRUE(MakeDirectory("/tmp/volume1/@tmp", 01777));
  // Binding the folder onto itself makes it a mount of its own, so the remount below turns only
  // this folder read-only and not the rest of /tmp. It takes two calls because Linux ignores
  // MS_RDONLY in the call that creates a bind mount.
  ASSERT_EQ(::mount(kMountPath, kMountPath, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // Set up before the next assertion, so the bind mount is also released when that one ends the
  // test early.
  const Guard unmount([] { ::umount2(kMountPath, MNT_DETACH); });
  ASSERT_EQ(::mount(nullptr, kMountPath, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  // Clears any earlier error, so the code read below comes from this mount.
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);

  EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(LinesWith("Failed to chmod /tmp/volume1 (").size(), 1u);
  EXPECT_EQ(ModeOf(kMountPath), 0700u);
  EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md2", kMountPath, "ext4", kExt4Options}}));
  EXPECT_EQ(Calls("quotacheck").size(), 1u);
  // Clean-up and support question, with no bitmap: the mount ran through to its last step.
  EXPECT_EQ(World().pin.size(), 2u);
}

TEST_F(ScriptedMountTest, MountRunsTheAfterHookAndDeletesTheLock) {
  // The recorded value becomes the last argument of the hook: 0 here gives "args /tmp/volume1 0".
  World().mountedReadWrite[kMountPath] = 0;
  ASSERT_EQ(VolumeMount("/dev/md2", kMountPath), 0);
  EXPECT_EQ(World().hook,
            (std::vector<std::string>{"init mount", "prepare /tmp/volume1", "args /tmp/volume1 0", "post 0", "exit"}));
  EXPECT_EQ(World().lockDeletions, std::vector<std::string>{kMountPath});
}

// The flag to keep the lock holds only while the call succeeds: the row with /dev/md_bad sets it
// and the lock is deleted all the same. Skipping both mount and hooks leaves the lock clean-up as
// the only work.
TEST_F(ScriptedMountTest, LockAndHookFollowTheOptionRecord) {
  struct Case {
    const char* name;
    const char* device;
    // Fields not named in a row are zero, so options is null and the built option string is used.
    VolumeMountOpts opts;
    int result;
    bool mounts;
    bool hookRuns;
    bool lockDeleted;
  } const cases[] = {
      {"kept lock", "/dev/md2", {.flags = VOLUME_MOUNT_KEEP_LOCK}, 0, true, true, false},
      {"failed mount with kept lock", "/dev/md_bad", {.flags = VOLUME_MOUNT_KEEP_LOCK}, -1, true, false, true},
      {"no hooks", "/dev/md2", {.skip_hooks = 1}, 0, true, false, true},
      {"lock clean-up only", "/dev/md2", {.skip_hooks = 1, .skip_mount = 1}, 0, false, false, true},
      {"hook only, lock kept", "/dev/md2", {.flags = VOLUME_MOUNT_KEEP_LOCK, .skip_mount = 1}, 0, false, true, false},
  };
  World().mountedReadWrite[kMountPath] = 1;
  for (const Case& c : cases) {
    fs::remove("/tmp/mount.args");
    World().hook.clear();
    World().lockDeletions.clear();
    EXPECT_EQ(VolumeMountEx(c.device, kMountPath, &c.opts), c.result) << c.name;
    EXPECT_EQ(Calls("mount").size(), c.mounts ? 1u : 0u) << c.name;
    EXPECT_EQ(std::count(World().hook.begin(), World().hook.end(), "post 0"), c.hookRuns ? 1 : 0) << c.name;
    EXPECT_EQ(World().lockDeletions.size(), c.lockDeleted ? 1u : 0u) << c.name;
    // Removes the "@tmp" folder and the mount point, so every row starts without them.
    fs::remove_all(kMountPath);
  }
  World().lockDeletions.clear();
  // A missing option record is an error, unlike in VolumeMountNoPlugin, which takes null for the
  // defaults. The lock is deleted even then.
  EXPECT_EQ(VolumeMountEx("/dev/md2", kMountPath, nullptr), -1);
  EXPECT_EQ(World().lockDeletions, std::vector<std::string>{kMountPath});
}

// A failing step of the hook ends it: the steps after it are skipped and the handle is still closed.
TEST_F(ScriptedMountTest, HookFailuresLeaveTheMountStanding) {
  const struct {
    const char* failing;
    // The failing step is itself recorded, so it is the last one before "exit". For "init" that
    // means the handle is closed although nothing was prepared.
    std::vector<std::string> steps;
  } cases[] = {
      {"init", {"init mount", "exit"}},
      {"prepare", {"init mount", "prepare /tmp/volume1", "exit"}},
      {"args", {"init mount", "prepare /tmp/volume1", "args /tmp/volume1 1", "exit"}},
      {"post", {"init mount", "prepare /tmp/volume1", "args /tmp/volume1 1", "post 0", "exit"}},
  };
  World().mountedReadWrite[kMountPath] = 1;
  for (const auto& c : cases) {
    World().hook.clear();
    World().failingHook = c.failing;
    // The result stays 0 whichever step fails: the volume is already mounted when the hook runs.
    EXPECT_EQ(VolumeMount("/dev/md2", kMountPath), 0) << c.failing;
    EXPECT_EQ(World().hook, c.steps) << c.failing;
    fs::remove_all(kMountPath);
  }
  World().failingHook.clear();
  World().hook.clear();
  // With no entry for the mount point its read-write state cannot be found out. The hook then ends
  // between "prepare" and "args", as the step list below shows.
  World().mountedReadWrite.clear();
  ClearSyslog();
  EXPECT_EQ(VolumeMount("/dev/md2", kMountPath), 0);
  EXPECT_EQ(LinesWith("Failed to get FS_INFO: [/tmp/volume1]").size(), 1u);
  EXPECT_EQ(World().hook, (std::vector<std::string>{"init mount", "prepare /tmp/volume1", "exit"}));
}

TEST_F(MountTest, TmpFolderOnlyEverAFolderOfTheMount) {
  // The targets of the planted links. Their modes differ from 01777, so a change of mode that
  // followed a link would be seen in the checks after the loop.
  ASSERT_TRUE(MakeDirectory("/tmp/victim", 0750));
  ASSERT_TRUE(ReplaceFile("/tmp/victim-file", "", 0600));
  struct Case {
    const char* name;
    // Puts something at the name "@tmp" before the call. Only a real folder is accepted, and its
    // mode is then corrected, here from 0700 to 01777; links are refused even when they lead to a
    // folder.
    void (*plant)();
    int result;
  } const cases[] = {
      {"nothing there", [] {}, 0},
      {"a folder of another mode", [] { ASSERT_TRUE(MakeDirectory("/tmp/volume1/@tmp", 0700)); }, 0},
      {"a link to a folder", [] { fs::create_directory_symlink("/tmp/victim", "/tmp/volume1/@tmp"); }, -1},
      {"a link to a file", [] { fs::create_symlink("/tmp/victim-file", "/tmp/volume1/@tmp"); }, -1},
      {"a file", [] { ASSERT_TRUE(ReplaceFile("/tmp/volume1/@tmp", "")); }, -1},
  };
  for (const Case& c : cases) {
    fs::create_directories(kMountPath);
    c.plant();
    EXPECT_EQ(VolumeCreateTmpDir(kMountPath), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(ModeOf("/tmp/volume1/@tmp"), 01777u) << c.name;
    }
    fs::remove_all(kMountPath);
  }
  EXPECT_EQ(ModeOf("/tmp/victim"), 0750u);
  EXPECT_EQ(ModeOf("/tmp/victim-file"), 0600u);
  EXPECT_EQ(VolumeCreateTmpDir(nullptr), -1);
  // The folder of the volume must already exist; it is not created on the way to "@tmp".
  EXPECT_EQ(VolumeCreateTmpDir("/tmp/no-such-volume"), -1);
}

TEST_F(MountTest, FstabLineNeedsOptionsAndAType) {
  // Null options are refused, but an empty string is valid and is stored as an empty field, as the
  // last call shows.
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, nullptr, ORVA_FS_EXT4), -1);
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, "defaults", ORVA_FS_UNKNOWN), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Neither refused call left a partial line behind.
  EXPECT_TRUE(World().fstab.empty());
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, "", ORVA_FS_VFAT), 0);
  EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md2", kMountPath, "vfat", ""}}));
}

}  // namespace
}  // namespace orva::test
