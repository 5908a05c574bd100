// Making a volume on a regular file as its device: the volume id in the real registry, the wipe and the scripted mkfs,
// the hook record and actions, the mount, the space map and the scrubbing section, and what each failure gives back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/fs.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the neighbours were asked, and how they answer.
struct World {
  bool hookInitFails = false;
  bool setArgsFails = false;
  int location = VOLUME_LOCATION_INTERNAL;
  bool dumpFails = false;
  bool mountFails = false;
  int refusedAction = 0;  // an action that fails, or none
  bool assignFails = false;
  bool btrfsUuidFails = false;
  bool sectionFails = false;
  std::vector<VolumePluginArg> hookArgs;
  std::vector<std::pair<int, int>> actions;  // action, RESULT
  int dumps = 0;
  std::vector<std::pair<std::string, std::string>> mounts;
  std::vector<int> assignedKeys;
  std::vector<std::pair<std::string, Pairs>> sections;
};
World gWorld;

constexpr const char* kFsOwner = "fs-uuid-1";
constexpr const char* kBtrfsUuid = "0b5c6c1e-7f0a-4b5e-9d38-3f2f4c1a9e77";

}  // namespace

int OLIBVolumeCreatePluginInit(OLIBPluginHandle* pHandle) {
  return gWorld.hookInitFails ? -1 : OLIBPluginSDKInit("volume", "create", pHandle);
}
int OLIBVolumePluginSetArgs(OLIBPluginHandle, const VolumePluginArg* pArg) {
  gWorld.hookArgs.push_back(*pArg);
  return gWorld.setArgsFails ? -1 : 0;
}
int OLIBVolumePluginAction(int action, OLIBPluginHandle, int result) {
  gWorld.actions.emplace_back(action, result);
  return action == gWorld.refusedAction ? -1 : 0;
}
int OLIBVolumeDevLocationToStr(int location, char* szBuffer, size_t size) {
  return location == VOLUME_LOCATION_INTERNAL ? orva::CopyOut(szBuffer, size, "INTERNAL") : -1;
}
int VolumePathParse(const char* path, VolumePathInfo* info) {
  *info = {VOLUME_PATH_INTERNAL, gWorld.location, {}};
  return orva::CopyText(info->szVolumePath, path) ? VOLUME_PATH_INTERNAL : -1;
}
// The file system's UUID stands for the one the real assignment would read from the device.
int ORVAStgCoreResourceAssignVolume(const char* szVolPath, const char*, int key) {
  gWorld.assignedKeys.push_back(key);
  if (gWorld.assignFails) return -1;
  return ORVAStgCoreResourceAssign(STG_RES_TYPE_VOLUME, szVolPath, kFsOwner, key);
}
int ORVASpaceMapFileDump(void) {
  ++gWorld.dumps;
  return gWorld.dumpFails ? -1 : 0;
}
int VolumeMount(const char* szDevice, const char* szMountPath) {
  gWorld.mounts.emplace_back(szDevice, szMountPath);
  return gWorld.mountFails ? -1 : 0;
}
int ORVAFSGetBTRFSUuid(const char*, char* buffer, size_t size) {
  return gWorld.btrfsUuidFails ? -1 : orva::CopyOut(buffer, size, kBtrfsUuid);
}
int ORVASpaceDataScrubbingSetSection(const char* szSection, const OLIBCSzHash* pHash) {
  Pairs pairs;
  orva::Owned<OLIBCSzList> keys(OLIBCSzListAlloc(OLIBCSzHashCount(pHash) + 1));
  OLIBCSzList* raw = keys.get();
  EXPECT_GE(OLIBCSzHashEnumKey(pHash, &raw), 0);
  for (const std::string& key : orva::ItemsOf(keys.get()))
    pairs.emplace_back(key, OLIBCSzHashGetValue(pHash, key.c_str()));
  gWorld.sections.emplace_back(szSection, pairs);
  return gWorld.sectionFails ? -1 : 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDevice = "/tmp/vol-device";
constexpr std::size_t kDeviceSize = 128 * 1024;
constexpr std::size_t kWipeStart = 64 * 1024;
constexpr std::size_t kWipeEnd = 96 * 1024;
constexpr char kOldData = '\xAB';
constexpr const char* kMkfsRun = "/tmp/mkfs.run";

// The device's content as it was before, with the span that the wipe zeroes.
std::string Wiped() {
  std::string content(kDeviceSize, kOldData);
  content.replace(kWipeStart, kWipeEnd - kWipeStart, kWipeEnd - kWipeStart, '\0');
  return content;
}

// A mkfs that notes its device, its parent and how many descriptors of the device its parent still holds.
std::string MkfsRecorder(const char* then) {
  return Format(R"(n=$(ls -l /proc/$PPID/fd 2>/dev/null | grep -c '%s$')
echo "$1 $PPID $n" >%s
%s)",
                kDevice, kMkfsRun, then);
}

