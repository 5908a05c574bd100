// The mount sequence with the mount and quota tools scripted: what a mounted volume gets, where each failure stops,
// the hook and the lock clean-up around it, and the "@tmp" folder against what a disk may carry at that name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/mount_world.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMountPath = "/tmp/volume1";
constexpr const char* kExt4Options = "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime";

TEST_F(ScriptedMountTest, MountedVolumeGetsItsPointFstabQuotaAndTmp) {
  ASSERT_FALSE(fs::exists(kMountPath));
  World().fstab = {{"/dev/old", kMountPath, "ext3", "defaults"}, {"/dev/md5", "/tmp/volume2", "ext4", "x"}};
  ASSERT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);

  EXPECT_EQ(World().readAheads, (std::vector<std::pair<std::string, int>>{{"/dev/md2", 8192}}));
  // The appliance's command, byte for byte, whatever the platform makes of it for the stock tool.
  EXPECT_EQ(LinesWith(Format("command=\"/bin/mount -t ext4 -o %s /dev/md2 %s\"", kExt4Options, kMountPath)).size(), 1u);
  EXPECT_EQ(ModeOf(kMountPath), 0755u);
  EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md5", "/tmp/volume2", "ext4", "x"},
                                                   {"/dev/md2", kMountPath, "ext4", kExt4Options}}));
  EXPECT_EQ(Calls("quotacheck"), std::vector<std::string>{"-c -g -u -F vfsv0 /tmp/volume1"});
  EXPECT_TRUE(fs::is_directory("/tmp/volume1/@tmp"));
  EXPECT_EQ(ModeOf("/tmp/volume1/@tmp"), 01777u);
}

TEST_F(ScriptedMountTest, QuotaCheckRunsUnlessBothFilesExist) {
  struct {
    std::vector<const char*> present;
    bool runs;
  } const cases[] = {
      {{}, true}, {{"aquota.user"}, true}, {{"aquota.group"}, true}, {{"aquota.user", "aquota.group"}, false}};
  for (const auto& c : cases) {
    fs::remove("/tmp/quotacheck.args");
    fs::create_directories(kMountPath);
    for (const char* file : c.present) ASSERT_TRUE(ReplaceFile(std::string(kMountPath) + "/" + file, ""));
    EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);
    EXPECT_EQ(Calls("quotacheck").size(), c.runs ? 1u : 0u) << c.present.size();
    fs::remove_all(kMountPath);
  }
}

TEST_F(ScriptedMountTest, BtrfsTurnsOnQuotaGroupsAndAnExitCodeIsNoFailure) {
  QuotaExits(1);  // as on a read-only volume
  ASSERT_EQ(VolumeMountNoPlugin("/dev/md3", kMountPath, nullptr), 0);
  EXPECT_EQ(Calls("btrfs"), (std::vector<std::string>{"quota enable /tmp/volume1", "usrquota enable /tmp/volume1"}));
  EXPECT_EQ(LinesWith("command=\"/bin/mount -t btrfs -o auto_reclaim_space,ssd,relatime /dev/md3").size(), 1u);

  fs::remove_all(kMountPath);
  QuotaExits(3);
  EXPECT_EQ(VolumeMountNoPlugin("/dev/md2", kMountPath, nullptr), 0);
}

