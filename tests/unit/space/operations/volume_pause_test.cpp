/*
 * Checks how a volume, a LUN or a whole pool is taken offline around a callback and brought back.
 * Functions defined here replace the mount, layer, service and listing calls of the library; they
 * read their failures from gWorld and append what they were asked to gWorld.runs. The callback
 * copies that list and the build file into gSeen, so a test can tell what had happened before the
 * callback from what came after. Build file updates are noted and then passed on to the library,
 * so real files appear under /run/space. SetUp renews both globals, and failures have to be
 * arranged after it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>
#include <orva/storage/lvm.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// What the volume layer, the layers over the spaces, the service manager and the space listing answer in place of
// the library's; each test starts with nothing failing.
struct World {
  std::vector<std::string> runs;
  // Makers, not records: each lookup gets a new record, so the changes a pause makes to one do not
  // reach the listing.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;  // the listing, by space path
  // Differs from a path that is merely not listed: that one answers 0, this one -1 with a read
  // error.
  std::set<std::string> unreadable;                           // listing these paths fails
  std::set<std::string> notMounted;                           // mount paths
  std::set<std::string> failingUnmounts;
  // The error slot then still holds whatever an earlier call left in it.
  std::set<std::string> codelessUnmounts;  // fail without recording a code
  std::set<std::string> failingUnloads;    // space paths
  std::set<std::string> failingLoads;
  // Holds references such as "/volume1", not space paths, unlike the two load sets.
  std::set<std::string> refusedMounts;  // the layers forbid mounting
  std::set<std::string> failingMounts;
  bool stopFails = false;
  bool startFails = false;
  bool hooksRefuse = false;  // a before action of the group unmount fails
  int callbackAnswer = 0;
  // Runs in the middle of the callback, when everything is offline; a test uses it to rename the
  // space at that moment.
  std::function<void()> duringCallback;
};
World gWorld;

void Record(const std::string& line) { gWorld.runs.push_back(line); }

// Records the code and gives -1, so that a stub can fail in a single return statement.
int Fail(int code) {
  OLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

// Lists the build files named after this process, for example space_building_1234_0 for pid 1234.
// Files of other processes in /run/space are passed over.
std::vector<std::string> OwnBuildFiles() {
  std::vector<std::string> own;
  const std::string prefix = Format("space_building_%d_", static_cast<int>(getpid()));
  for (const std::string& name : EntriesOf("/run/space")) {
    if (StartsWith(name, prefix)) own.push_back(name);
  }
  return own;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Record;

int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (gWorld.unreadable.contains(szPath)) return orva::test::Fail(OLIBC_ERR_READ);
  const auto space = gWorld.spaces.find(szPath);
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}

// The hooks of the group are left out: the wrapper calls each item's call-back in order, as the real one does
// between them.
int VolumeUnmountActionWrapper(const VolumeUnmountActionItem* pItems, int count) {
  std::string paths;
  for (int i = 0; i < count; ++i) paths += std::string(" ") + pItems[i].mount_path;
  // One line for the whole group, such as "group /volume1 /volume2"; the unmounts add their own
  // lines from within the callbacks.
  Record("group" + paths);
  // A refusal comes before the first callback, so no volume is unmounted.
  if (gWorld.hooksRefuse) return -1;
  bool all = true;
  // The call stands left of && on purpose of evaluation order: the other way round, one failure
  // would skip the callbacks of the remaining items. A callback reports success with 1, not 0.
  for (int i = 0; i < count; ++i) all = pItems[i].callback(pItems[i].mount_path, pItems[i].arg) == 1 && all;
  return all ? 0 : -1;
}
int VolumeUnmountNoPlugin(const char* szMountPath) {
  Record(orva::Format("unmount %s", szMountPath));
  if (gWorld.notMounted.contains(szMountPath)) return orva::test::Fail(OLIBC_ERR_NOT_MOUNTED);
  // Leaves the error slot untouched, so an OLIBC_ERR_NOT_MOUNTED from the volume before it would
  // still be there.
  if (gWorld.codelessUnmounts.contains(szMountPath)) return -1;
  return gWorld.failingUnmounts.contains(szMountPath) ? orva::test::Fail(OLIBC_ERR_DISK_IN_USE) : 0;
}
int VolumeMount(const char* szDevice, const char* szMountPath) {
  Record(orva::Format("mount %s %s", szDevice, szMountPath));
  return gWorld.failingMounts.contains(szMountPath) ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}

int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, char*, int) {
  Record(orva::Format("unload %s", pSpace->szPath));
  if (gWorld.failingUnloads.contains(pSpace->szPath)) return orva::test::Fail(OLIBC_ERR_STORAGE);
  // With the top device cleared, a later mount gets a device name only from a load. A failed
  // unload returns earlier and keeps the name.
  pSpace->szTopDev[0] = '\0';
  return 0;
}
// A loaded stack tops the space with its cache device.
int ORVAVSpaceLoadAll(SpaceInfo* pSpace, VSpaceConfList*, char*, int) {
  Record(orva::Format("load %s", pSpace->szPath));
  if (gWorld.failingLoads.contains(pSpace->szPath)) return orva::test::Fail(OLIBC_ERR_STORAGE);
  // The + 1 skips the slash of the reference: "/volume1" gives /dev/mapper/cache_volume1, the
  // device that the mount lines expect.
  orva::CopyText(pSpace->szTopDev, orva::Format("/dev/mapper/cache_%s", pSpace->szReference + 1));
  return 0;
}
int ORVAVSpaceCanMountVolumeCheck(SpaceInfo* pSpace) {
  return gWorld.refusedMounts.contains(pSpace->szReference) ? 0 : 1;
}

int ORVACSystemdStop(const char* unit) {
  Record(orva::Format("stop %s", unit));
  // The service calls answer 1 for success and 0 for failure, unlike the 0 and -1 of the volume
  // and layer calls.
  return gWorld.stopFails ? 0 : 1;
}
int ORVACSystemdStart(const char* unit) {
  Record(orva::Format("start %s", unit));
  return gWorld.startFails ? 0 : 1;
}

// The steps are noted and written as the library writes them.
int ORVASpaceBuildFileUpdate(int step, const char* szDevice, SpaceBuildFileObj* pObj) {
  // Noted before the write, so a step shows up in the runs whatever the library answers.
  Record(orva::Format("step %d", step));
  using Update = int (*)(int, const char*, SpaceBuildFileObj*);
  // RTLD_NEXT finds the next definition after this one in the load order, which is the library's.
  // A plain call by name would end up here again without end. Being static, the lookup is made
  // once.
  static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "ORVASpaceBuildFileUpdate"));
  return real(step, szDevice, pObj);
}

namespace orva::test {
namespace {

constexpr uint32_t kTask = SPACE_TASK_RAID1_TO_RAID5;

SpaceInfo* MakeRecord(const char* path, uint32_t type, const char* reference, const char* parent) {
  SpaceInfo* space = ORVASpaceInfoAlloc();
  CopyText(space->szPath, path);
  CopyText(space->szReference, reference);
  CopyText(space->szParent, parent);
  space->type = type;
  space->deviceType = SPACE_DEVICE_RAID_GROUP;
  return space;
}

// A volume that is its own parent, mounted from its cache device. The top device is already set,
// as the unmount case relies on for its way back.
Owned<SpaceInfo> Volume() {
  Owned<SpaceInfo> volume(MakeRecord("/dev/vg1000/lv", SPACE_TYPE_VOLUME, "/volume1", "/dev/vg1000/lv"));
  CopyText(volume->szTopDev, "/dev/mapper/cache_volume1");
  return volume;
}

// A pool's group with logical volumes of these names; listed ones carry the spaces that the world lists.
Owned<SpaceInfo> Pool(const std::vector<std::string>& lvNames) {
  Owned<SpaceInfo> pool(MakeRecord("/dev/vg1", SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1"));
  // The group information carries the logical volumes, through which a pause finds what lies in
  // the pool.
  pool->pVgInfo = LVMVgInfoAlloc();
  CopyText(pool->pVgInfo->szPath, "/dev/vg1");
  for (const std::string& name : lvNames) {
    LVMLv* lv = LVMLvAlloc();
    CopyText(lv->szName, name);
    CopyText(lv->szPath, "/dev/vg1/" + name);
    // Pushed in the order of lvNames; the expected runs of the pool tests depend on it.
    LVMLvListPush(&pool->pVgInfo->pLvList, lv);
  }
  return pool;
}

// Puts a volume or LUN of the pool into the listing under the path that Pool gives its logical
// volume. Both have to use the same name, otherwise the lookup finds nothing.
void ListPoolVolume(const std::string& name, uint32_t type, const std::string& reference) {
  const std::string path = "/dev/vg1/" + name;
  gWorld.spaces[path] = [=] {
    SpaceInfo* space = MakeRecord(path.c_str(), type, reference.c_str(), "/dev/vg1");
    // Volumes alone start with a top device; substr(1) drops the slash, so "/volume2" gives
    // /dev/mapper/cache_volume2. LUNs are not mounted and need none.
    if (type == SPACE_TYPE_VOLUME) CopyText(space->szTopDev, "/dev/mapper/cache_" + reference.substr(1));
    return space;
  };
}

// What the callback saw, kept apart from gWorld because the runs go on after it.
struct Seen {
  int calls = 0;
  std::vector<std::string> runsBefore;  // what had run when the callback was called
  // Stays empty if the callback did not run or found no build file of this process.
  std::optional<std::string> buildFile;
};
Seen gSeen;

int Callback(void* arg) {
  ++gSeen.calls;
  // Copied before the callback adds its own line, so the last entry is the last step of going
  // offline.
  gSeen.runsBefore = gWorld.runs;
  const auto own = OwnBuildFiles();
  // Read while the pause is still under way, since the file is gone by the time the pause returns.
  if (!own.empty()) gSeen.buildFile = ReadFile("/run/space/" + own.back());
  if (gWorld.duringCallback) gWorld.duringCallback();
  Record(Format("callback %s", static_cast<const char*>(arg)));
  return gWorld.callbackAnswer;
}

int Pause(const SpaceInfo& space) {
  // The cast is needed because the argument field is a plain pointer; Callback reads it back as
  // text and does not write to it.
  SpaceVolumePauseIn input{Callback, const_cast<char*>("arg"), kTask};
  return ORVASpaceVolumePause(&space, &input);
}

class VolumePause : public ::testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    gSeen = Seen{};
    ClearSyslog();
  }
  // Whatever happened, the pause leaves no build file of its own behind, nor a busy marker.
  void TearDown() override {
    // Runs once, after the whole test body, so a test that loops over cases is checked for what
    // remains after the last one. A test that makes its own build file has to remove it first.
    EXPECT_EQ(OwnBuildFiles(), std::vector<std::string>{});
    EXPECT_FALSE(Exists(Format("/run/orvastorage/space_busy.%d", static_cast<int>(getpid()))));
  }
};

TEST_F(VolumePause, AVolumeGoesOfflineAroundTheCallbackAndComesBackFromItsTopDevice) {
  const auto volume = Volume();
  EXPECT_EQ(Pause(*volume), 0);
  // Step 10 stands between the group hooks and the first unmount, step 11 between the callback and
  // the first load, and step 9 comes last.
  EXPECT_EQ(gWorld.runs,
            (std::vector<std::string>{"step 8", "group /volume1", "step 10", "unmount /volume1",
                                      "unload /dev/vg1000/lv", "callback arg", "step 11", "load /dev/vg1000/lv",
                                      "mount /dev/mapper/cache_volume1 /volume1", "step 9"}));
  // Stops the test before the empty optional would be read.
  ASSERT_TRUE(gSeen.buildFile);
  const std::string text = *gSeen.buildFile;
  EXPECT_NE(text.find(Format("pid=%d\n", static_cast<int>(getpid()))), std::string::npos) << text;
  EXPECT_NE(text.find("path=/volume1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("space_type=1\n"), std::string::npos) << text;
  // The callback still sees step 10, since step 11 is written after it returns.
  EXPECT_NE(text.find("step=10\n"), std::string::npos) << text;
  EXPECT_NE(text.find(Format("build_task=%u\n", kTask)), std::string::npos) << text;
}

// The conversion renames the space inside the callback: the volume comes back under the new path.
TEST_F(VolumePause, AVolumeRenamedByTheCallbackComesBackUnderItsNewPath) {
  auto volume = Volume();
  // The pause received the space as const, but the test owns the same record and changes it from
  // within the callback. A pause that kept the old path for the load would fail here.
  gWorld.duringCallback = [&] { CopyText(volume->szPath, "/dev/vg1/volume_1"); };
  EXPECT_EQ(Pause(*volume), 0);
  const auto& runs = gWorld.runs;
  EXPECT_NE(std::ranges::find(runs, "unload /dev/vg1000/lv"), runs.end());
  EXPECT_NE(std::ranges::find(runs, "load /dev/vg1/volume_1"), runs.end());
}

TEST_F(VolumePause, AVolumeThatWasNotMountedStaysUnmounted) {
  const auto volume = Volume();
  // The unmount fails with OLIBC_ERR_NOT_MOUNTED, which the pause takes as "already offline": it
  // goes on, and remembers not to mount the volume afterwards.
  gWorld.notMounted = {"/volume1"};
  EXPECT_EQ(Pause(*volume), 0);
  EXPECT_EQ(gSeen.calls, 1);
  EXPECT_TRUE(std::ranges::none_of(gWorld.runs, [](const std::string& run) { return StartsWith(run, "mount "); }));
}

TEST_F(VolumePause, TheCallbacksAnswer) {
  struct Case {
    int answer;
    int result;
    bool warned;
  };
  // Of these answers -1 alone fails the pause. An answer of 1 is logged and then passed over,
  // while 7 goes through as quietly as 0.
  for (const Case& c : {Case{-1, -1, false}, Case{1, 0, true}, Case{0, 0, false}, Case{7, 0, false}}) {
    SetUp();
    gWorld.callbackAnswer = c.answer;
    const auto volume = Volume();
    EXPECT_EQ(Pause(*volume), c.result) << c.answer;
    // A failed callback still brings the volume back.
    EXPECT_EQ(gWorld.runs.back(), "step 9") << c.answer;
    EXPECT_NE(std::ranges::find(gWorld.runs, "mount /dev/mapper/cache_volume1 /volume1"), gWorld.runs.end());
    EXPECT_EQ(LinesWith("call back on /volume1, continue").size(), c.warned ? 1U : 0U) << c.answer;
    // The condition groups as (answer is -1 or warned), so both -1 and 1 expect one line and 0 and
    // 7 expect none.
    EXPECT_EQ(LinesWith("failed to run volume pause call back on /volume1").size(),
              c.answer == -1 || c.warned ? 1U : 0U);
  }
}

TEST_F(VolumePause, ALunIsReleasedByTheTargetServiceBeforeItsLayersGo) {
  const Owned<SpaceInfo> lun(MakeRecord("/dev/md2", SPACE_TYPE_LUN, "lun-a", "/dev/md2"));
  EXPECT_EQ(Pause(*lun), 0);
  // A LUN has no mount, so neither group nor unmount lines appear. The service stops before the
  // layers are unloaded and starts after they are loaded again.
  EXPECT_EQ(gWorld.runs,
            (std::vector<std::string>{"step 8", "step 10", "stop iscsitrg", "unload /dev/md2", "callback arg",
                                      "step 11", "load /dev/md2", "start iscsitrg", "step 9"}));
  ASSERT_TRUE(gSeen.buildFile);
  EXPECT_NE(gSeen.buildFile->find("path=lun-a\n"), std::string::npos);
  EXPECT_NE(gSeen.buildFile->find("space_type=2\n"), std::string::npos);
}

TEST_F(VolumePause, AnEmptyPoolRunsTheCallbackOnce) {
  // The reserved area is a logical volume but no space of its own; it must not count as something
  // to take offline.
  const auto pool = Pool({"orva_vg_reserved_area"});
  EXPECT_EQ(Pause(*pool), 0);
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{"step 8", "step 10", "callback arg", "step 11", "step 9"}));
  ASSERT_TRUE(gSeen.buildFile);
  EXPECT_NE(gSeen.buildFile->find("path=/dev/vg1\n"), std::string::npos);
  EXPECT_NE(gSeen.buildFile->find("space_type=4\n"), std::string::npos);
}

// The callback runs once, with every volume and LUN of the pool offline, whatever their number.
TEST_F(VolumePause, APoolGoesOfflineWholeForOneCallback) {
  const auto one = Pool({"volume_1"});
  ListPoolVolume("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  EXPECT_EQ(Pause(*one), 0);
  EXPECT_EQ(gSeen.calls, 1);
  EXPECT_EQ(gSeen.runsBefore, (std::vector<std::string>{"step 8", "group /volume1", "step 10", "unmount /volume1",
                                                        "unload /dev/vg1/volume_1"}));

  SetUp();
  // The reserved area sits between real entries, so passing it over must not end the walk or shift
  // the order.
  const auto three = Pool({"volume_1", "orva_vg_reserved_area", "lun_1", "volume_2"});
  ListPoolVolume("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  ListPoolVolume("lun_1", SPACE_TYPE_LUN, "lun-a");
  ListPoolVolume("volume_2", SPACE_TYPE_VOLUME, "/volume2");
  EXPECT_EQ(Pause(*three), 0);
  EXPECT_EQ(gSeen.calls, 1);
  // The group names the two volumes but not the LUN. All unmounts come before the first unload,
  // and the unloads follow the order of the logical volumes.
  EXPECT_EQ(gSeen.runsBefore,
            (std::vector<std::string>{"step 8", "group /volume1 /volume2", "step 10", "stop iscsitrg",
                                      "unmount /volume1", "unmount /volume2", "unload /dev/vg1/volume_1",
                                      "unload /dev/vg1/lun_1", "unload /dev/vg1/volume_2"}));
  // Cuts off what had run before the callback, leaving the way back.
  const std::vector<std::string> after(gWorld.runs.begin() + static_cast<long>(gSeen.runsBefore.size()),
                                       gWorld.runs.end());
  // The return runs backwards: volume_2, lun_1, volume_1. Each volume is mounted right after its
  // own load, and the service starts when all layers are up.
  EXPECT_EQ(after, (std::vector<std::string>{"callback arg", "step 11", "load /dev/vg1/volume_2",
                                             "mount /dev/mapper/cache_volume2 /volume2", "load /dev/vg1/lun_1",
                                             "load /dev/vg1/volume_1", "mount /dev/mapper/cache_volume1 /volume1",
                                             "start iscsitrg", "step 9"}));
}

// When one of them cannot go offline the callback does not run, and those that went offline come back; the pool
// names the one that failed.
TEST_F(VolumePause, NoCallbackUnlessAllWentOffline) {
  struct Case {
    const char* name;
    // Sets the failure for the case; it has to run after SetUp, which would wipe it.
    std::function<void()> arrange;
    std::vector<std::string> back;  // what runs after the last step 10 run
    const char* failed;             // the volume or LUN named as failing
  };
  // The way back undoes just what was done. In the unmount case no layer was unloaded, so volume_1
  // is mounted without a load, and volume_2, whose unmount failed, is left as it is.
  const std::vector<Case> cases = {
      {"unmount",
       [] { gWorld.failingUnmounts = {"/volume2"}; },
       {"stop iscsitrg", "unmount /volume1", "unmount /volume2", "step 11", "mount /dev/mapper/cache_volume1 /volume1",
        "start iscsitrg", "step 9"},
       "(/volume2) on (/dev/vg1/volume_2)"},
      // The slot still says "not mounted" from volume_1: only the unmount's own answer may count.
      {"volume_1 not mounted, volume_2 fails without a code",
       [] {
         // Since volume_1 was not mounted before, its way back holds no mount line either.
         gWorld.notMounted = {"/volume1"};
         gWorld.codelessUnmounts = {"/volume2"};
       },
       {"stop iscsitrg", "unmount /volume1", "unmount /volume2", "step 11", "start iscsitrg", "step 9"},
       "(/volume2) on (/dev/vg1/volume_2)"},
      {"unload",
       [] { gWorld.failingUnloads = {"/dev/vg1/lun_1"}; },
       {"stop iscsitrg", "unmount /volume1", "unmount /volume2", "unload /dev/vg1/volume_1", "unload /dev/vg1/lun_1",
        "step 11", "mount /dev/mapper/cache_volume2 /volume2", "load /dev/vg1/lun_1", "load /dev/vg1/volume_1",
        "mount /dev/mapper/cache_volume1 /volume1", "start iscsitrg", "step 9"},
       "(lun-a) on (/dev/vg1/lun_1)"},
      {"service",
       [] { gWorld.stopFails = true; },
       {"stop iscsitrg", "step 11", "step 9"},
       "(lun-a) on (/dev/vg1/lun_1)"},
  };
  for (const Case& c : cases) {
    SetUp();
    const auto pool = Pool({"volume_1", "lun_1", "volume_2"});
    ListPoolVolume("volume_1", SPACE_TYPE_VOLUME, "/volume1");
    ListPoolVolume("lun_1", SPACE_TYPE_LUN, "lun-a");
    ListPoolVolume("volume_2", SPACE_TYPE_VOLUME, "/volume2");
    c.arrange();
    EXPECT_EQ(Pause(*pool), -1) << c.name;
    EXPECT_EQ(gSeen.calls, 0) << c.name;
    // Everything up to step 10 is the same in all cases; the comparison starts with the entry
    // after it.
    const auto offline = std::ranges::find(gWorld.runs, "step 10");
    ASSERT_NE(offline, gWorld.runs.end()) << c.name;
    EXPECT_EQ(std::vector<std::string>(offline + 1, gWorld.runs.end()), c.back) << c.name;
    // The first count proves that one name is logged in total, the second that it is the right
    // one.
    EXPECT_EQ(LinesWith("failed to pause volume (").size(), 1U) << c.name;
    EXPECT_EQ(LinesWith(Format("failed to pause volume %s", c.failed)).size(), 1U) << c.name;
  }
}

// A callback that fails fails the pause of every volume and LUN of the pool; a pool that paused names none.
TEST_F(VolumePause, APoolThatFailsNamesItsVolumes) {
  // The callback's answer is also the expected result of the pause, so one value serves both.
  for (const int answer : {-1, 0}) {
    SetUp();
    gWorld.callbackAnswer = answer;
    const auto pool = Pool({"volume_1", "lun_1"});
    ListPoolVolume("volume_1", SPACE_TYPE_VOLUME, "/volume1");
    ListPoolVolume("lun_1", SPACE_TYPE_LUN, "lun-a");
    EXPECT_EQ(Pause(*pool), answer) << answer;
    const auto lines = LinesWith("failed to pause volume (");
    // Two lines for -1, one per member of the pool, although the callback ran a single time for
    // both.
    EXPECT_EQ(lines.size(), answer < 0 ? 2U : 0U) << answer;
    if (answer < 0) {
      EXPECT_EQ(LinesWith("failed to pause volume (/volume1) on (/dev/vg1/volume_1)").size(), 1U);
      EXPECT_EQ(LinesWith("failed to pause volume (lun-a) on (/dev/vg1/lun_1)").size(), 1U);
    }
  }
}

// A volume whose layers did not come back, or that they do not let mount, is not mounted from what lies beneath.
TEST_F(VolumePause, AVolumeThatCannotComeBackFailsThePause) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Tells a mount that was attempted and failed from one that must not be attempted at all.
    bool mountTried;
  };
  const std::vector<Case> cases = {
      {"load", [] { gWorld.failingLoads = {"/dev/vg1000/lv"}; }, false},
      {"layers refuse", [] { gWorld.refusedMounts = {"/volume1"}; }, false},
      {"mount", [] { gWorld.failingMounts = {"/volume1"}; }, true},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    const auto volume = Volume();
    EXPECT_EQ(Pause(*volume), -1) << c.name;
    // The failure lies on the way back, so the callback has already run once when the pause
    // answers -1.
    EXPECT_EQ(gSeen.calls, 1) << c.name;
    const bool mounted = std::ranges::any_of(gWorld.runs, [](const std::string& r) { return StartsWith(r, "mount "); });
    EXPECT_EQ(mounted, c.mountTried) << c.name;
    EXPECT_EQ(gWorld.runs.back(), "step 9") << c.name;
  }

  SetUp();
  // For a LUN the same rule holds for the service: its layers are back, but a service that does
  // not start fails the pause.
  gWorld.startFails = true;
  const Owned<SpaceInfo> lun(MakeRecord("/dev/md2", SPACE_TYPE_LUN, "lun-a", "/dev/md2"));
  EXPECT_EQ(Pause(*lun), -1);
  EXPECT_EQ(LinesWith("failed to start iscsi service").size(), 1U);
}

TEST_F(VolumePause, NothingGoesOfflineWhenThePauseCannotStart) {
  struct Case {
    const char* name;
    // A maker, because it also arranges gWorld and so has to run after the SetUp of its case.
    std::function<Owned<SpaceInfo>()> space;
  };
  const std::vector<Case> cases = {
      {"unreadable volume",
       [] {
         // volume_1 is readable and comes first. It must stay online all the same, so the pool has
         // to be read in full before anything is unmounted.
         ListPoolVolume("volume_1", SPACE_TYPE_VOLUME, "/volume1");
         gWorld.unreadable = {"/dev/vg1/volume_2"};
         return Pool({"volume_1", "volume_2"});
       }},
      {"a cache", [] { return Owned<SpaceInfo>(MakeRecord("/dev/md3", SPACE_TYPE_SSD_CACHE, "uuid", "/dev/md3")); }},
      {"hooks refuse",
       [] {
         // The group hooks come before the first unmount, so their refusal stops the pause while
         // the volume is still mounted.
         gWorld.hooksRefuse = true;
         return Volume();
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    const auto space = c.space();
    EXPECT_EQ(Pause(*space), -1) << c.name;
    EXPECT_EQ(gSeen.calls, 0) << c.name;
    // The prefix also covers the forced order of a group: not a single unmount may have been
    // tried.
    EXPECT_TRUE(std::ranges::none_of(gWorld.runs, [](const std::string& r) { return StartsWith(r, "unmount"); }));
  }
  EXPECT_EQ(ORVASpaceVolumePause(nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// An operation that pauses its own space keeps its build file through the pause.
TEST_F(VolumePause, TheCallersOwnBuildFileStays) {
  Owned<SpaceBuildFileObj> own(ORVASpaceBuildFileObjAlloc());
  // Init prepares the object and Set writes it to /run/space, so this process already has a build
  // file when the pause begins.
  ASSERT_EQ(ORVASpaceBuildFileObjInit(0, SPACE_TASK_CONVERT_JVX_TO_POOL, 1, "/volume1", SPACE_TYPE_VOLUME,
                                      SPACE_DEVICE_JVX, own.get()),
            0);
  ASSERT_EQ(ORVASpaceBuildFileSet(own.get()), 0);
  const std::string ownName = Format("space_building_%d_0", static_cast<int>(getpid()));
  const auto volume = Volume();
  EXPECT_EQ(Pause(*volume), 0);
  // The pause needs a file of its own while it runs; afterwards the caller's file is the one that
  // remains, under its old name.
  EXPECT_EQ(OwnBuildFiles(), std::vector<std::string>{ownName});
  // The busy marker belongs to the process and not to one build file, so the end of the pause must
  // not take it away from the caller.
  EXPECT_TRUE(Exists(Format("/run/orvastorage/space_busy.%d", static_cast<int>(getpid()))));
  // Removes the caller's file, without which the checks in TearDown would fail.
  EXPECT_EQ(ORVASpaceBuildFileRemove(own.get()), 0);
}

}  // namespace
}  // namespace orva::test