SpaceInfo VolumeSpace(const char* volumePath, uint32_t deviceType) {
  SpaceInfo space{};
  CopyText(space.szPath, "/dev/md2");
  CopyText(space.szTopDev, kDevice);
  CopyText(space.szReference, volumePath);
  space.deviceType = deviceType;
  space.type = SPACE_TYPE_VOLUME;
  return space;
}

// Whether the registry would hand the id to a new reservation; the probe's reservation is let go again.
bool IdIsFree(const char* volumePath) {
  int key = 0;
  if (ORVAStgCoreResourcePreserve(STG_RES_TYPE_VOLUME, volumePath, &key) < 0) return false;
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, volumePath, nullptr), 0);
  return true;
}

const std::vector<std::pair<int, int>> kSucceeded = {{OLIBPLUGIN_ACTION_PRE, 0}, {OLIBPLUGIN_ACTION_POST, 0}};
const std::vector<std::pair<int, int>> kFailed = {{OLIBPLUGIN_ACTION_PRE, 0}, {OLIBPLUGIN_ACTION_POST, -1}};

class VolumeCreate : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = {};
    ClearSyslog();
    ASSERT_TRUE(ReplaceFile(kDevice, std::string(kDeviceSize, kOldData)));
    fs::remove(kMkfsRun);
    fs::remove("/etc.defaults/orvainfo.conf");
  }
  void TearDown() override {
    for (const char* path : {"/volume1", "/volume2"}) ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, path, nullptr);
  }
  // The mkfs's note: its device, and the number of the device's descriptors that the caller held meanwhile.
  static std::string MkfsNote() {
    const auto note = ReadFile(kMkfsRun);
    if (!note) return "not run";
    const auto fields = Fields(*note);
    if (fields.size() != 3 || fields[1] != std::to_string(getpid())) return "not run by this process: " + *note;
    return fields[0] + " " + fields[2];
  }
};

TEST_F(VolumeCreate, AnExt4VolumeOnASingleDisk) {
  const auto mkfs = ScriptTool("/sbin/mkfs.ext4", MkfsRecorder("exit 0"));
  const SpaceInfo space = VolumeSpace("/volume1", SPACE_DEVICE_SINGLE);
  ASSERT_EQ(ORVAVolumeCreate(&space, VOLUME_FS_DEFAULT), 0);

  EXPECT_EQ(MkfsNote(), std::string(kDevice) + " 0") << "made on the device after the wipe let it go";
  EXPECT_EQ(ReadFile(kDevice), Wiped());
  ASSERT_EQ(gWorld.hookArgs.size(), 1u);
  const VolumePluginArg& arg = gWorld.hookArgs[0];
  EXPECT_STREQ(arg.device, kDevice);
  EXPECT_STREQ(arg.mountpoint, "/volume1");
  EXPECT_STREQ(arg.type, "ext4");
  EXPECT_EQ(arg.fs_type, ORVA_FS_EXT4);
  EXPECT_STREQ(arg.location, "INTERNAL");
  EXPECT_STREQ(arg.uuid, "");
  EXPECT_STREQ(arg.access_mode, "");
  EXPECT_EQ(gWorld.actions, kSucceeded);
  EXPECT_EQ(gWorld.dumps, 1);
  EXPECT_EQ(gWorld.mounts, (std::vector<std::pair<std::string, std::string>>{{kDevice, "/volume1"}}));
  EXPECT_TRUE(gWorld.sections.empty());
  ASSERT_EQ(gWorld.assignedKeys.size(), 1u);
  EXPECT_FALSE(IdIsFree("/volume1"));
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, "/volume1", "another-fs"), -1) << "owned by the new fs";
}