TEST_F(ScriptedMountTest, CallersOptionsReplaceTheBuiltOnes) {
  const std::string longest(VOLUME_MOUNT_OPTS_SIZE - 1, 'o');
  const struct {
    std::string options;
    int result;
  } cases[] = {{"noatime,ro", 0}, {"", 0}, {longest, 0}, {longest + "o", -1}};
  for (const auto& c : cases) {
    fs::remove("/tmp/mount.args");
    World().fstab.clear();
    VolumeMountOpts opts{};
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
// mounted with its fstab line.
TEST_F(ScriptedMountTest, FailuresStopWhereTheyHappen) {
  struct Case {
    const char* name;
    const char* device;
    const char* mountPath;
    bool quotaToolRuns;
    const char* logged;
    bool mountRan;
    bool fstabWritten;
  } const cases[] = {
      {"unknown type", "/dev/md9", kMountPath, true, "Cannot detect fs type", false, false},
      {"mount fails", "/dev/md_bad", kMountPath, true, "Fail to do [/bin/mount -t ext4 -o", true, false},
      {"mount point below a file", "/dev/md2", "/tmp/file/volume1", true, "/tmp/file/volume1 not found", false, false},
      {"quotacheck cannot run", "/dev/md2", kMountPath, false, "Failed to quotacheck /tmp/volume1", true, true},
  };
  ASSERT_TRUE(ReplaceFile("/tmp/file", ""));
  for (const Case& c : cases) {
    ClearSyslog();
    fs::remove("/tmp/mount.args");
    World().fstab.clear();
    if (!c.quotaToolRuns) ::chmod("/sbin/quotacheck", 0644);
    EXPECT_EQ(VolumeMountNoPlugin(c.device, c.mountPath, nullptr), -1) << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    EXPECT_EQ(Calls("mount").size(), c.mountRan ? 1u : 0u) << c.name;
    EXPECT_EQ(World().fstab.size(), c.fstabWritten ? 1u : 0u) << c.name;
    ::chmod("/sbin/quotacheck", 0755);
    fs::remove_all(kMountPath);
  }
  fs::remove("/tmp/file");
  EXPECT_EQ(VolumeMountNoPlugin(nullptr, kMountPath, nullptr), -1);
}

TEST_F(ScriptedMountTest, MountRunsTheAfterHookAndDeletesTheLock) {
  World().mountedReadWrite[kMountPath] = 0;
  ASSERT_EQ(VolumeMount("/dev/md2", kMountPath), 0);
  EXPECT_EQ(World().hook,
            (std::vector<std::string>{"init mount", "prepare /tmp/volume1", "args /tmp/volume1 0", "post 0", "exit"}));
  EXPECT_EQ(World().lockDeletions, std::vector<std::string>{kMountPath});
}

TEST_F(ScriptedMountTest, LockAndHookFollowTheOptionRecord) {
  struct Case {
    const char* name;
    const char* device;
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
    fs::remove_all(kMountPath);
  }
  World().lockDeletions.clear();
  EXPECT_EQ(VolumeMountEx("/dev/md2", kMountPath, nullptr), -1);
  EXPECT_EQ(World().lockDeletions, std::vector<std::string>{kMountPath});
}

TEST_F(ScriptedMountTest, HookFailuresLeaveTheMountStanding) {
  World().mountedReadWrite[kMountPath] = 1;
  for (const char* failing : {"init", "prepare", "args", "post"}) {
    World().hook.clear();
    World().failingHook = failing;
    EXPECT_EQ(VolumeMount("/dev/md2", kMountPath), 0) << failing;
    EXPECT_EQ(World().hook.back(), "exit");
    fs::remove_all(kMountPath);
  }
  World().failingHook.clear();
  World().hook.clear();
  World().mountedReadWrite.clear();
  ClearSyslog();
  EXPECT_EQ(VolumeMount("/dev/md2", kMountPath), 0);
  EXPECT_EQ(LinesWith("Failed to get FS_INFO: [/tmp/volume1]").size(), 1u);
  EXPECT_EQ(std::count(World().hook.begin(), World().hook.end(), "post 0"), 0);
}

TEST_F(MountTest, TmpFolderOnlyEverAFolderOfTheMount) {
  ASSERT_TRUE(MakeDirectory("/tmp/victim", 0750));
  ASSERT_TRUE(ReplaceFile("/tmp/victim-file", "", 0600));
  struct Case {
    const char* name;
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
  EXPECT_EQ(VolumeCreateTmpDir("/tmp/no-such-volume"), -1);
}

TEST_F(MountTest, FstabLineNeedsOptionsAndAType) {
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, nullptr, ORVA_FS_EXT4), -1);
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, "defaults", ORVA_FS_UNKNOWN), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(World().fstab.empty());
  EXPECT_EQ(AddFstab("/dev/md2", kMountPath, "", ORVA_FS_VFAT), 0);
  EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/md2", kMountPath, "vfat", ""}}));
}

}  // namespace
}  // namespace orva::test
