// Mounting all volumes in forked workers: a volume that its layers refuse, or whose mount fails, fails the whole call
// while the others are mounted, and only a complete mount runs the after hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/text.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/mount_world.h"

namespace orva::test {
namespace {

// Value-initialises the record, so its fields other than the device and the mount point are zero.
VolumePluginArg VolumeArg(const char* device, const char* mountPath) {
  VolumePluginArg arg{};
  CopyText(arg.device, device);
  CopyText(arg.mountpoint, mountPath);
  return arg;
}

// Three volumes, of which /dev/md_bad has a mount command that runs and fails, so a test that
// needs a complete mount has to drop it first.
class MountAll : public ScriptedMountTest {
 protected:
  void SetUp() override {
    ScriptedMountTest::SetUp();
    // The two lists must agree: a volume whose space is absent from World().spaces is not mounted.
    World().allVolumes = {VolumeArg("/dev/md2", "/tmp/volume1"), VolumeArg("/dev/md3", "/tmp/volume2"),
                          VolumeArg("/dev/md_bad", "/tmp/volume3")};
    World().spaces = {VolumeSpace("/dev/md2", "/tmp/volume1"), VolumeSpace("/dev/md3", "/tmp/volume2"),
                      VolumeSpace("/dev/md_bad", "/tmp/volume3")};
  }
  // The volumes whose mount command ran, in any order.
  static std::vector<std::string> Mounted() {
    std::vector<std::string> mounted;
    // The mount point is the last word of a recorded command line, so "... /dev/md2 /tmp/volume1"
    // yields "/tmp/volume1". A path with a space in it would be cut.
    for (const std::string& call : Calls("mount")) mounted.push_back(call.substr(call.rfind(' ') + 1));
    // The workers are separate processes and may run in any order; sorting makes the comparison
    // stable.
    std::sort(mounted.begin(), mounted.end());
    return mounted;
  }
  static bool AfterHookRan() { return std::count(World().hook.begin(), World().hook.end(), "post 0") == 1; }
};

TEST_F(MountAll, EveryVolumeMountsAndTheHookFollows) {
  // Drops /dev/md_bad, the last entry, and leaves the two volumes that can mount.
  World().allVolumes.pop_back();
  ASSERT_EQ(ORVAVolumeMountAll(), 0);
  EXPECT_EQ(Mounted(), (std::vector<std::string>{"/tmp/volume1", "/tmp/volume2"}));
  EXPECT_EQ(World().hook, (std::vector<std::string>{"init mount_all", "prepare all", "args /tmp/volume1 /tmp/volume2",
                                                    "post 0", "exit"}));
  EXPECT_TRUE(World().lockDeletions.empty());
}

// A cache that failed to load leaves the raw device below it, without the dirty blocks: it must not be mounted.
TEST_F(MountAll, RefusedOrFailedVolumesFailTheCallAndTheOthersMount) {
  struct Case {
    const char* name;
    std::vector<std::string> notMountable;
    bool spaceMissing;
    // Counts commands that ran, not mounts that succeeded: /tmp/volume3 is listed in three rows
    // although its mount fails in each of them.
    std::vector<std::string> mounted;
  } const cases[] = {
      {"the mount of one fails", {}, false, {"/tmp/volume1", "/tmp/volume2", "/tmp/volume3"}},
      {"the layers refuse one", {"/tmp/volume2"}, false, {"/tmp/volume1", "/tmp/volume3"}},
      {"the layers refuse all", {"/tmp/volume1", "/tmp/volume2", "/tmp/volume3"}, false, {}},
      {"a volume without its space", {}, true, {"/tmp/volume1", "/tmp/volume3"}},
  };
  for (const Case& c : cases) {
    // Restores the three volumes and their spaces, since a row may have erased one of them.
    SetUp();
    World().notMountable = {c.notMountable.begin(), c.notMountable.end()};
    // Index 1 is the space of /tmp/volume2, which is therefore the volume missing from that row's
    // result.
    if (c.spaceMissing) World().spaces.erase(World().spaces.begin() + 1);
    EXPECT_EQ(ORVAVolumeMountAll(), -1) << c.name;
    EXPECT_EQ(Mounted(), c.mounted) << c.name;
    EXPECT_FALSE(AfterHookRan()) << c.name;
    // One summary line for the call, even when all three volumes are refused.
    EXPECT_EQ(LinesWith("Fail to mount all volumes").size(), 1u) << c.name;
    TearDown();
  }
}

TEST_F(MountAll, NothingMountsWithoutTheHookOrTheSpaces) {
  for (const char* failing : {"init", "prepare", "args", "spaces"}) {
    SetUp();
    World().failingHook = failing;
    // The last name is no step of the hook; it makes the listing of the spaces fail instead.
    World().spacesFail = std::string(failing) == "spaces";
    EXPECT_EQ(ORVAVolumeMountAll(), -1) << failing;
    EXPECT_TRUE(Mounted().empty()) << failing;
    EXPECT_FALSE(AfterHookRan()) << failing;
  }
}

TEST_F(MountAll, WorkerRefusesARecordItDoesNotHave) {
  VolumePluginArg arg = VolumeArg("/dev/md2", "/tmp/volume1");
  // Index 0 holds a record and index 1 the null that ends the array, so worker 1 has nothing to
  // mount.
  VolumePluginArg* records[] = {&arg, nullptr};
  EXPECT_EQ(VolumeMountAllOne(1, records), -1);
  EXPECT_EQ(VolumeMountAllOne(0, nullptr), -1);
  EXPECT_EQ(VolumeMountAllOne(0, records), 0);
  // A single entry shows that the two refused calls ran no mount command.
  EXPECT_EQ(Mounted(), std::vector<std::string>{"/tmp/volume1"});
}

}  // namespace
}  // namespace orva::test