TEST_F(VolumeCreate, ABtrfsVolumeOnAnArrayGetsItsScrubbingSection) {
  const auto mkfs = ScriptTool("/sbin/mkfs.btrfs", MkfsRecorder("exit 0"));
  const auto mount = ScriptTool("/bin/mount", "exit 0");
  const auto umount = ScriptTool("/bin/umount", "exit 0");
  const auto btrfs = ScriptTool("/bin/btrfs", R"([ "$2" = show ] && printf '\tSubvolume ID: \t\t256\n'; exit 0)");
  SpaceInfo space = VolumeSpace("/volume2", SPACE_DEVICE_RAID_GROUP);
  CopyText(space.szPath, kDevice);
  space.szTopDev[0] = '\0';
  ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", "defaultfs=\"btrfs\"\n"));
  ASSERT_EQ(ORVAVolumeCreate(&space, VOLUME_FS_DEFAULT), 0);

  EXPECT_EQ(MkfsNote(), std::string(kDevice) + " 0");
  ASSERT_EQ(gWorld.hookArgs.size(), 1u);
  EXPECT_STREQ(gWorld.hookArgs[0].type, "btrfs");
  EXPECT_STREQ(gWorld.hookArgs[0].device, kDevice) << "the space path, without a top layer";
  EXPECT_EQ(gWorld.actions, kSucceeded);
  EXPECT_EQ(gWorld.dumps, 0);
  const Pairs keys = {{"uuid", kBtrfsUuid}, {"scrubbingtimestamp", "0"}, {"scrubbingstatus", "0"}};
  EXPECT_EQ(gWorld.sections, (std::vector<std::pair<std::string, Pairs>>{{"volume2", keys}}));
  EXPECT_FALSE(IdIsFree("/volume2"));
}

TEST_F(VolumeCreate, FailuresOfTheSideStepsAreLoggedAndTheVolumeIsMade) {
  struct Case {
    const char* name;
    void (*arrange)(World&);
    const char* line;
    const char* uuid;  // in the scrubbing section
  };
  const Case cases[] = {
      {"before action", [](World& w) { w.refusedAction = OLIBPLUGIN_ACTION_PRE; },
       "Fail to do volume create plugin pre-action: [/volume2]", kBtrfsUuid},
      {"after action", [](World& w) { w.refusedAction = OLIBPLUGIN_ACTION_POST; },
       "Fail to do volume create plugin post-action: [/volume2]", kBtrfsUuid},
      {"id assignment", [](World& w) { w.assignFails = true; }, "Failed to assign volume id /volume2 ", kBtrfsUuid},
      {"btrfs UUID", [](World& w) { w.btrfsUuidFails = true; }, "Scrubbing:Fail to get uuid of /volume2", ""},
      {"scrubbing section", [](World& w) { w.sectionFails = true; }, "Scrubbing:Fail to add section 'volume2'",
       kBtrfsUuid},
  };
  const auto mkfs = ScriptTool("/sbin/mkfs.btrfs", "exit 0");
  const auto mount = ScriptTool("/bin/mount", "exit 0");
  const auto umount = ScriptTool("/bin/umount", "exit 0");
  const auto btrfs = ScriptTool("/bin/btrfs", R"([ "$2" = show ] && printf '\tSubvolume ID: \t\t256\n'; exit 0)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gWorld = {};
    c.arrange(gWorld);
    ClearSyslog();
    const SpaceInfo space = VolumeSpace("/volume2", SPACE_DEVICE_SINGLE);
    EXPECT_EQ(ORVAVolumeCreate(&space, ORVA_FS_BTRFS), 0);
    EXPECT_EQ(LinesWith(c.line).size(), 1u);
    EXPECT_EQ(gWorld.actions, kSucceeded);
    EXPECT_EQ(gWorld.mounts.size(), 1u);
    const Pairs keys = {{"uuid", c.uuid}, {"scrubbingtimestamp", "0"}, {"scrubbingstatus", "0"}};
    EXPECT_EQ(gWorld.sections, (std::vector<std::pair<std::string, Pairs>>{{"volume2", keys}}));
    EXPECT_FALSE(IdIsFree("/volume2")) << "kept, even when it could not be assigned";
    EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, "/volume2", nullptr), 0);
  }
}

