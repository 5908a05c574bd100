/*
 * Runs deploy, undeploy and device cleaning of unused spaces against functions defined here in
 * place of the library's. The replacements share gWorld: they look up spaces in it, append one
 * line per action to its run list and fail where a test tells them to. A test fills the listing,
 * makes one library call and compares the run list, which proves both which steps ran and in what
 * order. Cleaning also works on real entries under /dev and a scripted dmsetup. SetUp replaces
 * gWorld, so a listing has to be made after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_unused.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// The space listing, the layers, the space blocks and the HA bridge as these tests set them; each starts with a
// world where everything succeeds.
struct World {
  // One line per action, such as "delete-all /dev/md2", in the order of the calls.
  std::vector<std::string> runs;
  // Holds makers instead of records: each lookup builds a new record, so one that the library
  // changes or frees does not affect the next lookup.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;  // by space path, in listing order
  bool haRunning = false;
  bool haActive = false;
  // Compared with the start of a line, so "reference" fails the reference step for whatever path
  // follows.
  std::string failing;  // the one run that fails
  // Fails the two steps whose failure an undeploy is expected to survive: removing the space
  // blocks and dumping the space map.
  bool loggedStepsFail = false;
};
World gWorld;

// Appends the run; answers -1 with 0x0B00 when it is the one that fails.
int Run(const std::string& line) {
  // Noted before the check, so a failing step counts too: with "create-all" failing, a deploy
  // leaves two runs, the reference and the attempt itself.
  gWorld.runs.push_back(line);
  // An empty string is a prefix of every line; the second test keeps the default from failing
  // everything.
  if (line.rfind(gWorld.failing, 0) == 0 && !gWorld.failing.empty()) {
    OLIBCErrSetEx(OLIBC_ERR_STORAGE, __FILE__, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Run;

int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  const auto space = gWorld.spaces.find(szPath);
  // An unlisted path answers 0 and leaves the caller's pointer as it was. No error code is set
  // here, so the "not found" expected below comes from the library.
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  int count = 0;
  for (const auto& [path, make] : gWorld.spaces) {
    SpaceInfo* space = make();
    // The types are bits and the mask may join several of them; a record is chosen if any bit
    // matches.
    if (space->type & typeMask) {
      ORVASpaceInfoPush(list, space);
      ++count;
    } else {
      // A record that is not handed to the caller's list has no other owner, so it is freed here.
      ORVASpaceInfoFree(space);
    }
  }
  return count;
}
int ORVASpaceReferencePathUpdate(SpaceInfo* pSpace, uint32_t type, const char* szReference) {
  return Run(orva::Format("reference %s %u %s", pSpace->szPath, type, szReference));
}
int ORVAVSpaceCreateAll(SpaceInfo* pSpace, uint32_t fsType, char* szOut, int cbOut) {
  // The name is written before the step can fail, and is skipped for a null or empty buffer as in
  // DeployRefuses.
  if (szOut && cbOut > 0) orva::CopyText(szOut, static_cast<std::size_t>(cbOut), "/dev/mapper/cachedev_9");
  return Run(orva::Format("create-all %s %u", pSpace->szPath, fsType));
}
int ORVAVSpaceDeleteAll(SpaceInfo* pSpace, char*, int) { return Run(orva::Format("delete-all %s", pSpace->szPath)); }
int OLIBSpaceCacheInfoDelete(const SpaceInfo* pSpace) { return Run(orva::Format("cache-info %s", pSpace->szPath)); }
int ORVASpaceBlockRemove(const SpaceInfo* pSpace) {
  Run(orva::Format("block-remove %s", pSpace->szPath));
  // Run's own answer is dropped, so gWorld.failing has no effect on this step or on the dump
  // below.
  return gWorld.loggedStepsFail ? -1 : 0;
}
int ORVASpaceMapFileDump() {
  Run("dump");
  return gWorld.loggedStepsFail ? -1 : 0;
}
int ORVAHAIsRunning() { return gWorld.haRunning ? 1 : 0; }
int ORVAHAIsActive() { return gWorld.haActive ? 1 : 0; }
int ORVAHADrbdAdjustCMinRate() { return Run("ha-rate"); }
int ORVAHASpaceUnusedUndeployDL(const SpaceInfo* pSpace) {
  Run(orva::Format("peer-undeploy %s", pSpace->szPath));
  // Fails every time, so an undeploy that succeeds with HA active shows that the peer's failure
  // does not stop it.
  return -1;
}
void LVMRemoveDev(const char* szVgPath) { Run(orva::Format("remove-dev %s", szVgPath)); }

namespace orva::test {
namespace {

SpaceInfo* MakeRecord(const char* path, uint32_t type, uint32_t deviceType, const char* parent) {
  SpaceInfo* space = ORVASpaceInfoAlloc();
  CopyText(space->szPath, path);
  CopyText(space->szParent, parent);
  space->type = type;
  space->deviceType = deviceType;
  return space;
}

// Adds a space to the listing. Without a parent it becomes its own parent, which is how a
// top-level space looks here; without a group its record has no volume group information.
void List(const char* path, uint32_t type, uint32_t deviceType = SPACE_DEVICE_RAID_GROUP, const char* parent = "",
          const char* group = nullptr) {
  // Copies the arguments into strings, because the maker below runs later, inside the library
  // call, when the pointers might no longer be valid.
  const std::string own = path, up = *parent ? parent : path, vg = group ? group : "";
  gWorld.spaces[own] = [=] {
    SpaceInfo* space = MakeRecord(own.c_str(), type, deviceType, up.c_str());
    if (!vg.empty()) {
      space->pVgInfo = LVMVgInfoAlloc();
      CopyText(space->pVgInfo->szPath, vg);
    }
    return space;
  };
}

class UnusedSpaces : public ::testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    ClearSyslog();
  }
};

TEST_F(UnusedSpaces, DeployGivesTheSpaceItsReferenceAndLayers) {
  List("/dev/md2", SPACE_TYPE_UNUSED);
  // HA is running but not active, which is enough for the rate adjustment at the end of the run
  // list.
  gWorld.haRunning = true;
  // The fields are path, reference, record, type and file system. They come back in the runs: type
  // 1 in the reference step and file system 2 in the create-all step.
  SpaceUnusedRAIDDeployIn input{"/dev/md2", "/volume3", nullptr, SPACE_TYPE_VOLUME, 2};
  char top[64] = {};
  EXPECT_EQ(ORVASpaceUnusedRAIDDeploy(&input, top, sizeof(top)), 0);
  EXPECT_STREQ(top, "/dev/mapper/cachedev_9");
  EXPECT_EQ(gWorld.runs,
            (std::vector<std::string>{"reference /dev/md2 1 /volume3", "create-all /dev/md2 2", "ha-rate"}));
}

TEST_F(UnusedSpaces, DeployRefuses) {
  struct Case {
    const char* name;
    SpaceUnusedRAIDDeployIn input;
    const char* failing;
    int error;
    // Number of runs before the refusal: 0 where the input is turned down, 1 or 2 where a step
    // fails.
    std::size_t runs;
  };
  List("/dev/md2", SPACE_TYPE_UNUSED);
  List("/dev/md3", SPACE_TYPE_VOLUME);
  const std::vector<Case> cases = {
      {"no path nor record", {nullptr, "/volume3", nullptr, 1, 2}, "", OLIBC_ERR_BAD_PARAMETER, 0},
      {"no reference", {"/dev/md2", nullptr, nullptr, 1, 2}, "", OLIBC_ERR_BAD_PARAMETER, 0},
      {"not listed", {"/dev/md9", "/volume3", nullptr, 1, 2}, "", OLIBC_ERR_NOT_FOUND, 0},
      {"in use", {"/dev/md3", "/volume3", nullptr, 1, 2}, "", OLIBC_ERR_BAD_PARAMETER, 0},
      {"reference", {"/dev/md2", "/volume3", nullptr, 1, 2}, "reference", OLIBC_ERR_REGISTRY, 1},
      {"layers", {"/dev/md2", "/volume3", nullptr, 1, 2}, "create-all", OLIBC_ERR_REGISTRY, 2},
  };
  for (const Case& c : cases) {
    // The runs and the failing step are renewed but not the whole world, since the listing above
    // serves all cases.
    gWorld.runs.clear();
    gWorld.failing = c.failing;
    EXPECT_EQ(ORVASpaceUnusedRAIDDeploy(&c.input, nullptr, 0), -1) << c.name;
    // The failing stub records OLIBC_ERR_STORAGE, yet the reference and layer cases expect
    // OLIBC_ERR_REGISTRY: the deploy puts its own code in place of the step's.
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.name;
    EXPECT_EQ(gWorld.runs.size(), c.runs) << c.name;
  }
  EXPECT_EQ(ORVASpaceUnusedRAIDDeploy(nullptr, nullptr, 0), -1);
}

TEST_F(UnusedSpaces, UndeployTurnsATopLevelVolumeBackIntoAnUnusedSpace) {
  gWorld.haRunning = gWorld.haActive = true;
  // Given as a record and listed nowhere, so the undeploy has to work on the record without a
  // lookup by path.
  const Owned<SpaceInfo> volume(MakeRecord("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/dev/md2"));
  SpaceUnusedRAIDDeployIn input{nullptr, nullptr, volume.get(), 0, 0};
  EXPECT_EQ(ORVASpaceUnusedRAIDUnDeploy(&input, nullptr, 0), 0);
  // The peer comes first and the layers go before the reference turns to @unused. Type 16 marks
  // the unused space, and the HA rate follows once all is done.
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"peer-undeploy /dev/md2", "delete-all /dev/md2",
                                                   "reference /dev/md2 16 @unused", "cache-info /dev/md2", "ha-rate"}));

  // A single disk loses its space blocks too; failures there are only logged.
  SetUp();
  // SetUp has cleared the HA flags as well, so neither the peer nor the rate step may appear in
  // the runs below.
  gWorld.loggedStepsFail = true;
  List("/dev/sdc", SPACE_TYPE_LUN, SPACE_DEVICE_SINGLE);
  SpaceUnusedRAIDDeployIn single{"/dev/sdc", nullptr, nullptr, 0, 0};
  EXPECT_EQ(ORVASpaceUnusedRAIDUnDeploy(&single, nullptr, 0), 0);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"delete-all /dev/sdc", "reference /dev/sdc 16 @unused",
                                                   "cache-info /dev/sdc", "block-remove /dev/sdc", "dump"}));
  EXPECT_EQ(LinesWith("Failed to clean orvablock of space /dev/sdc").size(), 1U);
}

TEST_F(UnusedSpaces, UndeployRefuses) {
  struct Case {
    const char* name;
    const char* path;
    const char* failing;
    int error;
  };
  // Its parent is /dev/vg1 and not itself, which makes it a volume inside a pool; /dev/md2 below
  // is its own parent and passes that check.
  List("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/dev/vg1");
  List("/dev/vg1", SPACE_TYPE_POOL);
  List("/dev/md2", SPACE_TYPE_VOLUME);
  const std::vector<Case> cases = {
      {"pool volume", "/dev/vg1/volume_1", "", OLIBC_ERR_BAD_PARAMETER},
      {"pool", "/dev/vg1", "", OLIBC_ERR_BAD_PARAMETER},
      {"not listed", "/dev/md9", "", OLIBC_ERR_NOT_FOUND},
      {"layers", "/dev/md2", "delete-all", OLIBC_ERR_REGISTRY},
      {"reference", "/dev/md2", "reference", OLIBC_ERR_REGISTRY},
      {"cache", "/dev/md2", "cache-info", OLIBC_ERR_STORAGE},
  };
  for (const Case& c : cases) {
    gWorld.runs.clear();
    gWorld.failing = c.failing;
    SpaceUnusedRAIDDeployIn input{c.path, nullptr, nullptr, 0, 0};
    EXPECT_EQ(ORVASpaceUnusedRAIDUnDeploy(&input, nullptr, 0), -1) << c.name;
    // Unlike the layer and reference steps, the cache step keeps the stub's OLIBC_ERR_STORAGE.
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.name;
    // Cases without a failing step are refused on their input, so nothing may have been touched by
    // then.
    if (!*c.failing) {
      EXPECT_EQ(gWorld.runs, std::vector<std::string>{}) << c.name;
    }
  }
}

// dmsetup prints a table for a live node, nothing for an empty one, and fails for a node it cannot read.
TEST_F(UnusedSpaces, CleanRemovesOnlyWhatNoSpaceOwns) {
  // The space is /dev/md2 but its group is /dev/vg1, so that folder is owned through the group
  // information and not through the space's path.
  List("/dev/md2", SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP, "", "/dev/vg1");
  List("/dev/vg3", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, "", "/dev/vg3");
  // No listed space has /dev/vg2 or /dev/vg2047, so these two are expected to go.
  for (const char* folder : {"/dev/vg1", "/dev/vg2", "/dev/vg3", "/dev/vg2047"}) {
    std::filesystem::create_directories(folder);
  }
  // The script sorts them: vg1-lv and vg10-lv print a table, vg3-gone and cachedev_1 fail, vg1-old
  // and cachedev_2 print nothing.
  const std::vector<std::string> nodes = {"vg1-lv", "vg1-old", "vg10-lv", "vg3-gone", "cachedev_1", "cachedev_2"};
  std::filesystem::create_directories("/dev/mapper");
  for (const std::string& node : nodes) ASSERT_TRUE(ReplaceFile("/dev/mapper/" + node, ""));
  const auto dmsetup = ScriptTool("/sbin/dmsetup", R"(case "$2" in
  */vg1-lv|*/vg10-lv) echo "0 2048 linear 9:2 0" ;;
  */vg3-gone|*/cachedev_1) exit 1 ;;
esac)");

  ORVASpaceUnusedBlockDeviceClean();
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"remove-dev /dev/vg2", "remove-dev /dev/vg2047"}));
  // vg1-old alone disappears. A node whose table cannot be read stays, and cachedev_2 stays
  // although its table is as empty as that of vg1-old.
  const std::vector<std::string> kept = {"cachedev_1", "cachedev_2", "vg1-lv", "vg10-lv", "vg3-gone"};
  EXPECT_EQ(EntriesOf("/dev/mapper"), kept);
  EXPECT_EQ(LinesWith("Fail to do [/sbin/dmsetup table /dev/mapper/cachedev_1]").size(), 1U);
  EXPECT_EQ(LinesWith("Remove [/dev/mapper/vg1-old]").size(), 1U);
}

}  // namespace
}  // namespace orva::test
