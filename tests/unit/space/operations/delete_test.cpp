#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/delete_checks.h"
#include "support/syslog_capture.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

constexpr const char* kRuns = "/tmp/delete.runs";
constexpr const char* kProgressFile = "/tmp/md2_progress";

// What the space model, the block-device layers, the layers over the space and the HA bridge show and answer in
// place of the library's; every test starts with nothing.
struct World {
  std::map<std::string, std::function<SpaceInfo*()>> spaces;  // the listing, by space path
  bool listingFails = false;
  std::map<std::string, std::string> reuseIds;  // meta entries: space path to reuse id
  std::set<std::string> failingLayers;
  bool haRunning = false;
  bool hookInitFails = false;
  int beforeAnswer = 0;
  bool poolLvDeleteFails = false;
  bool lvmRemoveFails = false;
  std::set<std::string> failingStops;
  std::set<std::string> failingRemovals;
  bool hashFails = false;
  std::vector<std::string> pvs;  // as pvs lists them
};
World gWorld;

// Appends a line to the runs, also from a removal child.
void Record(const std::string& line) {
  if (FILE* file = std::fopen(kRuns, "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

std::vector<std::string> Runs() {
  auto runs = Split(ReadFile(kRuns).value_or(""), '\n');
  std::erase(runs, "");
  return runs;
}

bool Ran(const std::string& line) {
  const auto runs = Runs();
  return std::find(runs.begin(), runs.end(), line) != runs.end();
}

// The position of a run, or -1.
int At(const std::string& line) {
  const auto runs = Runs();
  const auto found = std::find(runs.begin(), runs.end(), line);
  return found == runs.end() ? -1 : static_cast<int>(found - runs.begin());
}

bool AnyRunStartsWith(const std::string& prefix) {
  for (const auto& run : Runs()) {
    if (StartsWith(run, prefix)) return true;
  }
  return false;
}

int Fail(int code) {
  OLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Record;

// The space model.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (gWorld.listingFails) return orva::test::Fail(OLIBC_ERR_READ);
  const auto space = gWorld.spaces.find(szPath);
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}
int ORVASpaceMetaGet(const char* szPath, SpaceMeta** ppEntry) {
  const auto id = gWorld.reuseIds.find(szPath);
  if (id == gWorld.reuseIds.end()) return orva::test::Fail(OLIBC_ERR_NO_SECTION);
  *ppEntry = ORVASpaceMetaAlloc();
  orva::CopyText((*ppEntry)->szPath, szPath);
  orva::CopyText((*ppEntry)->szReuseId, id->second);
  return 0;
}
int ORVASpacePoolLvDelete(const char* szVgPath, const char* szLv) {
  Record(orva::Format("lv-delete %s %s", szVgPath, szLv));
  return gWorld.poolLvDeleteFails ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int ORVASpaceMapFileDump() {
  Record("dump");
  return 0;
}
int ORVASpaceBlockRemove(const SpaceInfo* pSpace) {
  Record(orva::Format("block-remove %s", pSpace->szPath));
  return 0;
}
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char* szOwner) {
  Record(orva::Format("release %d %s %s", type, szValue, szOwner));
  return 0;
}
int ORVASpaceDataScrubbingRemoveSection(const char* szSection) {
  Record(orva::Format("scrub-section %s", szSection));
  return 0;
}
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* szSpacePath) {
  Record(orva::Format("scrub-schedule %s", szSpacePath));
  return 0;
}

// The hooks.
int SpacePluginDeleteInit(OLIBPluginHandle* pHandle) {
  if (gWorld.hookInitFails) return orva::test::Fail(OLIBC_ERR_CREATE);
  *pHandle = 1;
  return 0;
}
int SpacePluginSetSpaceArgs(OLIBPluginHandle, const SpaceInfo* pSpace) {
  Record(orva::Format("hook-args %s", pSpace->szPath));
  return 0;
}
int SpacePluginAction(int action, OLIBPluginHandle, int result, int blocking) {
  Record(orva::Format("hook %d result=%d blocking=%d", action, result, blocking));
  return action == SPACE_PLUGIN_BEFORE ? gWorld.beforeAnswer : 0;
}
void OLIBPluginExit(OLIBPluginHandle) { Record("hook-exit"); }

// The layers and the HA bridge.
int ORVAVSpaceDeleteAll(SpaceInfo* pSpace, char*, int) {
  Record(orva::Format("layers %s", pSpace->szPath));
  return gWorld.failingLayers.count(pSpace->szPath) ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int ORVAHAIsRunning(void) { return gWorld.haRunning ? 1 : 0; }
int ORVAHASpaceDeleteDL(const SpaceInfo* pSpace) {
  Record(orva::Format("ha-delete %s", pSpace->szPath));
  return 0;
}
int ORVAHADrbdAdjustCMinRate(void) {
  Record("ha-rate");
  return 0;
}
int ORVAHADumpDiskConfDL(int flags) {
  Record(orva::Format("ha-dump %d", flags));
  return 0;
}
int ORVAHACheckRemoteMemorySizeDL(int flags) {
  Record(orva::Format("ha-memory %d", flags));
  return 0;
}

// The block-device layers.
int LVMRemove(const char* szVgPath, const OLIBCSzList* pPvList) {
  std::string line = orva::Format("lvm-remove %s", szVgPath);
  for (const auto& pv : orva::ItemsOf(pPvList)) line += " " + pv;
  Record(line);
  return gWorld.lvmRemoveFails ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int LVMPvScan(void) { return 0; }
int LVMPvSBEnum(LVMPvSBList** ppList) {
  for (const auto& name : gWorld.pvs) {
    LVMPvSB* pv = LVMPvSBAlloc();
    orva::CopyText(pv->szPvName, name);
    LVMPvSBListPush(ppList, pv);
  }
  return static_cast<int>(gWorld.pvs.size());
}
int LVMPvRemove(const char* szPvPath) {
  Record(orva::Format("pv-remove %s", szPvPath));
  return 0;
}
int LVMRemoveLV(const char* szPvPath) {
  Record(orva::Format("lv-stack %s", szPvPath));
  return 0;
}
int DiskDDKill(const char* device) {
  Record(orva::Format("dd-kill %s", device));
  return 0;
}
int RAIDStop(const char* szMdPath) {
  Record(orva::Format("stop %s", szMdPath));
  return gWorld.failingStops.count(szMdPath) ? -1 : 0;
}
int RAIDUUIDHashGet(OLIBCSzHash*) {
  Record("hash");
  return gWorld.hashFails ? -1 : 0;
}
int RAIDRemoveUsingHash(const RAIDInfo* info, int stopFirst, const OLIBCSzHash* pUUIDHash) {
  Record(orva::Format("remove %s stop=%d hash=%s", info->szPath, stopFirst, pUUIDHash ? "given" : "own"));
  return gWorld.failingRemovals.count(info->szPath) ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int RAIDAllowRMWRemove(const char* szMdPath) {
  Record(orva::Format("rmw-remove %s", szMdPath));
  return 0;
}
int RAIDProgressFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) {
  if (std::string(szMdPath) != "/dev/md2") return 0;
  orva::CopyText(szBuffer, cbBuffer, orva::test::kProgressFile);
  return 1;
}

namespace orva::test {
namespace {

namespace deletion = space::deletion;

constexpr const char* kPool = "/dev/vg1";
constexpr const char* kVolume = "/dev/vg1/volume_1";
constexpr const char* kArea = "/dev/vg1/orva_vg_reserved_area";

const std::vector<ArraySpec> kPoolArrays = {
    {.path = "/dev/md2", .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}}},
    {.path = "/dev/md3", .members = {{"/dev/sdd3"}, {"/dev/sde3"}}},
};

// The pool's group: a volume and the metadata area on its two arrays.
LVMVgInfo* PoolGroup() {
  LVMVgInfo* group = LVMVgInfoAlloc();
  CopyText(group->szPath, kPool);
  CopyText(group->szName, "vg1");
  for (const char* pv : {"/dev/md2", "/dev/md3"}) OLIBCSzListPush(&group->pPvList, pv);
  for (const char* path : {kVolume, kArea}) {
    LVMLv* lv = LVMLvAlloc();
    CopyText(lv->szPath, path);
    CopyText(lv->szName, std::string_view(path).substr(std::string_view(kPool).size() + 1));
    LVMLvListPush(&group->pLvList, lv);
  }
  return group;
}

SpaceInfo* Pool() {
  auto pool = MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, kPoolArrays);
  pool->pVgInfo = PoolGroup();
  return pool.release();
}

SpaceInfo* PoolVolume() {
  auto volume = MakeSpace(kVolume, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, kPoolArrays);
  CopyText(volume->szParent, kPool);
  CopyText(volume->szReference, "/volume1");
  volume->pVgInfo = PoolGroup();
  return volume.release();
}

SpaceInfo* Cache() {
  return MakeSpace("/dev/md4", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP,
                   {{.path = "/dev/md4", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sdf3"}, {"/dev/sdg3"}}}})
      .release();
}

int Delete(SpaceInfo* (*make)()) {
  const Owned<SpaceInfo> space(make());
  return ORVASpaceDeleteByInfo(space.get());
}

class SpaceDelete : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    gWorld.spaces = {{kPool, Pool}, {kVolume, PoolVolume}, {"/dev/md4", Cache}};
    gWorld.reuseIds = {{kPool, "reuse_3"}};
    unlink(kRuns);
    ASSERT_TRUE(ReplaceFile(kProgressFile, "step=1\n"));
    ClearSyslog();
  }
};

TEST_F(SpaceDelete, BadInputFailsAndAMissingSpaceIsAlreadyDeleted) {
  EXPECT_EQ(ORVASpaceDelete(nullptr), -1);
  EXPECT_EQ(ORVASpaceDeleteByInfo(nullptr), -1);
  EXPECT_EQ(ORVASpaceDelete("/dev/vg9"), 0);
  EXPECT_EQ(Runs(), std::vector<std::string>{});

  gWorld.listingFails = true;
  EXPECT_EQ(ORVASpaceDelete(kPool), -1);
  EXPECT_EQ(Runs(), std::vector<std::string>{});
  EXPECT_EQ(LinesWith("Failed to get space info: space path='/dev/vg1'").size(), 1U);
}

TEST_F(SpaceDelete, APoolGoesWithItsLayersGroupArraysIdBlocksAndRecords) {
  gWorld.haRunning = true;
  // After the arrays are gone, a member partition shows the label of the array that lay on it; a user's own disk,
  // another array and a disk of no space carry labels too.
  gWorld.pvs = {"/dev/sdh1", "/dev/sda3", "/dev/md9", "/dev/sde3", "sdi"};
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);

  // The before hook first, the after hook with the result last; the handle is closed.
  const auto runs = Runs();
  ASSERT_GE(runs.size(), 4U);
  EXPECT_EQ(runs[0], "hook-args /dev/vg1");
  EXPECT_EQ(runs[1], "hook 4 result=0 blocking=1");
  EXPECT_EQ(runs[runs.size() - 2], "hook 5 result=0 blocking=0");
  EXPECT_EQ(runs.back(), "hook-exit");

  // The layers of the volume on the pool, not of the metadata area, which carries no space.
  EXPECT_TRUE(Ran("layers /dev/vg1/volume_1"));
  EXPECT_FALSE(AnyRunStartsWith("layers /dev/vg1/orva"));
  EXPECT_LT(At("layers /dev/vg1/volume_1"), At("ha-delete /dev/vg1"));
  EXPECT_LT(At("ha-delete /dev/vg1"), At("lvm-remove /dev/vg1 /dev/md2 /dev/md3"));

  // Every array stops before any is removed; each removal then leaves the stop alone and shares the parent's hash.
  for (const char* md : {"/dev/md2", "/dev/md3"}) {
    EXPECT_LT(At("lvm-remove /dev/vg1 /dev/md2 /dev/md3"), At(Format("stop %s", md)));
    EXPECT_LT(At(Format("stop %s", md)), At("hash"));
    EXPECT_LT(At("hash"), At(Format("lv-stack %s", md))) << md;
    EXPECT_LT(At(Format("lv-stack %s", md)), At(Format("remove %s stop=0 hash=given", md))) << md;
    EXPECT_LT(At(Format("dd-kill %s", md)), At(Format("remove %s stop=0 hash=given", md))) << md;
    EXPECT_LT(At(Format("remove %s stop=0 hash=given", md)), At(Format("rmw-remove %s", md))) << md;
  }
  EXPECT_FALSE(Exists(kProgressFile));

  // Only labels on the pool's own disks are wiped.
  EXPECT_TRUE(Ran("pv-remove /dev/sda3"));
  EXPECT_TRUE(Ran("pv-remove /dev/sde3"));
  EXPECT_EQ(std::ranges::count_if(Runs(), [](const auto& run) { return StartsWith(run, "pv-remove"); }), 2);

  for (const char* line : {"release 2 reuse_3 /dev/vg1", "block-remove /dev/vg1", "scrub-section /dev/vg1",
                           "scrub-schedule /dev/vg1", "dump", "ha-rate", "ha-dump 0", "ha-memory 0"}) {
    EXPECT_LT(At("rmw-remove /dev/md3"), At(line)) << line;
  }
}

TEST_F(SpaceDelete, APoolVolumeLeavesThePoolAlone) {
  EXPECT_EQ(ORVASpaceDelete(kVolume), 0);
  EXPECT_TRUE(Ran("layers /dev/vg1/volume_1"));
  EXPECT_LT(At("layers /dev/vg1/volume_1"), At("lv-delete /dev/vg1 /dev/vg1/volume_1"));
  EXPECT_LT(At("lv-delete /dev/vg1 /dev/vg1/volume_1"), At("dump"));
  EXPECT_TRUE(Ran("hook 5 result=0 blocking=0"));
  for (const char* absent :
       {"lvm-remove", "stop ", "remove ", "pv-remove", "release", "block-remove", "scrub", "ha-"}) {
    EXPECT_FALSE(AnyRunStartsWith(absent)) << absent;
  }
  // A volume has no reuse id of its own.
  EXPECT_EQ(LinesWith("Failed to get storage pool reuse ID: [/dev/vg1/volume_1]").size(), 1U);
}

TEST_F(SpaceDelete, AnSsdCacheWithoutMetaEntryHasNoLayersNorId) {
  EXPECT_EQ(Delete(Cache), 0);
  EXPECT_FALSE(AnyRunStartsWith("layers "));
  EXPECT_FALSE(AnyRunStartsWith("release "));
  EXPECT_EQ(LinesWith("Failed to get storage pool reuse ID").size(), 0U);
  EXPECT_TRUE(Ran("remove /dev/md4 stop=0 hash=given"));
  EXPECT_TRUE(Ran("block-remove /dev/md4"));
  EXPECT_TRUE(Ran("hook 5 result=0 blocking=0"));
}

TEST_F(SpaceDelete, AFailedHashOrStopLeavesEachRemovalToDoItsOwn) {
  gWorld.hashFails = true;
  gWorld.failingStops = {"/dev/md3"};
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  EXPECT_TRUE(Ran("remove /dev/md2 stop=0 hash=own"));
  EXPECT_TRUE(Ran("remove /dev/md3 stop=1 hash=own"));
  EXPECT_EQ(LinesWith("Fail to get RAID UUID hash").size(), 1U);
}

TEST_F(SpaceDelete, HooksOnlyWatchButAnUnopenedHookStopsTheDeletion) {
  gWorld.beforeAnswer = 1;
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  EXPECT_TRUE(Ran("block-remove /dev/vg1"));
  EXPECT_EQ(LinesWith("Failed to exec pre plugin for : [/dev/vg1]").size(), 1U);

  unlink(kRuns);
  gWorld.hookInitFails = true;
  EXPECT_EQ(ORVASpaceDelete(kPool), -1);
  EXPECT_EQ(Runs(), std::vector<std::string>{});
  EXPECT_EQ(LinesWith("Failed to init plugin[0x0C00 ").size(), 1U);
}

// Each failure ends the work where it happens, and the after hook is told.
TEST_F(SpaceDelete, AFailedStepEndsTheDeletionWithResultMinusOne) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    SpaceInfo* (*make)();
    std::vector<const char*> ran;
    std::vector<const char*> notRan;
  };
  const Case cases[] = {
      {"layers of a pool volume",
       [] { gWorld.failingLayers = {kVolume}; },
       Pool,
       {"layers /dev/vg1/volume_1"},
       {"ha-delete", "lvm-remove", "stop", "block-remove", "dump"}},
      {"listing a pool volume", [] { gWorld.listingFails = true; }, Pool, {}, {"layers", "lvm-remove", "stop"}},
      {"a pool without group",
       [] {
         gWorld.spaces[kPool] = [] {
           SpaceInfo* pool = Pool();
           LVMVgInfoFree(pool->pVgInfo);
           pool->pVgInfo = nullptr;
           return pool;
         };
       },
       nullptr,
       {},
       {"layers", "stop", "block-remove"}},
      {"an unknown type",
       [] {
         gWorld.spaces[kPool] = [] {
           SpaceInfo* pool = Pool();
           pool->type = 32;
           return pool;
         };
       },
       nullptr,
       {},
       {"layers", "lvm-remove", "stop"}},
      {"the pool volume",
       [] { gWorld.poolLvDeleteFails = true; },
       PoolVolume,
       {"lv-delete /dev/vg1 /dev/vg1/volume_1"},
       {"dump"}},
      {"the group",
       [] { gWorld.lvmRemoveFails = true; },
       Pool,
       {"lvm-remove /dev/vg1 /dev/md2 /dev/md3"},
       {"stop", "block-remove", "release", "dump"}},
      // The other array is still removed.
      {"one array",
       [] { gWorld.failingRemovals = {"/dev/md2"}; },
       Pool,
       {"remove /dev/md2 stop=0 hash=given", "remove /dev/md3 stop=0 hash=given", "rmw-remove /dev/md3"},
       {"rmw-remove /dev/md2", "pv-remove", "block-remove", "release", "dump"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_EQ(c.make ? Delete(c.make) : ORVASpaceDelete(kPool), -1);
    for (const char* line : c.ran) EXPECT_TRUE(Ran(line)) << line;
    for (const char* prefix : c.notRan) EXPECT_FALSE(AnyRunStartsWith(prefix)) << prefix;
    EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
    EXPECT_TRUE(Ran("hook-exit"));
  }
}

// A terminal in exclusive mode refuses every further open with EBUSY, as a mounted block device refuses an exclusive
// one: it stands in for a logical volume still in use.
class HeldTerminal {
 public:
  HeldTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0 && ioctl(slave_, TIOCEXCL) != 0) path_.clear();
  }
  HeldTerminal(const HeldTerminal&) = delete;
  HeldTerminal& operator=(const HeldTerminal&) = delete;
  ~HeldTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST(SpaceDeleteChecks, OnlyABusyVolumeHoldsTheGroup) {
  ASSERT_TRUE(ReplaceFile("/tmp/plain", "x"));
  EXPECT_EQ(deletion::ExclusiveOpenError("/tmp/plain"), 0);
  EXPECT_EQ(deletion::ExclusiveOpenError("/dev/vg7/missing"), ENOENT);
  const HeldTerminal held;
  ASSERT_FALSE(held.Path().empty());
  EXPECT_EQ(deletion::ExclusiveOpenError(held.Path()), EBUSY);

  const std::map<std::string, int> errors = {{"/dev/vg1/a", ENOENT}, {"/dev/vg1/b", EIO}, {"/dev/vg1/c", ENXIO},
                                             {"/dev/vg1/d", EBUSY},  {"/dev/vg1/e", 0},   {"/dev/vg1/f", EBUSY}};
  const auto openError = [&](const std::string& path) { return errors.at(path); };
  EXPECT_EQ(deletion::VolumeInUse({"/dev/vg1/a", "/dev/vg1/b", "/dev/vg1/c", "/dev/vg1/e"}, openError), std::nullopt);
  EXPECT_EQ(deletion::VolumeInUse({"/dev/vg1/a", "/dev/vg1/f", "/dev/vg1/d"}, openError), "/dev/vg1/f");
  EXPECT_EQ(deletion::VolumeInUse({}, openError), std::nullopt);
}

TEST_F(SpaceDelete, AVolumeInUseRefusesTheGroupRemoval) {
  const HeldTerminal held;
  ASSERT_FALSE(held.Path().empty());
  ASSERT_TRUE(MakeDirectory(kPool, 0755));
  ASSERT_EQ(symlink(held.Path().c_str(), kVolume), 0);

  EXPECT_EQ(ORVASpaceDelete(kPool), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
  EXPECT_FALSE(AnyRunStartsWith("lvm-remove"));
  EXPECT_FALSE(AnyRunStartsWith("stop"));
  EXPECT_FALSE(AnyRunStartsWith("block-remove"));
  EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
  EXPECT_EQ(LinesWith("/dev/vg1/volume_1 is in use").size(), 1U);

  // Once it is let go the pool goes, although the metadata area has no node left, as on a crashed pool.
  ASSERT_EQ(unlink(kVolume), 0);
  ASSERT_TRUE(ReplaceFile(kVolume, ""));
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  EXPECT_TRUE(Ran("lvm-remove /dev/vg1 /dev/md2 /dev/md3"));
  ASSERT_EQ(unlink(kVolume), 0);
}

TEST(SpaceDeleteChecks, OnlyLabelsOnTheSpacesDisksAreWiped) {
  const std::vector<std::string> pvs = {"/dev/sda3",  "/dev/sdb",  "/dev/sdc5",     "/dev/md2",  "/dev/nvme0n1p3",
                                        "/dev/sdaa1", "/dev/sdh1", "/dev/mapper/x", "nvme1n1p1", "/dev/sd"};
  const struct {
    std::vector<std::string> disks;
    std::vector<std::string> wiped;
  } cases[] = {
      {{"/dev/sda", "/dev/sdb", "/dev/sdc"}, {"/dev/sda3", "/dev/sdb", "/dev/sdc5"}},
      {{"sda"}, {"/dev/sda3"}},
      {{"/dev/nvme0n1", "nvme1n1"}, {"/dev/nvme0n1p3", "nvme1n1p1"}},
      {{"/dev/sdaa"}, {"/dev/sdaa1"}},
      {{"/dev/sdd"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deletion::LabelsOnDisks(pvs, c.disks), c.wiped) << Join(c.disks, ',');
  }
}

}  // namespace
}  // namespace orva::test