TEST_F(VolumeCreate, AFailureAfterTheBeforeActionReportsItAndGivesTheIdBack) {
  struct Case {
    const char* name;
    const char* mkfsEnd;
    bool dumpFails;
    bool mountFails;
    std::size_t mounts;
  };
  const Case cases[] = {
      {"mkfs", "exit 1", false, false, 0},
      {"space map", "exit 0", true, false, 0},
      {"mount", "exit 0", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gWorld = {};
    gWorld.dumpFails = c.dumpFails;
    gWorld.mountFails = c.mountFails;
    const auto mkfs = ScriptTool("/sbin/mkfs.ext4", MkfsRecorder(c.mkfsEnd));
    const SpaceInfo space = VolumeSpace("/volume1", SPACE_DEVICE_SINGLE);
    EXPECT_EQ(ORVAVolumeCreate(&space, ORVA_FS_EXT4), -1);
    EXPECT_EQ(gWorld.actions, kFailed);
    EXPECT_EQ(gWorld.mounts.size(), c.mounts);
    EXPECT_TRUE(IdIsFree("/volume1"));
  }
}

TEST_F(VolumeCreate, AnIdThatAnotherHoldsStaysItsOwn) {
  const auto mkfs = ScriptTool("/sbin/mkfs.ext4", MkfsRecorder("exit 0"));
  int holderKey = 0;
  ASSERT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_VOLUME, "/volume1", &holderKey), 0);
  const SpaceInfo space = VolumeSpace("/volume1", SPACE_DEVICE_SINGLE);
  EXPECT_EQ(ORVAVolumeCreate(&space, ORVA_FS_EXT4), -1);
  EXPECT_EQ(LinesWith("Failed to preserve volume id /volume1").size(), 1u);
  EXPECT_TRUE(gWorld.actions.empty());
  EXPECT_EQ(MkfsNote(), "not run");
  EXPECT_EQ(ReadFile(kDevice), std::string(kDeviceSize, kOldData));
  EXPECT_EQ(ORVAStgCoreResourceAssign(STG_RES_TYPE_VOLUME, "/volume1", "holder", holderKey), 0)
      << "the holder's reservation is intact";
}

TEST_F(VolumeCreate, AHookThatCannotBeSetUpRunsNoActionAndGivesTheIdBack) {
  struct Case {
    const char* name;
    void (*arrange)(World&);
    int type;
    const char* line;
  };
  const Case cases[] = {
      {"init", [](World& w) { w.hookInitFails = true; }, ORVA_FS_EXT4, "Fail to init volume create plugin: [/volume1]"},
      {"type without a name", [](World&) {}, 9, "Failed to get file system name of type:[9]. [0x0D00 "},
      {"location without a word", [](World& w) { w.location = 64; }, ORVA_FS_EXT4, "Failed to get location string 64"},
      {"arguments refused", [](World& w) { w.setArgsFails = true; }, ORVA_FS_EXT4,
       "Fail to set volume create plugin arguments: [/volume1]"},
  };
  const auto mkfs = ScriptTool("/sbin/mkfs.ext4", MkfsRecorder("exit 0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gWorld = {};
    c.arrange(gWorld);
    ClearSyslog();
    const SpaceInfo space = VolumeSpace("/volume1", SPACE_DEVICE_SINGLE);
    EXPECT_EQ(ORVAVolumeCreate(&space, c.type), -1);
    EXPECT_EQ(LinesWith(c.line).size(), 1u);
    EXPECT_TRUE(gWorld.actions.empty());
    EXPECT_EQ(MkfsNote(), "not run");
    EXPECT_TRUE(IdIsFree("/volume1"));
  }
  EXPECT_EQ(ReadFile(kDevice), std::string(kDeviceSize, kOldData));
}

TEST_F(VolumeCreate, TheFileSystemStepRefusesBeforeWritingAByte) {
  const auto mkfs = ScriptTool("/sbin/mkfs.exfat", MkfsRecorder("exit 0"));
  const SpaceInfo space = VolumeSpace("/volume1", SPACE_DEVICE_SINGLE);
  for (const int type : {-1, 4, int{VOLUME_FS_DEFAULT}, int{ORVA_FS_EXFAT}}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ORVAVolumeCreateFS(&space, type), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(ORVAVolumeCreateFS(nullptr, ORVA_FS_EXT4), -1);
  EXPECT_EQ(ReadFile(kDevice), std::string(kDeviceSize, kOldData));

  SpaceInfo missing = space;
  CopyText(missing.szTopDev, "/tmp/no-such-device");
  EXPECT_EQ(ORVAVolumeCreateFS(&missing, ORVA_FS_EXT4), -1);
  EXPECT_EQ(LinesWith("Fail to open device [/tmp/no-such-device]. err=").size(), 1u);
  EXPECT_FALSE(Exists("/tmp/no-such-device")) << "never created";
  EXPECT_EQ(MkfsNote(), "not run");
}

}  // namespace
}  // namespace orva::test
