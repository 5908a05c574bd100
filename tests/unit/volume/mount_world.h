// What the neighbours of the volume mount answer in its tests: the file systems on devices, arrays, settings, spaces,
// fstab, hooks, the volume-available lock and the SSD cache's pin service, all held in memory by the stand-ins of
// mount_world.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/storage/space.h>
#include <orva/storage/volume_conf.h>
#include <orva/storage/volume_hooks.h>

#include "support/scripted_tool.h"

namespace orva::test {

struct FstabLine {
  std::string device, mountPath, fsName, options;
  bool operator==(const FstabLine&) const = default;
};

struct MountWorld {
  std::map<std::string, int> fsTypes;          // devices without an entry hold no known file system
  std::map<std::string, uint32_t> raidLevels;  // devices without an entry are no md array
  bool newKernel = true;
  std::map<std::string, std::optional<VolumeConf>> settings;  // nothing: unreadable; no entry: the defaults
  std::vector<SpaceInfo> spaces;
  bool spacesFail = false;
  std::set<std::string> notMountable;  // reference paths whose layers refuse the mount
  std::map<std::string, std::string> volumeDevices;

  std::vector<std::pair<std::string, int>> readAheads;
  std::vector<FstabLine> fstab;
  bool fstabAddFails = false;
  std::vector<std::string> lockDeletions;

  // Hooks: every call as a word ("init", "args 1", "pre 0", "post 32"); a step named in failingHook fails.
  std::vector<std::string> hook;
  std::string failingHook;
  std::vector<VolumePluginArg> allVolumes;
  std::map<std::string, int> mountedReadWrite;  // mount paths with something mounted, and its read-write flag

  // The SSD cache's pin service: every call as a word ("clean-up /tmp/volume1"), and what each answers.
  std::vector<std::string> pin;
  int pinCleanUpAnswer = 0;
  int pinSupport = 0;
  int pinBitmapAnswer = 0;
};

// The world of the running test, made afresh by MountTest.
MountWorld& World();

// A volume space of the stand-in enumeration.
SpaceInfo VolumeSpace(const char* path, const char* reference, const char* topDevice = "", const char* uuid = "");
// The settings a volume.conf section gives.
VolumeConf Settings(const char* atime, int readOnly = 0);

// Every test starts from an empty world, an empty system log and the model's defaults files.
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// With the mount, quota and btrfs tools scripted: each writes its arguments as a line to /tmp/<tool>.args. Mount fails
// (32) for a device whose name holds "bad"; quotacheck and btrfs exit with the code in /tmp/quota.exit (0 without
// it), and btrfs is killed when its first argument is the word in /tmp/btrfs.killed. /dev/md2 holds ext4, /dev/md3
// btrfs, /dev/md_bad ext4.
class ScriptedMountTest : public MountTest {
 protected:
  void SetUp() override;
  void QuotaExits(int code);

  ScriptedTool mount_;
  ScriptedTool quotacheck_;
  ScriptedTool btrfs_;
  ScriptedMountTest();
};

// The argument lines a scripted tool was called with, one per call.
std::vector<std::string> Calls(const std::string& tool);
// The permission bits of a path itself (0 when it is missing).
unsigned ModeOf(const std::string& path);

}  // namespace orva::test
