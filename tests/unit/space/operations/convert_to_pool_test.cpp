/*
 * Checks the conversion of a hybrid volume into a storage pool that holds the volume, by putting
 * replacements behind the converter's neighbours. Most replacements append one text line to
 * gWorld.runs and take their answer from gWorld, so a test makes a step fail by naming the first
 * word of its line, then compares the whole list or looks for single lines. The scrubbing sections
 * live in a map in gWorld, while the flash cache configuration is really stored and the
 * placeholder area is looked for on disk. SetUp rebuilds this world, and tests that loop over
 * cases call it again for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_convert.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_request.h>
#include <orva/storage/ssd_cache.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr uint64_t kMiB = 1ULL << 20;
using Section = std::map<std::string, std::string>;

// The space listing, the registries, LVM, the space blocks, the scrubbing sections and the neighbours' operations as
// these tests set them; each test starts with a world in which everything succeeds.
struct World {
  std::vector<std::string> runs;
  // Keyed by path. The value is a factory, so each lookup hands out a new record and a caller that
  // frees one answer does not spoil the next.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;
  std::set<std::string> failing;  // the runs, by their first word, that fail
  int blockAnswer = 1;            // of ORVASpaceBlockGet
  uint64_t freeBytes = 64 * kMiB;
  std::map<std::string, Section> scrubbing;
  bool pauseCallbackRan = false;
  bool pauseFailsAfterCallback = false;  // a reload, remount or service start fails
};
// Global because the replaced C functions have no argument that could carry a test's state. SetUp
// assigns a fresh World, so no runs or failures carry over between tests.
World gWorld;

// Appends the run and answers -1 when its first word is failing.
int Run(const std::string& line) {
  // Recorded before the failure is decided, so a step that fails still shows in the list.
  gWorld.runs.push_back(line);
  // For a line without a space, find gives npos and substr returns the whole line, so "dump" can
  // be made to fail like the others.
  if (gWorld.failing.contains(line.substr(0, line.find(' ')))) {
    OLIBCErrSetEx(OLIBC_ERR_STORAGE, __FILE__, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Run;

// Answers 1 with a new record, or 0 with the output untouched when the path is not listed. Lookups
// are not recorded, so they never show in an expected run list.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  const auto space = gWorld.spaces.find(szPath);
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}
int ORVASpaceMetaGet(const char* szPath, SpaceMeta** ppEntry) {
  *ppEntry = ORVASpaceMetaAlloc();
  orva::CopyText((*ppEntry)->szPath, szPath);
  // This text marks the volume's own meta: a later meta-set line that ends in it proves that the
  // entry read here was carried over to the pool volume.
  orva::CopyText((*ppEntry)->szDesc, "family photos");
  return Run(orva::Format("meta-get %s", szPath));
}
int ORVASpaceMetaSet(const SpaceInfo* pSpace, const SpaceMeta* pEntry) {
  return Run(orva::Format("meta-set %s %s", pSpace->szPath, pEntry->szDesc));
}
// Turns the 0 or -1 of Run into the 1 or 0 of a yes/no check. It reads the disk count, so it needs
// a disk list.
int IsAddDiskInputValid(SpaceTaskType task, const AddDiskInput* pInput) {
  return Run(orva::Format("check %d %s %d", task, pInput->pSpace->szPath, pInput->pslDisks->count)) == 0 ? 1 : 0;
}
// Only the first disk is recorded, so the list must not be empty.
int ORVASpaceExpand(const AddDiskInput* pInput) {
  return Run(orva::Format("expand %s %s", pInput->pSpace->szPath, pInput->pslDisks->items[0]));
}
// The pause runs the callback as the volume pause does: -1 fails it, anything else passes.
int ORVASpaceVolumePause(const SpaceInfo* pSpace, const SpaceVolumePauseIn* pInput) {
  // A failing "pause" returns before the callback, so nothing has been renamed.
  // pauseFailsAfterCallback gives the other kind of failure, where the renaming is already done.
  if (Run(orva::Format("pause %s %u", pSpace->szReference, pInput->buildTask)) < 0) return -1;
  gWorld.pauseCallbackRan = true;
  // The callback stands on the left of the ||, so it runs even when the pause is set to fail
  // afterwards.
  return pInput->pfnCallback(pInput->pArg) == -1 || gWorld.pauseFailsAfterCallback ? -1 : 0;
}
// Builds the name from what follows "/volume", so "/volume1" gives "volume_1". The reference must
// start with that prefix, since the offset is applied without a check.
int ORVASpacePoolLvNameGet(const SpacePoolLvNameInput* pInput, char* szBuffer, size_t cbBuffer) {
  orva::CopyText(szBuffer, cbBuffer, "volume_" + std::string(pInput->szReference + std::strlen("/volume")));
  return Run(orva::Format("lv-name %s %s", pInput->szReference, pInput->szVgPath));
}
// Offers /dev/vg1 to each caller. The buffer is filled even when the run fails, so only the return
// value tells that no name was taken.
int ORVAStgCoreResourceAcquire(int type, int, const char* szOwner, char* szBuffer, size_t cbBuffer) {
  orva::CopyText(szBuffer, cbBuffer, "/dev/vg1");
  return Run(orva::Format("acquire %d %s", type, szOwner));
}
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char* szOwner) {
  return Run(orva::Format("release %d %s %s", type, szValue, szOwner));
}
// Gives the same id as a number and as text. It is not recorded itself; its text shows up in the
// reassign line.
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo*, char* szBuffer, size_t cbBuffer) {
  orva::CopyText(szBuffer, cbBuffer, "reuse_3");
  return 3;
}
int ORVAStgCoreResourceReassignPoolId(const char* szPoolId, const char* szOldOwner, const char* szNewOwner) {
  return Run(orva::Format("reassign %s %s %s", szPoolId, szOldOwner, szNewOwner));
}
int LVMLvRename(const char* szVg, const char* szOldName, const char* szNewName) {
  return Run(orva::Format("lvrename %s %s %s", szVg, szOldName, szNewName));
}
int LVMVgRename(const char* szOldVgPath, const char*, const char* szNewName) {
  return Run(orva::Format("vgrename %s %s", szOldVgPath, szNewName));
}
// The free space comes from gWorld.freeBytes, which lets a test move the group across the limit
// for a conversion without new disks.
int LVMVgSBGet(const char* szVg, LVMVgSB** ppVgSB) {
  *ppVgSB = LVMVgSBAlloc();
  orva::CopyText((*ppVgSB)->szPath, szVg);
  (*ppVgSB)->ullFree = gWorld.freeBytes;
  return 1;
}
// Describes the space as a plain volume whatever is asked, so the pool type and "@storage_pool"
// seen in a block-set line must have been put there by the converter. The block is filled even
// when the answer is 0.
int ORVASpaceBlockGet(const SpaceInfo*, SpaceBlock* pBlock) {
  orva::CopyText(pBlock->szReference, "/volume1");
  pBlock->spaceType = SPACE_TYPE_VOLUME;
  return gWorld.blockAnswer;
}
int ORVASpaceBlockSet(const SpaceInfo* pSpace, const SpaceBlock* pBlock) {
  return Run(
      orva::Format("block-set %s %u %s %s", pSpace->szPath, pBlock->spaceType, pBlock->szReference, pBlock->szVGName));
}
int ORVASpaceMapFileDump() { return Run("dump"); }
int OLIBSpaceCacheInfoSet(const SpaceInfo* pSpace, const FlashCacheConfig* pConfig) {
  return Run(orva::Format("cache-info %s %s", pSpace->szPath, pConfig->szTargetPath));
}

// Adds the stored keys to the caller's hash and answers with the hash's count, or 0 for an unknown
// section.
int ORVASpaceDataScrubbingGetSection(const char* szSection, OLIBCSzHash** ppHash) {
  const auto section = gWorld.scrubbing.find(szSection);
  if (section == gWorld.scrubbing.end()) return 0;
  for (const auto& [key, value] : section->second) OLIBCSzHashSetValue(ppHash, key.c_str(), value.c_str());
  return OLIBCSzHashCount(*ppHash);
}
// Merges into the stored section: given keys overwrite, others stay. A failing "scrub-set" returns
// before the map is touched.
int ORVASpaceDataScrubbingSetSection(const char* szSection, const OLIBCSzHash* pHash) {
  if (Run(orva::Format("scrub-set %s", szSection)) < 0) return -1;
  orva::Owned<OLIBCSzList> keys;
  OLIBCSzHashEnumKey(pHash, orva::Out(keys));
  for (const std::string& key : orva::ItemsOf(keys.get())) {
    gWorld.scrubbing[szSection][key] = OLIBCSzHashGetValue(pHash, key.c_str());
  }
  return 0;
}
// Looking up with [] creates the section when it is absent, and contains() then finds it.
int ORVASpaceDataScrubbingIsScheduled(const char* szSection) {
  return gWorld.scrubbing[szSection]["scrubbingscheduled"] == "1" ? 1 : 0;
}
// The section leaves the map before Run decides, so it is gone even if "scrub-remove" is set to
// fail.
int ORVASpaceDataScrubbingRemoveSection(const char* szSection) {
  gWorld.scrubbing.erase(szSection);
  return Run(orva::Format("scrub-remove %s", szSection));
}

namespace orva::test {
namespace {

// The caller owns the new record. A pool and the hybrid volume name themselves as parent, while a
// pool volume names its group.
SpaceInfo* MakeRecord(const char* path, uint32_t type, const char* reference, const char* parent, const char* uuid) {
  SpaceInfo* space = ORVASpaceInfoAlloc();
  CopyText(space->szPath, path);
  CopyText(space->szReference, reference);
  CopyText(space->szParent, parent);
  CopyText(space->szUUID, uuid);
  space->type = type;
  space->deviceType = SPACE_DEVICE_JVX;
  return space;
}

// The hybrid volume: group /dev/vg1000 with "lv", listed after the conversion as the pool /dev/vg1 and its volume.
Owned<SpaceInfo> HybridVolume() {
  Owned<SpaceInfo> volume(MakeRecord("/dev/vg1000/lv", SPACE_TYPE_VOLUME, "/volume1", "/dev/vg1000/lv", "space-uuid"));
  volume->pVgInfo = LVMVgInfoAlloc();
  CopyText(volume->pVgInfo->szPath, "/dev/vg1000");
  // The group's id is the owner in the acquire and release lines and the last argument of
  // OnRename. It differs from "space-uuid" so that a mix-up of the two shows.
  CopyText(volume->pVgInfo->szUUID, "vg-uuid");
  return volume;
}

// Makes a pool and its volume findable under the given group path. The lambdas copy the strings
// because they run long after this call has returned. The ids differ from the hybrid volume's, so
// a test can tell whether an id was looked up again or just copied.
void ListPool(const std::string& vg) {
  gWorld.spaces[vg] = [vg] { return MakeRecord(vg.c_str(), SPACE_TYPE_POOL, vg.c_str(), vg.c_str(), "pool-uuid"); };
  const std::string volume = vg + "/volume_1";
  gWorld.spaces[volume] = [vg, volume] {
    return MakeRecord(volume.c_str(), SPACE_TYPE_VOLUME, "/volume1", vg.c_str(), "lv-uuid");
  };
}

struct Renamed {
  int calls = 0;
  std::string text;
};
// Global for the same reason as gWorld: the rename callback gets three strings and no context
// pointer.
Renamed gRenamed;

void OnRename(const char* szNewVgPath, const char* szSpaceUuid, const char* szVgUuid) {
  ++gRenamed.calls;
  gRenamed.text = Format("%s %s %s", szNewVgPath, szSpaceUuid, szVgUuid);
}
void OnProgress(AddDiskProgress*) {}

class ConvertToPool : public ::testing::Test {
 protected:
  // Has to reset all that a conversion changes, since loops call it between cases. gWorld is
  // replaced first because ListPool and the scrubbing lines fill it; anything a test sets in
  // gWorld must come after this call.
  void SetUp() override {
    gWorld = World{};
    gRenamed = Renamed{};
    // A conversion writes the new path into the volume's record, so each run needs a new one.
    volume_ = HybridVolume();
    ClearSyslog();
    // The replaced vgrename makes no device folders, so both possible group names need one on disk
    // for the placeholder area.
    for (const char* folder : {"/dev/vg1", "/dev/vg1000"}) std::filesystem::create_directories(folder);
    ListPool("/dev/vg1");
    gWorld.scrubbing["/dev/vg1000/lv"] = {{"uuid", "space-uuid"}, {"scrubbingscheduled", "1"}};
    // The volume's path stands between two others, so the test sees that only this entry is
    // replaced and both neighbours keep their places.
    gWorld.scrubbing["ScrubbingGeneral"] = {{"raid5datascrubbingschedule", "/dev/md2,/dev/vg1000/lv,/dev/vg3"}};
  }

  // Converts volume_ and returns the converter's answer. An empty list means a conversion without
  // new disks, which has to fit into the group's free space. The request only borrows the volume
  // and the list, and both outlive the call.
  int Convert(const std::vector<std::string>& diskNames = {"/dev/sdd"}) {
    const auto disks = ListOf(diskNames);
    const JVXPoolConvertInput request{volume_.get(), disks.get(), OnProgress, OnRename, nullptr};
    return ORVAStgCoreSpaceConvertJVXVolumeToPool(&request);
  }
  // Needs the whole line to match, while RanAny looks at the first word.
  bool Ran(const std::string& run) const { return std::ranges::find(gWorld.runs, run) != gWorld.runs.end(); }
  bool RanAny(const std::string& word) const {
    // The added space ends the word, so "meta" does not match a "meta-set" line.
    return std::ranges::any_of(gWorld.runs, [&](const std::string& run) { return StartsWith(run, word + " "); });
  }

  Owned<SpaceInfo> volume_;
};

TEST_F(ConvertToPool, TheVolumeBecomesAPoolVolumeWithItsNamesIdsBlocksScrubbingAndCache) {
  Owned<FlashCacheConfig> cache;
  ASSERT_EQ(ORVAFlashCacheConfigGen(Out(cache)), 0);
  cache->szTargetUUID = strdup("space-uuid");
  cache->szTargetReference = strdup("/volume1");
  cache->szTargetPath = strdup("/dev/vg1000/lv");
  ASSERT_EQ(ORVAFlashCacheConfigSet(cache.get()), 0);

  EXPECT_EQ(Convert(), 0);
  // Comparing the whole list fixes the order as well. The volume's meta is read before the pause
  // and written back after the pool has grown; the logical volume is renamed before its group; the
  // old scrubbing section goes only after the new one and the general list are written. The
  // block-set line still carries the old path, next to the new group.
  EXPECT_EQ(gWorld.runs, (std::vector<std::string>{
                             "check 26 /dev/vg1000/lv 1",
                             "meta-get /dev/vg1000/lv",
                             "pause /volume1 26",
                             "lv-name /volume1 /dev/vg1000",
                             "acquire 5 vg-uuid",
                             "lvrename /dev/vg1000 lv volume_1",
                             "vgrename /dev/vg1000 /dev/vg1",
                             "release 6 /dev/vg1000 vg-uuid",
                             "reassign reuse_3 /dev/vg1000/lv /dev/vg1",
                             "block-set /dev/vg1000/lv 4 @storage_pool /dev/vg1",
                             "dump",
                             "scrub-set /dev/vg1",
                             "scrub-set ScrubbingGeneral",
                             "scrub-remove /dev/vg1000/lv",
                             "expand /dev/vg1 /dev/sdd",
                             "meta-set /dev/vg1/volume_1 family photos",
                             "cache-info /dev/vg1/volume_1 /dev/vg1/volume_1",
                         }));
  EXPECT_STREQ(volume_->szPath, "/dev/vg1/volume_1");
  EXPECT_EQ(gRenamed.calls, 1);
  EXPECT_EQ(gRenamed.text, "/dev/vg1 space-uuid vg-uuid");

  EXPECT_FALSE(gWorld.scrubbing.contains("/dev/vg1000/lv"));
  // The schedule flag is copied from the volume's section, but the id is the pool's own from the
  // space listing, not "space-uuid".
  EXPECT_EQ(gWorld.scrubbing["/dev/vg1"], (Section{{"uuid", "pool-uuid"}, {"scrubbingscheduled", "1"}}));
  EXPECT_EQ(gWorld.scrubbing["ScrubbingGeneral"]["raid5datascrubbingschedule"], "/dev/md2,/dev/vg1,/dev/vg3");

  // The reference "/volume1" survives the conversion, so it still finds the entry whose path has
  // changed.
  const FlashCacheConfigQuery query{.kind = FLASHCACHE_QUERY_TARGET_REFERENCE, .szTargetReference = "/volume1"};
  Owned<FlashCacheConfig> stored;
  ASSERT_EQ(ORVAFlashCacheConfigGet(&query, Out(stored)), 1);
  EXPECT_STREQ(stored->szTargetPath, "/dev/vg1/volume_1");
  // The placeholder area was made, opened and written, then removed.
  EXPECT_EQ(LinesWith("dummy meta file").size(), 0U);
  EXPECT_EQ(LinesWith("pool meta").size(), 0U);
  EXPECT_FALSE(Exists("/dev/vg1/orva_vg_reserved_area"));
  // SetUp does not touch the stored cache configuration, so the test deletes its own entry;
  // otherwise later conversions of "/volume1" would find it.
  EXPECT_EQ(ORVAFlashCacheConfigDelete(&query), 1);
}

// A volume that fills its group converts only with new disks: past the renaming the pool could not get its metadata.
TEST_F(ConvertToPool, WithoutDisksTheGroupMustHoldThePoolMetadata) {
  // One byte under the limit: 12582911 free bytes are refused here, and 12582912 are enough below.
  gWorld.freeBytes = 12 * kMiB - 1;
  EXPECT_EQ(Convert({}), -1);
  EXPECT_FALSE(RanAny("pause"));
  const auto bad = LinesWith("Bad parameter");
  // Counts only lines that are exactly this text, not longer messages that contain it.
  EXPECT_EQ(std::ranges::count_if(bad, [](const LoggedLine& line) { return line.text == "Bad parameter"; }), 1);

  // Clears the runs of the refused attempt. The free space is set after it, because a fresh World
  // goes back to 64 MiB.
  SetUp();
  gWorld.freeBytes = 12 * kMiB;
  EXPECT_EQ(Convert({}), 0);
  EXPECT_FALSE(RanAny("check"));
  EXPECT_FALSE(RanAny("expand"));
  EXPECT_TRUE(Ran("meta-set /dev/vg1/volume_1 family photos"));
}

// Until "lv" carries its pool name nothing may call the space a pool; an id taken for the new group goes back.
TEST_F(ConvertToPool, ARenamingThatStopsBeforeTheGroupLeavesTheBlocksAlone) {
  struct Case {
    const char* failing;
    bool released;
  };
  // Only in the "lvrename" case has an id been taken by the time of the failure. "lv-name" fails
  // before "acquire" is reached, and a failed "acquire" leaves nothing to give back.
  for (const Case& c : {Case{"lv-name", false}, Case{"acquire", false}, Case{"lvrename", true}}) {
    SetUp();
    gWorld.failing = {c.failing};
    EXPECT_EQ(Convert(), -1) << c.failing;
    // The new name goes back under type 5, the one it was acquired with. A finished conversion
    // gives up the old name instead, under type 6.
    EXPECT_EQ(Ran("release 5 /dev/vg1 vg-uuid"), c.released) << c.failing;
    for (const char* word : {"vgrename", "block-set", "dump", "scrub-set", "expand", "meta-set"}) {
      EXPECT_FALSE(RanAny(word)) << c.failing << " " << word;
    }
    EXPECT_STREQ(volume_->szPath, "/dev/vg1000/lv") << c.failing;
    EXPECT_EQ(gRenamed.calls, 0) << c.failing;
    EXPECT_FALSE(LinesWith("Failed to change config").empty()) << c.failing;
  }
}

TEST_F(ConvertToPool, AGroupThatKeepsItsNameIsCarriedOnUnderIt) {
  gWorld.failing = {"vgrename"};
  // When the group keeps its name, the pool and its volume are looked up under /dev/vg1000, so
  // they must be listed there too.
  ListPool("/dev/vg1000");
  // A failed group rename does not fail the conversion: the logical volume already has its pool
  // name, and the later steps use the old group path.
  EXPECT_EQ(Convert(), 0);
  EXPECT_FALSE(RanAny("reassign"));
  EXPECT_TRUE(Ran("block-set /dev/vg1000/lv 4 @storage_pool /dev/vg1000"));
  EXPECT_TRUE(Ran("expand /dev/vg1000 /dev/sdd"));
  EXPECT_TRUE(Ran("meta-set /dev/vg1000/volume_1 family photos"));
  EXPECT_STREQ(volume_->szPath, "/dev/vg1000/volume_1");
}

// After the renaming, a failure that leaves the pool whole is tolerated; one that leaves its blocks stale fails.
TEST_F(ConvertToPool, FailuresAfterTheRenaming) {
  // A result of 0 marks a failure that is tolerated. arrange runs after SetUp, which would
  // otherwise undo it.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int result;
  };
  const std::vector<Case> cases = {
      {"map dump", [] { gWorld.failing = {"dump"}; }, 0},
      {"scrubbing", [] { gWorld.failing = {"scrub-set"}; }, 0},
      {"no block", [] { gWorld.blockAnswer = 0; }, -1},
      {"block write", [] { gWorld.failing = {"block-set"}; }, -1},
      {"expansion", [] { gWorld.failing = {"expand"}; }, -1},
      {"meta", [] { gWorld.failing = {"meta-set"}; }, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(Convert(), c.result) << c.name;
    // The renaming itself always finished, and the placeholder never stays.
    EXPECT_TRUE(Ran("vgrename /dev/vg1000 /dev/vg1")) << c.name;
    // The caller's record has the new path even in the cases that answer -1, so that answer alone
    // does not mean the volume is unchanged.
    EXPECT_STREQ(volume_->szPath, "/dev/vg1/volume_1") << c.name;
    EXPECT_EQ(gRenamed.calls, 1) << c.name;
    EXPECT_FALSE(Exists("/dev/vg1/orva_vg_reserved_area")) << c.name;
  }
}

// A pause that fails once the volume is renamed still leaves a finished pool: grown, with the volume's meta on the
// pool volume; one that fails before the renaming changes nothing after it.
TEST_F(ConvertToPool, APauseThatFailsAfterTheRenamingStillFinishesThePool) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool finished;
  };
  const std::vector<Case> cases = {
      {"after the renaming", [] { gWorld.pauseFailsAfterCallback = true; }, true},
      {"before the callback", [] { gWorld.failing = {"pause"}; }, false},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    // Both cases answer -1, so only the recorded runs tell a finished pool from an untouched
    // volume.
    EXPECT_EQ(Convert(), -1) << c.name;
    EXPECT_EQ(Ran("expand /dev/vg1 /dev/sdd"), c.finished) << c.name;
    EXPECT_EQ(Ran("meta-set /dev/vg1/volume_1 family photos"), c.finished) << c.name;
    EXPECT_EQ(LinesWith("Failed to change config").size(), 1U) << c.name;
    EXPECT_FALSE(Exists("/dev/vg1/orva_vg_reserved_area")) << c.name;
  }
}

TEST_F(ConvertToPool, RefusedBeforeThePause) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"disks refused", [] { gWorld.failing = {"check"}; }},
      {"no meta", [] { gWorld.failing = {"meta-get"}; }},
      {"no group", [this] { volume_->pVgInfo = nullptr; }},
  };
  for (const Case& c : cases) {
    SetUp();
    // One case sets this pointer to null. It is kept here and put back after the call, since
    // nothing else would point to the group any more.
    LVMVgInfo* group = volume_->pVgInfo;
    // The "no group" lambda reads volume_ through this when it is called, so it changes the record
    // that SetUp has just made.
    c.arrange();
    EXPECT_EQ(Convert(), -1) << c.name;
    volume_->pVgInfo = group;
    EXPECT_FALSE(RanAny("pause")) << c.name;
  }
  EXPECT_EQ(ORVAStgCoreSpaceConvertJVXVolumeToPool(nullptr), -1);
  // volume_ has its group again by now, so this refusal comes from the null members of the
  // request.
  const JVXPoolConvertInput noProgress{volume_.get(), nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(ORVAStgCoreSpaceConvertJVXVolumeToPool(&noProgress), -1);
}

}  // namespace
}  // namespace orva::test
