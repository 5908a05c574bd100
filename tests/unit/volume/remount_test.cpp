// Remounting read-write or read-only between the remount hook's actions, and applying the access-time policy: the
// fstab line keeps the stored policy while the running mount gets the remount option.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/volume.h>

#include "base/text.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/mount_world.h"

namespace orva::test {
namespace {

// The recorded events show the order: the hook is initialised, its arguments prepared and set, and
// only then does mount run, between "pre" and "post". The mode reaches the hook as a number, 2 for
// read-only here and 1 for read-write below.
TEST_F(ScriptedMountTest, RemountBetweenTheHookActions) {
  EXPECT_EQ(ORVAVolRemount("/tmp/volume1", VOLUME_REMOUNT_RO), 0);
  EXPECT_EQ(World().hook, (std::vector<std::string>{"init remount", "prepare /tmp/volume1", "args /tmp/volume1 2",
                                                    "pre 0", "post 0", "exit"}));
  EXPECT_EQ(LinesWith("command=\"/bin/mount -o remount,ro /tmp/volume1\"").size(), 1u);

  // The after action carries the mount's exit code; a failing before action does not stop the remount.
  World().hook.clear();
  World().failingHook = "pre ";
  EXPECT_EQ(ORVAVolRemount("/tmp/volume_bad", VOLUME_REMOUNT_RW), -1);
  // ORVAVolRemount answers a plain -1 for the failed mount; mount's own exit code, 32, is seen by
  // the after action alone.
  EXPECT_EQ(World().hook, (std::vector<std::string>{"init remount", "prepare /tmp/volume_bad", "args /tmp/volume_bad 1",
                                                    "pre 0", "post 32", "exit"}));
  // Only the hook record was cleared above, so both remounts of this test are still listed.
  EXPECT_EQ(Calls("mount"), (std::vector<std::string>{"-o remount,ro /tmp/volume1", "-o remount,rw /tmp/volume_bad"}));
}

TEST_F(ScriptedMountTest, NothingIsRemountedWithoutTheHookOrAMode) {
  // These three steps come before the before action, and unlike it they stop the remount when they
  // fail.
  for (const char* failing : {"init", "prepare", "args"}) {
    World().failingHook = failing;
    EXPECT_EQ(ORVAVolRemount("/tmp/volume1", VOLUME_REMOUNT_RW), -1) << failing;
  }
  // Cleared so that the refusals below come from the arguments and not from the hook.
  World().failingHook.clear();
  // Neither of the modes the hook was told above, 1 and 2, so it is refused.
  EXPECT_EQ(ORVAVolRemount("/tmp/volume1", 3), -1);
  EXPECT_EQ(ORVAVolRemount(nullptr, VOLUME_REMOUNT_RW), -1);
  EXPECT_EQ(ORVARemount("/tmp/volume1", 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Has to stand before the next call, which does run mount.
  EXPECT_TRUE(Calls("mount").empty());
  // ORVARemount hands mount's exit code through, where ORVAVolRemount turns it into -1.
  EXPECT_EQ(ORVARemount("/tmp/volume_bad", VOLUME_REMOUNT_RO), 32);
}

TEST_F(ScriptedMountTest, AccessTimePolicyGoesToFstabAndTheRunningMount) {
  struct Case {
    const char* name;
    // An empty outer value leaves the device without an entry; an empty inner one stores an entry
    // that holds no settings.
    std::optional<std::optional<VolumeConf>> settings;
    int enable;
    const char* fstabOptions;
    const char* remount;
  } const cases[] = {
      {"off", Settings("monthly"), 0, "usrquota,grpquota,relatime,relatime_period=30", "remount,noatime"},
      {"monthly", Settings("monthly"), 1, "usrquota,grpquota,relatime,relatime_period=30",
       "remount,relatime,relatime_period=30"},
      {"no settings section", {}, 1, "usrquota,grpquota,relatime", "remount,relatime,relatime_period=1"},
      {"unreadable settings", std::optional<VolumeConf>{}, 1, "usrquota,grpquota",
       "remount,relatime,relatime_period=1"},
  };
  World().volumeDevices["/volume1"] = "/dev/vg1/volume_1";
  World().fsTypes["/dev/vg1/volume_1"] = ORVA_FS_EXT3;
  for (const Case& c : cases) {
    ClearSyslog();
    // An entry left by the row before would give the row without a section that row's policy.
    World().settings.clear();
    if (c.settings) World().settings["/dev/vg1/volume_1"] = *c.settings;
    EXPECT_EQ(ORVAVolumeAtimeOptApply("/volume1", c.enable), 0) << c.name;
    // The table is not cleared between rows, so one line at the end of each also shows that
    // applying replaces the volume's line instead of adding another.
    EXPECT_EQ(World().fstab, (std::vector<FstabLine>{{"/dev/vg1/volume_1", "/volume1", "ext3", c.fstabOptions}}))
        << c.name;
    EXPECT_EQ(LinesWith(Format("command=\"/bin/mount -o %s /volume1\"", c.remount)).size(), 1u) << c.name;
  }
}

TEST_F(ScriptedMountTest, AccessTimePolicyFailures) {
  // /dev/md9 gets no file system type here, while /volume_bad must get as far as the mount
  // command.
  World().volumeDevices = {{"/volume1", "/dev/md9"}, {"/volume_bad", "/dev/md2"}};
  EXPECT_EQ(ORVAVolumeAtimeOptApply(nullptr, 1), -1);
  EXPECT_EQ(LinesWith("Invaild Argument (((void *)0) != szVolPath)=[0]").size(), 1u);
  EXPECT_EQ(ORVAVolumeAtimeOptApply("/volume2", 1), -1);  // no such volume
  EXPECT_EQ(ORVAVolumeAtimeOptApply("/volume1", 1), -1);  // no file system the type is known of
  EXPECT_EQ(LinesWith("Cannot detect fs type").size(), 1u);
  // Checked before /volume_bad, whose call does run mount.
  EXPECT_TRUE(World().fstab.empty());
  EXPECT_TRUE(Calls("mount").empty());
  EXPECT_EQ(ORVAVolumeAtimeOptApply("/volume_bad", 0), -1);
  EXPECT_EQ(LinesWith("Failed to exec [/bin/mount -o remount,noatime /volume_bad]").size(), 1u);
}

}  // namespace
}  // namespace orva::test
