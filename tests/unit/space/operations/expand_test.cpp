/*
 * Runs the space expansion entry points against in-process replacements for the hooks, the space
 * model, the md layer and LVM, all defined here at global scope under the library's names.
 * Replacements that stand for work write one line of text to gRuns, and gWorld decides what they
 * answer and which lines fail; a few plain queries answer without leaving a line. A test fills
 * gWorld, builds a space record and an AddDiskInput, calls an entry point, then checks the
 * recorded lines and their order, the last error and the syslog. Both globals are shared by the
 * whole file, so the fixture resets them before each test, and a test that calls an entry point
 * repeatedly clears gRuns itself where earlier lines would mislead its checks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/space_request.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/expand_steps.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * kKiB;
// One GiB holds as many KiB as one MiB holds bytes, 1,048,576. So 20 * kGiBInKiB is 20 GiB counted
// in KiB, and one more factor of kKiB turns it into bytes.
constexpr uint64_t kGiBInKiB = kMiB;
// The extent size LVMVgSBGet reports. Tests set the group's free space to exactly this, or to one
// byte less, to stand on either side of one whole free extent.
constexpr uint64_t kExtentBytes = 4 * kMiB;

// What the model, the block-device layers, the hooks and the other operations show and answer in place of the
// library's; every test starts with nothing failing.
struct World {
  // Factories and not records, because the reader of a listing takes ownership of what it gets and
  // may read the same path several times in one run.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;  // the listing, by space path
  // Kept apart from the arrays inside a space record: a space can name an array that RAIDInfoGet
  // no longer finds, which is how a vanished array is played.
  std::map<std::string, ArraySpec> arrays;                    // running arrays, by md path
  // In KiB. A path with no entry makes RAIDExpansible answer 0, so that array has nothing to grow
  // into.
  std::map<std::string, uint64_t> reachableKiB;               // member sizes RAIDExpansible offers
  // A path with no entry reads as RAID_SYNC_IDLE.
  std::map<std::string, uint32_t> syncs;                      // sync_action of arrays, by md path
  // In bytes, while the growth targets are in KiB. Unset means no cap: the query answers 0 and
  // leaves its output alone.
  std::optional<uint64_t> fsCapBytes;                         // the file system's member cap, when it applies
  // By physical volume path; the tests use "1" for one that can grow and "0" for one that cannot.
  std::map<std::string, std::string> pvExpansible;            // as pvs reports it
  uint64_t vgFreeBytes = 0;
  // In bytes. With 0 the tests expect lvextend to be given size 0, while a cap from 1 byte up to
  // just under 1 MiB means no lvextend at all.
  uint64_t lvCapBytes = 0;
  bool inputValid = true;
  // What a hook's before action answers; the tests use 1 to make it refuse. After actions answer 0
  // regardless.
  int beforeAnswer = 0;
  bool arrayActive = true;
  std::set<std::string> disksInUse;
  std::optional<int> diskUseAnswer;         // what the disk-use query answers whatever the disks
  // Counted down at each read. With 2, the first two reads succeed and the third fails; the
  // counter is then below zero, so reads after that succeed again.
  std::optional<int> spaceReadsBeforeFail;  // reads of a space that succeed before one fails
  // Matched against the whole line, arguments included, so a failure can be aimed at one device
  // and leave the same step on another device working.
  std::set<std::string> failing;            // runs that fail, as they are recorded
  // Makes the decision step succeed without handing out an action list.
  bool emptyPlan = false;
};
World gWorld;
std::vector<std::string> gRuns;

// Records a run; answers whether the world makes it fail.
bool Run(const std::string& line) {
  // Recorded before the failure is looked up, so a step that fails still shows in gRuns and a test
  // can prove it was reached.
  gRuns.push_back(line);
  return gWorld.failing.count(line) > 0;
}

// Sets the last error as well as failing. Replacements that answer a bare -1 or 1 leave the last
// error alone, so an error code checked after one of those was set by the expansion code.
int Fail(int code) {
  OLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

bool Ran(const std::string& line) { return std::find(gRuns.begin(), gRuns.end(), line) != gRuns.end(); }

// Position of the first match, or -1 when the line was not recorded. The order loops start from -1
// and ask for something greater, so a step that did not run fails them too.
int At(const std::string& line) {
  const auto found = std::find(gRuns.begin(), gRuns.end(), line);
  return found == gRuns.end() ? -1 : static_cast<int>(found - gRuns.begin());
}

// Compares from the start of the line, so "create" does not match "pvcreate", and "hook 3" does
// not match "hook-args 3".
bool AnyRunStartsWith(const std::string& prefix) {
  return std::any_of(gRuns.begin(), gRuns.end(), [&](const std::string& run) { return StartsWith(run, prefix); });
}

// An empty list gives empty text, which leaves lines such as "multi-wait " ending in a space; the
// expected strings must keep that space.
std::string Joined(const OLIBCSzList* list) {
  std::string text;
  for (const auto& item : ItemsOf(list)) text += (text.empty() ? "" : ",") + item;
  return text;
}

// Partition 3 of every disk.
Owned<OLIBCSzList> PartitionsOf(const OLIBCSzList* disks) {
  // Plain appending: /dev/sdd becomes /dev/sdd3. The expected lines throughout the tests depend on
  // this naming.
  std::vector<std::string> parts;
  for (const auto& disk : ItemsOf(disks)) parts.push_back(disk + "3");
  return ListOf(parts);
}

}  // namespace
}  // namespace orva::test

using orva::Format;
using orva::test::Fail;
using orva::test::gWorld;
using orva::test::Joined;
using orva::test::Run;

// Hooks.
int SpacePluginExpandInit(OLIBPluginHandle* pHandle) {
  *pHandle = 1;
  // The handle written above is 1 here, 2 for expand_lv and 3 for expand_unallocated. It appears
  // in the later argument, action and exit lines, which tells the hooks apart when the unallocated
  // growth runs inside an expansion.
  return Run("hook-init expand") ? Fail(OLIBC_ERR_CREATE) : 0;
}
int SpacePluginExpandLVInit(OLIBPluginHandle* pHandle) {
  *pHandle = 2;
  return Run("hook-init expand_lv") ? Fail(OLIBC_ERR_CREATE) : 0;
}
int SpacePluginExpandUnallocatedInit(OLIBPluginHandle* pHandle) {
  *pHandle = 3;
  return Run("hook-init expand_unallocated") ? Fail(OLIBC_ERR_CREATE) : 0;
}
int SpacePluginSetAddDiskArgs(OLIBPluginHandle handle, const AddDiskInput*) {
  return Run(Format("hook-args %d add-disk", static_cast<int>(handle))) ? -1 : 0;
}
int SpacePluginSetExpandLVArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace, uint64_t ullNewSizeMB) {
  return Run(Format("hook-args %d %s %llu", static_cast<int>(handle), pSpace->szPath,
                    static_cast<unsigned long long>(ullNewSizeMB)))
             ? -1
             : 0;
}
int SpacePluginSetSpaceArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace) {
  return Run(Format("hook-args %d %s", static_cast<int>(handle), pSpace->szPath)) ? -1 : 0;
}
int SpacePluginAction(int action, OLIBPluginHandle handle, int result, int) {
  // The failure answer of Run is dropped here, so naming an action line in gWorld.failing has no
  // effect; a before action is made to refuse through beforeAnswer.
  Run(Format("hook %d %s result=%d", static_cast<int>(handle), action == SPACE_PLUGIN_BEFORE ? "before" : "after",
             result));
  return action == SPACE_PLUGIN_BEFORE ? gWorld.beforeAnswer : 0;
}
void OLIBPluginExit(OLIBPluginHandle handle) { Run(Format("hook-exit %d", static_cast<int>(handle))); }

// The add-disk internals and the other operations.
int IsAddDiskInputValid(SpaceTaskType task, const AddDiskInput*) {
  Run(Format("valid %d", task));
  // The comma expression sets the error and then yields 0, because this check reports a bad input
  // as 0 and not as -1.
  return gWorld.inputValid ? 1 : (Fail(OLIBC_ERR_NOT_SUPPORTED), 0);
}
void NotifyAddDiskProgress(const AddDiskInput*, int step, const char* szDevice) {
  Run(Format("progress %d %s", step, szDevice ? szDevice : "-"));
}
void NotifyAddDiskProgressMultiDev(const AddDiskInput*, int step, OLIBCSzList* pslDevices) {
  Run(Format("progress %d %s", step, Joined(pslDevices).c_str()));
}
int InitDisks(const SpaceInfo*, const RAIDInfo* pRAID, const OLIBCSzList* pslDisks, OLIBCSzList** ppParts) {
  // A failure returns before the output list is written. On success the caller owns the list.
  if (Run(Format("init-disks %s %s", pRAID ? pRAID->szPath : "-", Joined(pslDisks).c_str()))) return -1;
  *ppParts = orva::test::PartitionsOf(pslDisks).release();
  return 0;
}
int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList** ppNames, SpacePartitionList**) {
  const char* md = pInput->pRAIDInfo ? pInput->pRAIDInfo->szPath : "-";
  // Without an array the md field reads "-", as it does for the unfinished hybrid expansion. The
  // partition list output is left untouched.
  if (Run(Format("disk-init %s %s", md, Joined(pInput->pslDisks).c_str()))) return Fail(OLIBC_ERR_STORAGE);
  if (ppNames) *ppNames = orva::test::PartitionsOf(pInput->pslDisks).release();
  return 0;
}
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts) {
  return Run(Format("check %s %s", szMdPath, Joined(pslParts).c_str())) ? -1 : 0;
}
int GetLvExpandedSize(const char* szVgPath, const char* szVolumePath, uint64_t* pullSize) {
  *pullSize = gWorld.lvCapBytes;
  return Run(Format("lv-cap %s %s", szVgPath, szVolumePath)) ? -1 : 0;
}
int CheckRAIDMaxExpansibleSizeByFsLimit(const SpaceInfo*, uint64_t* pullSize, int blPerMember) {
  // Three answers: -1 for a failed query, 0 for no cap with the output untouched, and 1 with a cap
  // in bytes.
  if (Run(Format("fs-cap %d", blPerMember))) return -1;
  if (!gWorld.fsCapBytes) return 0;
  *pullSize = *gWorld.fsCapBytes;
  return 1;
}
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char* szMdPath, const OLIBCSzList* pslParts) {
  return Run(Format("add %s %s", szMdPath, Joined(pslParts).c_str())) ? -1 : 0;
}
// The worn disk is the last one given.
int ReorderDevListByLife(const OLIBCSzList* pslPartitions, OLIBCSzList** ppOut) {
  auto parts = orva::ItemsOf(pslPartitions);
  // Rotating through reverse iterators by one moves the last element to the front and keeps the
  // others in order: sdf3, sdg3, sdh3 becomes sdh3, sdf3, sdg3.
  std::rotate(parts.rbegin(), parts.rbegin() + 1, parts.rend());
  for (const auto& part : parts) OLIBCSzListPush(ppOut, part.c_str());
  // The reordered list has been handed out by now, even when this answers -1.
  return Run("reorder") ? -1 : 0;
}
int ORVASpaceJVXAddDisk(const AddDiskInput*, int mode) { return Run(Format("jvx-add-disk %d", mode)) ? -1 : 0; }
int ORVASpaceJVXUnusedPartitionGet(const SpaceInfo* pSpace, const OLIBCSzList* pslExtraDisks,
                                   const OLIBCSzList* pslPartitions, SpacePartitionList** ppOut) {
  // The line shows both the extra disks and the enumerated partitions, so a test can see that the
  // two lists arrived in their own places.
  if (Run(Format("unused %s %s %s", pSpace->szPath, Joined(pslExtraDisks).c_str(), Joined(pslPartitions).c_str()))) {
    return -1;
  }
  *ppOut = ORVASpacePartitionListAlloc();
  (*ppOut)->partNo = 5;
  return 0;
}
int ORVASpaceRAIDActionDecide(SpaceTaskType task, const SpaceInfo*, SpacePartitionList* pGroups, RAIDAction** ppList,
                              int blNoGrow, const char* szReplacedDisk) {
  // The part number in this line ties steps together: ORVASpaceJVXUnusedPartitionGet hands out
  // partition 5, so part=5 proves that its list was the one passed on.
  if (Run(Format("decide %d part=%d nogrow=%d replaced=%s", task, pGroups ? pGroups->partNo : -1, blNoGrow,
                 szReplacedDisk ? szReplacedDisk : "-"))) {
    return -1;
  }
  // For an empty plan the output is left as the caller set it, while the answer still says
  // success.
  if (!gWorld.emptyPlan) *ppList = ORVASpaceRAIDActionAlloc();
  return 0;
}
int ORVASpaceJVXAddPartition(const AddDiskInput*, SpacePartitionList*, RAIDAction* pActions) {
  // A missing plan is refused without a recorded line and without touching the last error.
  if (!pActions) return -1;
  return Run("jvx-add-partition") ? Fail(OLIBC_ERR_STORAGE) : 0;
}

// The space model.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (Run(Format("space-get %s", szPath))) return Fail(OLIBC_ERR_READ);
  // Reached only when the read is not already failing by its line, so such reads do not use up the
  // count.
  if (gWorld.spaceReadsBeforeFail && (*gWorld.spaceReadsBeforeFail)-- == 0) return Fail(OLIBC_ERR_READ);
  const auto space = gWorld.spaces.find(szPath);
  // An unknown path is not an error: it answers 0, no spaces found, and leaves the output alone.
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}
int ORVASpaceMapFileDump() { return Run("dump") ? -1 : 0; }
int ORVASpaceDiskIsInUse(const OLIBCSzList* pDisks) {
  // A fixed answer wins over the set of disks in use, which allows -1, a query that cannot tell.
  // Nothing is recorded here, so a refusal based on this query leaves gRuns empty.
  if (gWorld.diskUseAnswer) return *gWorld.diskUseAnswer;
  for (const auto& disk : orva::ItemsOf(pDisks)) {
    if (gWorld.disksInUse.count(disk)) return 1;
  }
  return 0;
}
int ORVASpaceBlockInit(const SpaceBlockInitInput* pInput, SpaceBlock*) {
  return Run(Format("block-init %d %s %s", pInput->kind, pInput->pSpace->szPath, pInput->szRAIDPath)) ? -1 : 0;
}
int ORVASpaceBlockSet(const SpaceInfo* pSpace, const SpaceBlock*) {
  return Run(Format("block-set %s", pSpace->szPath)) ? -1 : 0;
}
int ORVASpaceDiskBlockSet(const OLIBCSzList* disks, const SpaceBlock*) {
  return Run(Format("disk-block-set %s", Joined(disks).c_str())) ? -1 : 0;
}
int ORVASpacePoolLvExpand(const char* szVgPath, const char* szLv, uint64_t ullSizeMiB) {
  return Run(Format("pool-lv-expand %s %s %llu", szVgPath, szLv, static_cast<unsigned long long>(ullSizeMiB))) ? -1 : 0;
}
int ORVAVSpaceResizeAll(const VSpaceResizeAllInput* pInput, char*, int) {
  return Run(Format("layers %s", pInput->pSpace->szPath)) ? -1 : 0;
}
int ORVAStgCoreResourceAcquire(int type, int bRecord, const char*, char* szBuffer, size_t cbBuffer) {
  // Each acquired array path is /dev/md5, so every create, pvcreate and vgextend line for a new
  // array names it.
  orva::CopyText(szBuffer, cbBuffer, "/dev/md5");
  return Run(Format("acquire %d %d", type, bRecord)) ? Fail(OLIBC_ERR_REGISTRY) : 0;
}
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char*) {
  // Giving an id back cannot be made to fail; the line is only recorded.
  Run(Format("release %d %s", type, szValue));
  return 0;
}
int PartitionPathEnum(const PartitionPathFilter*, OLIBCSzList** ppList) {
  if (Run("partitions")) return -1;
  // The sd?5 names differ from the sd?3 names of PartitionsOf, so lines show whether a partition
  // was enumerated or freshly made.
  for (const char* part : {"/dev/sda5", "/dev/sdb5", "/dev/sdd5"}) OLIBCSzListPush(ppList, part);
  return (*ppList)->count;
}

// The md layer.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto array = gWorld.arrays.find(szPath);
  // A missing array answers 0 and sets the not-found error; a found one is built anew for each
  // call and belongs to the caller.
  if (array == gWorld.arrays.end()) {
    Fail(OLIBC_ERR_NOT_FOUND);
    return 0;
  }
  *ppInfo = orva::test::MakeArray(array->second);
  return 1;
}
// Failure here is 1 and not -1, and the same holds for RAIDExpand; callers have to test for
// nonzero.
int RAIDDevCountChange(const char* szMdPath, int count) { return Run(Format("count %s +%d", szMdPath, count)) ? 1 : 0; }
int RAIDRebuildingWait(const char* szMdPath, int32_t statusMask) {
  return Run(Format("wait %s %d", szMdPath, statusMask)) ? -1 : 0;
}
int RAIDRebuildingMultiWait(const OLIBCSzList* mdPaths) {
  return Run(Format("multi-wait %s", Joined(mdPaths).c_str())) ? -1 : 0;
}
int RAIDSyncStatusGet(const char* szMdPath, uint32_t* pSyncState) {
  const auto sync = gWorld.syncs.find(szMdPath);
  *pSyncState = sync == gWorld.syncs.end() ? static_cast<uint32_t>(RAID_SYNC_IDLE) : sync->second;
  return 0;
}
int RAIDExpansible(const RAIDInfo* info, uint64_t* pullNewSizeKiB) {
  const auto reach = gWorld.reachableKiB.find(info->szPath);
  // Answers 1 with a size in KiB when the array can grow and 0 when it cannot, again without a
  // recorded line.
  if (reach == gWorld.reachableKiB.end()) return 0;
  *pullNewSizeKiB = reach->second;
  return 1;
}
int RAIDExpand(const char* szMdPath, uint64_t sizeKiB) {
  return Run(Format("raid-expand %s %llu", szMdPath, static_cast<unsigned long long>(sizeKiB))) ? 1 : 0;
}
int RAIDCreate(const RAIDCreateArgs* args) {
  // The line carries the level, superblock version, device count and member order, so a single
  // string comparison checks all the creation arguments.
  return Run(Format("create %s level=%u sb=%d.%d devices=%d spares=%d %s", args->szMdPath, args->level,
                    args->pVersion->major, args->pVersion->minor, args->raidDevices, args->spares,
                    Joined(args->pMembers).c_str()))
             ? -1
             : 0;
}
int OLIBRaidCheckActive(const char*) { return gWorld.arrayActive ? 1 : 0; }
int RAIDRemove(const RAIDInfo* info) { return Run(Format("raid-remove %s", info->szPath)) ? -1 : 0; }

// LVM.
int LVMPvCreate(const char* szDevPath) { return Run(Format("pvcreate %s", szDevPath)) ? -1 : 0; }
int LVMVgExpand(const char* szVgPath, const char* szPvPath) {
  return Run(Format("vgextend %s %s", szVgPath, szPvPath)) ? -1 : 0;
}
int LVMLvExpand(const char* szVgPath, const char* szLvName, uint64_t sizeMiB) {
  return Run(Format("lvextend %s %s %llu", szVgPath, szLvName, static_cast<unsigned long long>(sizeMiB))) ? -1 : 0;
}
int LVMVgSBGet(const char* szVg, LVMVgSB** ppVgSB) {
  // Built anew for every call and handed to the caller. The free size is the same before and after
  // a pvresize, since it comes straight from gWorld.
  LVMVgSB* group = LVMVgSBAlloc();
  orva::CopyText(group->szPath, szVg);
  group->ullFree = gWorld.vgFreeBytes;
  group->ullExtentSize = orva::test::kExtentBytes;
  *ppVgSB = group;
  return 1;
}
int LVMPvExpansible(OLIBCSzHash** ppExpansible, OLIBCSzHash**) {
  if (Run("pvs")) return -1;
  // Only the first output is filled; the second hash is ignored.
  for (const auto& [pv, value] : gWorld.pvExpansible) OLIBCSzHashSetValue(ppExpansible, pv.c_str(), value.c_str());
  return 0;
}
int LVMPvExpand(const LVMVgInfo* pVgInfo) { return Run(Format("pvresize %s", pVgInfo->szPath)) ? -1 : 0; }

namespace orva::test {
namespace {

namespace expansion = space::expansion;

constexpr const char* kVolume = "/dev/vg1/lv";
constexpr const char* kGroup = "/dev/vg1";
// An empty file at this path is enough to cap member growth; the tests expect 10 GiB per member
// while it exists.
constexpr const char* kMarker = "/tmp/volume.10";

// Returns a plain pointer for the caller to take over; the tests hand it straight to a space's
// pVgInfo.
LVMVgInfo* Group(const std::vector<std::string>& pvs) {
  LVMVgInfo* group = LVMVgInfoAlloc();
  CopyText(group->szPath, kGroup);
  CopyText(group->szName, "vg1");
  for (const auto& pv : pvs) OLIBCSzListPush(&group->pPvList, pv.c_str());
  return group;
}

// Sets just the path. Cases that set just the level instead still expect /dev/md2 in their lines,
// so they rely on ArraySpec's default path.
const ArraySpec kRaid5{.path = "/dev/md2"};

// A volume of one RAID5 under a volume group.
Owned<SpaceInfo> Volume(uint32_t deviceType = SPACE_DEVICE_RAID_GROUP, std::vector<ArraySpec> arrays = {kRaid5}) {
  // Whatever arrays are passed, the group set below lists /dev/md2 alone as its physical volume. A
  // space of several arrays therefore builds its own record.
  auto space = MakeSpace(kVolume, SPACE_TYPE_VOLUME, deviceType, arrays);
  space->pVgInfo = Group({"/dev/md2"});
  return space;
}

// The world's listing hands out a fresh record each time.
void List(const char* path, std::function<Owned<SpaceInfo>()> make) {
  // The factory is copied into the closure, but whatever it captured by reference must stay alive
  // until the last read. release() gives the record to the reader, as the C interface expects.
  gWorld.spaces[path] = [make] { return make().release(); };
}

class SpaceExpand : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    gRuns.clear();
    // The marker is a real file outside the process, so one left by an aborted run would cap
    // growth in tests that expect none. It is removed both before and after each test.
    unlink(kMarker);
    ClearSyslog();
  }
  void TearDown() override { unlink(kMarker); }
};

// The input borrows the space and the disk list; both must outlive it, so callers keep them in
// named variables.
AddDiskInput InputFor(SpaceInfo& space, OLIBCSzList* disks) {
  AddDiskInput input{};
  input.pSpace = &space;
  input.pslDisks = disks;
  return input;
}

// Covers the three outcomes of ArrayGrowthTarget: a size in KiB to grow to, 0 for as large as
// possible, and nullopt for leaving the array alone. The two caps differ at the edge: a marker
// equal to the reach is passed on as a size, while a file-system cap equal to the reach counts as
// no cap. A target at or below the present size gives nullopt, so 20 GiB reach, 8 GiB present and
// a 5 GiB cap leaves the array as it is.
TEST(ExpansionTarget, CapsAndThePresentSizeDecideTheMemberSize) {
  constexpr uint64_t G = kGiBInKiB;
  struct Case {
    const char* name;
    uint64_t reachable, present;
    std::optional<uint64_t> marker, fileSystem;
    std::optional<uint64_t> target;
  };
  const Case cases[] = {
      {"no cap: the largest", 20 * G, 5 * G, {}, {}, 0},
      {"marker below the reach", 20 * G, 5 * G, 10 * G, {}, 10 * G},
      {"marker equal to the reach is passed", 20 * G, 5 * G, 20 * G, {}, 20 * G},
      {"marker above the reach", 20 * G, 5 * G, 30 * G, {}, 0},
      {"file system below the reach", 20 * G, 5 * G, {}, 12 * G, 12 * G},
      {"file system equal to the reach", 20 * G, 5 * G, {}, 20 * G, 0},
      {"the lower of both caps", 20 * G, 5 * G, 15 * G, 12 * G, 12 * G},
      {"file system below the present size", 20 * G, 8 * G, {}, 5 * G, std::nullopt},
      {"file system at the present size", 20 * G, 8 * G, {}, 8 * G, std::nullopt},
      {"marker below the present size", 20 * G, 12 * G, 10 * G, {}, std::nullopt},
      {"marker at the reach, at the present size", 8 * G, 8 * G, 8 * G, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure, since the loop itself would not show which row broke.
    EXPECT_EQ(expansion::ArrayGrowthTarget(c.reachable, c.present, {c.marker, c.fileSystem}), c.target) << c.name;
  }
}

TEST_F(SpaceExpand, UnallocatedGrowthCapsArraysByTheMarkerAndNeverShrinksOne) {
  // md2 uses 8 GiB per member, md3 3 GiB; both could reach 20 GiB; the file system allows 5 GiB per member.
  const std::vector<ArraySpec> arrays = {{.path = "/dev/md2", .devSize = 8 * kGiBInKiB * kKiB},
                                         {.path = "/dev/md3", .devSize = 3 * kGiBInKiB * kKiB}};
  List(kVolume, [&] {
    auto space = MakeSpace(kVolume, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, arrays);
    space->pVgInfo = Group({"/dev/md2", "/dev/md3"});
    return space;
  });
  // Reach is in KiB while the file-system cap below is in bytes, so 5 GiB is written with one more
  // factor of kKiB. The growth has to convert it back for md3 to receive 5,242,880.
  gWorld.reachableKiB = {{"/dev/md2", 20 * kGiBInKiB}, {"/dev/md3", 20 * kGiBInKiB}};
  gWorld.fsCapBytes = 5 * kGiBInKiB * kKiB;
  gWorld.syncs = {{"/dev/md3", RAID_SYNC_RESHAPE}};
  // The first record is read through the listing itself, then given an owner; the entry point
  // reads further ones on its own.
  auto space = gWorld.spaces[kVolume]();
  const Owned<SpaceInfo> owner(space);
  AddDiskInput input = InputFor(*space, nullptr);

  EXPECT_EQ(ORVASpaceExpandUnalloc(&input), 0);
  // md2 already uses 8 GiB per member, above the 5 GiB cap, so it is skipped and logged while md3
  // grows from 3 to 5 GiB in the same call.
  EXPECT_FALSE(AnyRunStartsWith("raid-expand /dev/md2"));
  EXPECT_TRUE(Ran(Format("raid-expand /dev/md3 %llu", static_cast<unsigned long long>(5 * kGiBInKiB))));
  EXPECT_TRUE(Ran("progress 4 /dev/md3"));
  // The reshape running on md3 ends before the hook's before action.
  EXPECT_LT(At("wait /dev/md3 3"), At("hook 3 before result=0"));
  EXPECT_EQ(LinesWith("/dev/md2 keeps its member size").size(), 1U);
  // The handle is released last, right after the after action has heard the result.
  EXPECT_EQ(gRuns.back(), "hook-exit 3");
  EXPECT_EQ(gRuns[gRuns.size() - 2], "hook 3 after result=0");

  // The marker caps a growth that no file system limits; without it the array grows to the largest size.
  gWorld.fsCapBytes.reset();
  gWorld.syncs.clear();
  // The content is empty, so it is the presence of the file that sets the cap.
  ASSERT_TRUE(ReplaceFile(kMarker, ""));
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandUnalloc(&input), 0);
  EXPECT_TRUE(Ran(Format("raid-expand /dev/md3 %llu", static_cast<unsigned long long>(10 * kGiBInKiB))));
  ASSERT_EQ(unlink(kMarker), 0);
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandUnalloc(&input), 0);
  EXPECT_TRUE(Ran("raid-expand /dev/md3 0"));
  // Size 0 asks for the largest size, and without any cap it goes to both arrays.
  EXPECT_TRUE(Ran("raid-expand /dev/md2 0"));
}

// Separates two decisions: whether the physical volumes are resized, and whether the logical
// volume is extended afterwards. For a volume, either a growable physical volume or free room
// already in the group is enough to start. The SSD cache row is resized with neither, and the pool
// row is resized but its logical volumes stay as they are.
TEST_F(SpaceExpand, UnallocatedGrowthOfTheGroupByKindOfSpace) {
  struct Case {
    const char* name;
    uint32_t type;
    bool pvGrows;
    uint64_t freeBytes;  // of the group, before and after the physical volumes grew
    bool resized;
    const char* lvextend;  // nullptr: not run
    int result;
  };
  // 100 extents of 4 MiB, 400 MiB, well above the single extent needed to extend a logical volume.
  constexpr uint64_t kRoom = 100 * kExtentBytes;
  const Case cases[] = {
      {"volume whose physical volume grows", SPACE_TYPE_VOLUME, true, kRoom, true, "lvextend /dev/vg1 lv 0", 0},
      {"volume left with free room earlier", SPACE_TYPE_VOLUME, false, kRoom, true, "lvextend /dev/vg1 lv 0", 0},
      {"volume with nothing to grow", SPACE_TYPE_VOLUME, false, 0, false, nullptr, 0},
      {"unused space grows its lv", SPACE_TYPE_UNUSED, true, kRoom, true, "lvextend /dev/vg1 lv 0", 0},
      {"LUN", SPACE_TYPE_LUN, true, kRoom, true, "lvextend /dev/vg1 lv 0", 0},
      {"pool keeps its logical volumes", SPACE_TYPE_POOL, true, kRoom, true, nullptr, 0},
      {"SSD cache", SPACE_TYPE_SSD_CACHE, false, 0, true, nullptr, 0},
      {"no free extent after the resize", SPACE_TYPE_VOLUME, true, kExtentBytes - 1, true, nullptr, 0},
      {"unknown type", 0, true, kRoom, true, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gWorld is not reset between rows, so every value a row depends on has to be assigned below.
    gRuns.clear();
    // The closure holds c by reference; it is replaced in the next round before c goes away, so it
    // is read only within its own row.
    List(kVolume, [&] {
      auto space = Volume();
      space->type = c.type;
      return space;
    });
    gWorld.pvExpansible = {{"/dev/md2", c.pvGrows ? "1" : "0"}};
    gWorld.vgFreeBytes = c.freeBytes;
    // This record stays a plain volume whatever the row's type. Since the results follow c.type,
    // they show that the growth acts on the record it reads from the listing and not on the one
    // passed in.
    auto space = Volume();
    AddDiskInput input = InputFor(*space, nullptr);
    EXPECT_EQ(ORVASpaceExpandUnalloc(&input), c.result);
    // For the unknown type the resize still runs; the type is refused only when the logical
    // volume's turn comes.
    EXPECT_EQ(Ran("pvresize /dev/vg1"), c.resized);
    EXPECT_EQ(AnyRunStartsWith("lvextend"), c.lvextend != nullptr);
    if (c.lvextend) {
      EXPECT_TRUE(Ran(c.lvextend));
    }
    // The map dump and the resize of the layers follow only a growth that succeeded, even one that
    // had nothing to extend.
    EXPECT_EQ(Ran("dump"), c.result == 0);
    EXPECT_EQ(Ran("layers /dev/vg1/lv"), c.result == 0);
    EXPECT_TRUE(Ran(Format("hook 3 after result=%d", c.result)));
  }
}

TEST_F(SpaceExpand, UnallocatedGrowthStopsAtAFailedWaitOrArrayAndCapsTheLv) {
  List(kVolume, [] { return Volume(); });
  auto space = Volume();
  AddDiskInput input = InputFor(*space, nullptr);
  gWorld.reachableKiB = {{"/dev/md2", 20 * kGiBInKiB}};
  gWorld.pvExpansible = {{"/dev/md2", "1"}};
  // Exactly one free extent, the least that still lets the logical volume be extended.
  gWorld.vgFreeBytes = kExtentBytes;

  // The largest size the volume allows caps its lv, rounded down to whole MiB; under 1 MiB nothing is added.
  const std::pair<uint64_t, const char*> caps[] = {
      {3 * kGiBInKiB * kKiB, "lvextend /dev/vg1 lv 3072"},
      {kMiB + kMiB / 2, "lvextend /dev/vg1 lv 1"},
      {kMiB - 1, nullptr},
  };
  // 3 GiB gives 3072 MiB, 1.5 MiB gives 1, and one byte under 1 MiB rounds down to 0. That 0 must
  // not reach lvextend, where size 0 is what an uncapped volume sends.
  for (const auto& [capBytes, lvextend] : caps) {
    SCOPED_TRACE(capBytes);
    gWorld.lvCapBytes = capBytes;
    gRuns.clear();
    EXPECT_EQ(ORVASpaceExpandUnalloc(&input), 0);
    EXPECT_EQ(AnyRunStartsWith("lvextend"), lvextend != nullptr);
    if (lvextend) {
      EXPECT_TRUE(Ran(lvextend));
    }
  }

  gWorld.failing = {"raid-expand /dev/md2 0"};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandUnalloc(&input), -1);
  EXPECT_EQ(LinesWith("Failed to expand /dev/md2 with size 0 KB").size(), 1U);
  // Arrays grow before the physical volumes on them, so a failed array growth leaves the group
  // untouched.
  EXPECT_FALSE(AnyRunStartsWith("pvresize"));
  EXPECT_TRUE(Ran("hook 3 after result=-1"));

  // A reshape that ends badly stops the growth before the hook's before action.
  gWorld.failing = {"wait /dev/md2 3"};
  // A recovering array is waited for before anything starts, hence no hook action and no after
  // action either.
  gWorld.syncs = {{"/dev/md2", RAID_SYNC_RECOVER}};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandUnalloc(&input), -1);
  EXPECT_FALSE(AnyRunStartsWith("hook 3"));
  EXPECT_FALSE(AnyRunStartsWith("raid-expand"));
  EXPECT_EQ(LinesWith("failed to wait RAID sync done. Stop waiting space [/dev/vg1/lv]").size(), 1U);
}

// Each row makes one step fail and names the last step that ran and the first that did not, which
// pins where the growth stops. The after action hears -1 for failures past the before action; when
// that action itself refuses, no after action follows. The handle is released in every row.
TEST_F(SpaceExpand, UnallocatedGrowthFailsAtEachStepThatCanFail) {
  auto space = Volume();
  AddDiskInput input = InputFor(*space, nullptr);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* line;
    const char* ran;     // the last step that runs
    const char* notRun;  // the first step that does not
    bool after;          // the after action hears -1
  };
  // In the last row two reads succeed, so the failing one is the third, which comes between the
  // map dump and the layers.
  const Case cases[] = {
      {"a refusing before action", [] { gWorld.beforeAnswer = 1; }, "Failed to exec pre plugin for : [/dev/vg1/lv]",
       "hook-args 3 /dev/vg1/lv", "fs-cap", false},
      {"the file-system cap failing", [] { gWorld.failing = {"fs-cap 1"}; }, "Failed to get RAID component max size",
       "fs-cap 1", "raid-expand", true},
      {"a failed resync wait",
       [] {
         // A resync, unlike the recovery of the previous test, does not hold up the start:
         // raid-expand runs first, and the failing wait is the one after it.
         gWorld.syncs = {{"/dev/md2", RAID_SYNC_RESYNC}};
         gWorld.failing = {"wait /dev/md2 3"};
       },
       "failed to wait RAID sync done. Stop waiting space [/dev/vg1/lv]", "raid-expand /dev/md2 0", "pvresize", true},
      {"a failed map dump", [] { gWorld.failing = {"dump"}; }, "Failed to dump map file for space: '/dev/vg1/lv' ",
       "lvextend /dev/vg1 lv 0", "layers", true},
      {"the record unreadable before the layers", [] { gWorld.spaceReadsBeforeFail = 2; },
       "Failed to get space info: err=", "dump", "layers", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A full reset here, because a row may leave any field changed; the listing and sizes are then
    // set again.
    gWorld = World{};
    List(kVolume, [] { return Volume(); });
    gWorld.reachableKiB = {{"/dev/md2", 20 * kGiBInKiB}};
    gWorld.pvExpansible = {{"/dev/md2", "1"}};
    gWorld.vgFreeBytes = kExtentBytes;
    // Runs after the common settings so that a row can override them.
    c.arrange();
    gRuns.clear();
    ClearSyslog();
    EXPECT_EQ(ORVASpaceExpandUnalloc(&input), -1);
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    EXPECT_TRUE(Ran(c.ran));
    // A prefix check, so it also holds for lines whose arguments the row does not spell out, such
    // as any raid-expand.
    EXPECT_FALSE(AnyRunStartsWith(c.notRun));
    EXPECT_EQ(Ran("hook 3 after result=-1"), c.after);
    // Guards against the after action being called twice, once for the failure and once for a
    // success.
    EXPECT_FALSE(Ran("hook 3 after result=0"));
    EXPECT_TRUE(Ran("hook-exit 3"));
  }
}

// Follows the whole path for a single array: check the input, prepare the disks, add the
// partitions, raise the device count, wait, verify the members, dump the map, then grow into the
// new room. That last growth is an operation with its own hook, and it starts before the outer
// after action.
TEST_F(SpaceExpand, OneArrayGrowsByTheNewDisksAndThenIntoTheirRoom) {
  List(kVolume, [] { return Volume(); });
  gWorld.arrays = {{"/dev/md2", kRaid5}};
  auto space = Volume();
  const auto disks = ListOf({"/dev/sdd", "/dev/sde"});
  const AddDiskInput input = InputFor(*space, disks.get());

  EXPECT_EQ(ORVASpaceExpand(&input), 0);
  // Steps that must appear in this order, with others such as space reads allowed between them;
  // the pool volume test compares its complete list instead.
  const std::vector<std::string> order = {"hook-init expand",
                                          "hook-args 1 add-disk",
                                          "hook 1 before result=0",
                                          "valid 6",
                                          "progress 1 -",
                                          "disk-init /dev/md2 /dev/sdd,/dev/sde",
                                          "progress 5 /dev/md2",
                                          "add /dev/md2 /dev/sdd3,/dev/sde3",
                                          "count /dev/md2 +2",
                                          "wait /dev/md2 3",
                                          "check /dev/md2 /dev/sdd3,/dev/sde3",
                                          "dump",
                                          "hook-init expand_unallocated",
                                          "hook 1 after result=0",
                                          "hook-exit 1"};
  int last = -1;
  for (const auto& run : order) {
    EXPECT_GT(At(run), last) << run;
    last = At(run);
  }

  // A member that did not come in sync fails the expansion.
  gWorld.failing = {"check /dev/md2 /dev/sdd3,/dev/sde3"};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpand(&input), -1);
  EXPECT_EQ(LinesWith("MD add disks fail: [/dev/md2]").size(), 1U);
  EXPECT_FALSE(Ran("dump"));
  EXPECT_TRUE(Ran("hook 1 after result=-1"));

  // A linear array takes its members as they come: no reshape to start or wait for.
  const auto linear = [] { return Volume(SPACE_DEVICE_RAID_GROUP, {{.level = RAID_LEVEL_LINEAR}}); };
  List(kVolume, linear);
  auto linearSpace = linear();
  const AddDiskInput linearInput = InputFor(*linearSpace, disks.get());
  gWorld.failing.clear();
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpand(&linearInput), 0);
  EXPECT_TRUE(Ran("add /dev/md2 /dev/sdd3,/dev/sde3"));
  EXPECT_FALSE(AnyRunStartsWith("count"));
  EXPECT_FALSE(AnyRunStartsWith("wait"));
  EXPECT_FALSE(AnyRunStartsWith("progress 5"));
}

// Walks through the steps up to the wait. The listing stays empty because none of these rounds
// gets as far as reading the space again.
TEST_F(SpaceExpand, OneArrayStopsAtItsFirstFailedStep) {
  auto space = Volume();
  const auto disks = ListOf({"/dev/sdd", "/dev/sde"});
  const AddDiskInput input = InputFor(*space, disks.get());
  const std::pair<const char*, const char*> steps[] = {
      {"disk-init /dev/md2 /dev/sdd,/dev/sde", "failed to init disks"},
      {"add /dev/md2 /dev/sdd3,/dev/sde3", "failed to add disk into RAID: /dev/md2"},
      {"count /dev/md2 +2", "Failed to change disk count (2) of RAID [/dev/md2]"},
      {"wait /dev/md2 3", "RAID '/dev/md2' rebuilding err. Stop waiting"},
  };
  for (const auto& [run, line] : steps) {
    SCOPED_TRACE(run);
    // Replaces the whole set, so just one step fails per round.
    gWorld.failing = {run};
    gRuns.clear();
    ClearSyslog();
    EXPECT_EQ(ORVASpaceExpand(&input), -1);
    // Only disk-init sets this error itself. For the other three the expansion has to set it,
    // because their replacements report a bare failure.
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
    EXPECT_EQ(LinesWith(line).size(), 1U);
    EXPECT_TRUE(Ran(run));
    EXPECT_FALSE(AnyRunStartsWith("check"));
    EXPECT_FALSE(Ran("dump"));
    EXPECT_TRUE(Ran("hook 1 after result=-1"));
  }
}

// The refusals come from different places: the input check, the kind of space, the array's level
// and the before action. In each of them no disk has been prepared, and the handle is still
// released.
TEST_F(SpaceExpand, RefusalsTouchNoDisk) {
  const auto disks = ListOf({"/dev/sdd"});
  struct Case {
    const char* name;
    std::function<Owned<SpaceInfo>()> make;
    bool valid;
    int beforeAnswer;
    int error;
    bool after;
  };
  const Case cases[] = {
      {"a refused input", [] { return Volume(); }, false, 0, OLIBC_ERR_BAD_PARAMETER, true},
      {"a single disk", [] { return MakeSpace("/dev/sdd3", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {}); }, true, 0,
       OLIBC_ERR_NOT_SUPPORTED, true},
      {"a RAID10", [] { return Volume(SPACE_DEVICE_RAID_GROUP, {{.level = RAID_LEVEL_RAID10}}); }, true, 0,
       OLIBC_ERR_NOT_SUPPORTED, true},
      {"a RAID1", [] { return Volume(SPACE_DEVICE_RAID_GROUP, {{.level = RAID_LEVEL_RAID1}}); }, true, 0,
       OLIBC_ERR_NOT_SUPPORTED, true},
      {"a failed before action", [] { return Volume(); }, true, 1, OLIBC_ERR_NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gRuns.clear();
    // Clears the error left by the previous row, so that a row cannot pass on a stale code.
    OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
    // The input check sets OLIBC_ERR_NOT_SUPPORTED, yet the first row expects
    // OLIBC_ERR_BAD_PARAMETER, so the expansion must replace the error.
    gWorld.inputValid = c.valid;
    gWorld.beforeAnswer = c.beforeAnswer;
    auto space = c.make();
    const AddDiskInput input = InputFor(*space, disks.get());
    EXPECT_EQ(ORVASpaceExpand(&input), -1);
    // The row with the refusing before action expects no particular code, so none is compared.
    if (c.error != OLIBC_ERR_NONE) {
      EXPECT_EQ(OLIBCErrGet(), c.error);
    }
    EXPECT_FALSE(AnyRunStartsWith("disk-init"));
    EXPECT_FALSE(Ran("dump"));
    // The after action belongs to a before action that passed; a refusal by the before action
    // itself has none.
    EXPECT_EQ(Ran("hook 1 after result=-1"), c.after);
    EXPECT_TRUE(Ran("hook-exit 1"));
  }
  EXPECT_EQ(ORVASpaceExpand(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(SpaceExpand, APoolVolumeOnlyResizesItsLogicalVolume) {
  auto space = Volume(SPACE_DEVICE_RAID_GROUPS);
  CopyText(space->szPath, "/dev/vg1/volume_2");
  // The volume is given the group as its parent and takes its new size from the input instead of
  // from disks.
  CopyText(space->szParent, kGroup);
  AddDiskInput input = InputFor(*space, nullptr);
  input.ullNewSizeMB = 4096;

  EXPECT_EQ(ORVASpaceExpand(&input), 0);
  const std::vector<std::string> expected = {
      "hook-init expand_lv",      "hook-args 2 /dev/vg1/volume_2 4096",
      "hook 2 before result=0",   "pool-lv-expand /dev/vg1 /dev/vg1/volume_2 4096",
      "layers /dev/vg1/volume_2", "dump",
      "hook 2 after result=0",    "hook-exit 2"};
  // An exact comparison: no disk step, no input check and no growth into unallocated room may
  // appear. The layers come before the map dump here, the reverse of the unallocated growth.
  EXPECT_EQ(gRuns, expected);

  // A failed layer resize is only logged; a failed dump fails.
  gWorld.failing = {"layers /dev/vg1/volume_2", "dump"};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpand(&input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(LinesWith("failed to resize all virtual space").size(), 1U);
  EXPECT_TRUE(Ran("hook 2 after result=-1"));
}

TEST_F(SpaceExpand, AHybridSpaceTakesItsDisksThroughItsTiers) {
  List(kVolume, [] { return Volume(SPACE_DEVICE_JVX); });
  auto space = Volume(SPACE_DEVICE_JVX);
  const auto disks = ListOf({"/dev/sdd"});
  const AddDiskInput input = InputFor(*space, disks.get());
  EXPECT_EQ(ORVASpaceExpand(&input), 0);
  // The disks go in as one step, and the map is dumped only after it.
  EXPECT_LT(At("jvx-add-disk 1"), At("dump"));

  gWorld.failing = {"jvx-add-disk 1"};
  EXPECT_EQ(ORVASpaceExpand(&input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  // Counts over the whole test, so the successful call above must not have logged this line
  // either.
  EXPECT_EQ(LinesWith("failed to add disk into JVX.").size(), 1U);
}

// Two groups: one for a new array, one for md3.
struct Groups {
  // A group without an md path asks for a new array, and one with a path asks to extend that
  // array.
  Owned<SpaceMultiRAIDAddDiskIn> newArray{ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1)};
  Owned<SpaceMultiRAIDAddDiskIn> md3{ORVASpaceMultiRAIDAddDiskInAlloc("/dev/md3", 0)};
  SpaceMultiDiskGroupIn* head = nullptr;

  Groups() {
    // The groups only point at the two targets, which the members above own.
    for (auto [target, disk] : {std::pair{newArray.get(), "/dev/sdf"}, std::pair{md3.get(), "/dev/sdg"}}) {
      SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
      OLIBCSzListPush(&group->pDisks, disk);
      group->pTarget = target;
      head = ORVASpaceMultiDiskGroupInPush(group, head);
    }
  }
  // The destructor body runs before the members are destroyed, so the targets still exist while
  // the groups that point at them are freed.
  ~Groups() { ORVASpaceMultiDiskGroupInFree(head, nullptr); }
};

// Shows that one failed group does not stop the others. Reshapes are started group by group and
// waited for together, after the map dump; only then are the members verified. Any failed group
// makes the result -1 and leaves out the final growth into unallocated room.
TEST_F(SpaceExpand, EveryDiskGroupIsTriedAndAFailedOneFailsTheExpansion) {
  const std::vector<ArraySpec> arrays = {kRaid5, {.path = "/dev/md3"}};
  const auto make = [&] {
    auto space = MakeSpace(kVolume, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, arrays);
    space->pVgInfo = Group({"/dev/md2", "/dev/md3"});
    return space;
  };
  List(kVolume, make);
  // Only md3 is looked up through the md layer here; the new array takes its description from the
  // space's own record.
  gWorld.arrays = {{"/dev/md3", {.path = "/dev/md3"}}};
  gWorld.vgFreeBytes = kExtentBytes;
  auto space = make();
  Groups groups;
  AddDiskInput input = InputFor(*space, nullptr);
  input.pDiskGroups = groups.head;

  EXPECT_EQ(ORVASpaceExpand(&input), 0);
  // Disks for a new array are prepared after the pattern of the space's first array, md2, as no
  // array of their own exists yet.
  EXPECT_TRUE(Ran("init-disks /dev/md2 /dev/sdf"));
  EXPECT_TRUE(Ran("create /dev/md5 level=4 sb=1.2 devices=1 spares=0 /dev/sdf3"));
  EXPECT_TRUE(Ran("add /dev/md3 /dev/sdg3"));
  EXPECT_TRUE(Ran("count /dev/md3 +1"));
  EXPECT_TRUE(Ran("progress 5 /dev/md3"));
  EXPECT_LT(At("dump"), At("multi-wait /dev/md3"));
  // The two spaces are meant: the group for a new array has no md path, so its partitions are
  // checked with an empty one.
  EXPECT_TRUE(Ran("check  /dev/sdf3"));
  EXPECT_GT(At("check /dev/md3 /dev/sdg3"), At("multi-wait /dev/md3"));

  // The new array cannot be made: md3 still grows and is waited for, and the expansion fails.
  gWorld.failing = {"create /dev/md5 level=4 sb=1.2 devices=1 spares=0 /dev/sdf3"};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpand(&input), -1);
  EXPECT_TRUE(Ran("count /dev/md3 +1"));
  EXPECT_TRUE(Ran("multi-wait /dev/md3"));
  EXPECT_TRUE(Ran("check /dev/md3 /dev/sdg3"));
  EXPECT_EQ(LinesWith("Failed to create RAID 5 to expand").size(), 1U);
  EXPECT_FALSE(Ran("hook-init expand_unallocated"));
  EXPECT_TRUE(Ran("hook 1 after result=-1"));

  // The same when the group's array is gone.
  gWorld.failing.clear();
  // Now RAIDInfoGet finds nothing, so md3 cannot be extended, while the space record still lists
  // it.
  gWorld.arrays.clear();
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpand(&input), -1);
  EXPECT_TRUE(AnyRunStartsWith("create /dev/md5"));
  // The wait is called even when no reshape was started; the list is empty, hence the trailing
  // space.
  EXPECT_TRUE(Ran("multi-wait "));
  EXPECT_EQ(LinesWith("RAID [/dev/md3] is not found").size(), 1U);
}

// Traces ORVASpaceExpandByCreateRAID called directly: take an array path, create the array, make
// it a physical volume, add it to the group, write the blocks, then extend the logical volume.
// Superblock version 1.0 comes from the space's present array, and the 8 GiB cap becomes 8192 MiB.
TEST_F(SpaceExpand, ANewArrayJoinsTheGroupAndTheBlocksAndGrowsTheLv) {
  auto space = Volume(SPACE_DEVICE_RAID_GROUPS, {{.level = RAID_LEVEL_RAIDQ4, .sbMajor = 1, .sbMinor = 0}});
  const auto parts = ListOf({"/dev/sdf3", "/dev/sdg3", "/dev/sdh3"});
  gWorld.vgFreeBytes = kExtentBytes;
  gWorld.lvCapBytes = 8 * kGiBInKiB * kKiB;

  EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAIDQ4, parts.get()), 0);
  const std::vector<std::string> expected = {
      "reorder",
      "acquire 4 1",
      "create /dev/md5 level=64 sb=1.0 devices=3 spares=0 /dev/sdh3,/dev/sdf3,/dev/sdg3",
      "pvcreate /dev/md5",
      "vgextend /dev/vg1 /dev/md5",
      "block-init 0 /dev/vg1/lv /dev/md5",
      "block-set /dev/vg1/lv",
      "disk-block-set /dev/sdf,/dev/sdg,/dev/sdh",
      "lv-cap /dev/vg1 /dev/vg1/lv",
      "lvextend /dev/vg1 lv 8192"};
  EXPECT_EQ(gRuns, expected);

  // A pool keeps its logical volumes as they are; a group without a free extent is not extended.
  space->type = SPACE_TYPE_POOL;
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAIDQ4, parts.get()), 0);
  // The short prefix covers both lv-cap and lvextend, so for a pool not even the cap is asked for.
  EXPECT_FALSE(AnyRunStartsWith("lv"));
  space->type = SPACE_TYPE_VOLUME;
  gWorld.vgFreeBytes = 0;
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAIDQ4, parts.get()), 0);
  // The cap is read before the free extents are considered, so this line appears although nothing
  // is extended.
  EXPECT_TRUE(Ran("lv-cap /dev/vg1 /dev/vg1/lv"));
  EXPECT_FALSE(AnyRunStartsWith("lvextend"));

  // An array that does not come up running is removed and its id given back; nothing joins the group.
  gWorld.arrayActive = false;
  // The new array has to be known to the md layer here, since removing it takes its RAIDInfo.
  gWorld.arrays = {{"/dev/md5", {.path = "/dev/md5"}}};
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAIDQ4, parts.get()), -1);
  EXPECT_TRUE(Ran("raid-remove /dev/md5"));
  EXPECT_TRUE(Ran("release 4 /dev/md5"));
  EXPECT_FALSE(AnyRunStartsWith("pvcreate"));

  // A partition whose disk cannot be named is logged, and its disk gets no block.
  gWorld.arrayActive = true;
  // An empty partition name has no disk behind it. The array is still made and the call succeeds;
  // only the disk's block is left out.
  const auto unnamed = ListOf({"/dev/sdf3", ""});
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAIDQ4, unnamed.get()), 0);
  EXPECT_TRUE(Ran("disk-block-set /dev/sdf"));
  EXPECT_EQ(LinesWith("Failed to get disk path: []").size(), 1U);

  // This space gets no volume group, so there is nothing the new array could join.
  const Owned<SpaceInfo> bare(MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {kRaid5}));
  EXPECT_EQ(ORVASpaceExpandByCreateRAID(bare.get(), RAID_LEVEL_RAID5, parts.get()), -1);
  EXPECT_EQ(LinesWith("bad parameters type").size(), 1U);
}

// Shows who keeps the array id after a failure. If acquiring fails there is nothing to give back,
// and if creating fails the id is released. Once the array exists it stays, with its id, even when
// pvcreate or vgextend fails.
TEST_F(SpaceExpand, ANewArrayFailsAtEachStepBeforeItJoinsTheGroup) {
  auto space = Volume(SPACE_DEVICE_RAID_GROUPS);
  const auto parts = ListOf({"/dev/sdf3", "/dev/sdg3"});
  struct Case {
    const char* failing;
    const char* line;
    bool released;       // the md id is given back
    const char* notRun;  // the first step that does not run
  };
  // The members stay in the given order for RAID5, sdf3 before sdg3; the reordering seen in the
  // previous test belongs to RAIDQ4.
  const Case cases[] = {
      {"acquire 4 1", "failed to acquire RAID path", false, "create"},
      {"create /dev/md5 level=4 sb=1.2 devices=2 spares=0 /dev/sdf3,/dev/sdg3",
       "Failed to create RAID on '/dev/md5'. Device count=2", true, "pvcreate"},
      {"pvcreate /dev/md5", "Failed to create pv on /dev/md5", false, "vgextend"},
      {"vgextend /dev/vg1 /dev/md5", "Failed to add /dev/md5 into /dev/vg1", false, "block-init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    gWorld.failing = {c.failing};
    gRuns.clear();
    ClearSyslog();
    EXPECT_EQ(ORVASpaceExpandByCreateRAID(space.get(), RAID_LEVEL_RAID5, parts.get()), -1);
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    EXPECT_TRUE(Ran(c.failing));
    EXPECT_EQ(Ran("release 4 /dev/md5"), c.released);
    EXPECT_FALSE(AnyRunStartsWith(c.notRun));
  }
}

// Finishing an expansion prepares the given disks, lists the partitions, picks the unused ones,
// decides the actions and carries them out, then dumps the map and grows into the new room. The
// checks on disk use and on the space's health come before all of that.
TEST_F(SpaceExpand, AnUnfinishedHybridExpansionIsFinishedOnlyOverSafeDisks) {
  List(kVolume, [] { return Volume(SPACE_DEVICE_JVX); });
  auto space = Volume(SPACE_DEVICE_JVX);
  const auto disks = ListOf({"/dev/sdd"});
  AddDiskInput input = InputFor(*space, disks.get());
  // Passed through to the decision step, where it shows as nogrow=1.
  input.blNoGrow = 1;

  EXPECT_EQ(ORVASpaceExpandUnfinishedJVX(&input, 1), 0);
  const std::vector<std::string> order = {"disk-init - /dev/sdd",
                                          "partitions",
                                          "unused /dev/vg1/lv /dev/sdd /dev/sda5,/dev/sdb5,/dev/sdd5",
                                          "decide 6 part=5 nogrow=1 replaced=-",
                                          "jvx-add-partition",
                                          "dump",
                                          "hook-init expand_unallocated"};
  int last = -1;
  for (const auto& run : order) {
    EXPECT_GT(At(run), last) << run;
    last = At(run);
  }
  gRuns.clear();
  EXPECT_EQ(ORVASpaceExpandUnfinishedJVX(&input, 2), 0);
  // The second argument selects the task: 1 leads to a decision for task 6 and 2 to one for task
  // 27, with the rest of the line unchanged.
  EXPECT_TRUE(Ran("decide 27 part=5 nogrow=1 replaced=-"));

  // A disk of a space, or a tier whose array does not run, is refused before any disk is touched.
  struct Refusal {
    const char* name;
    int health;
    std::set<std::string> inUse;
    std::optional<int> diskUseAnswer;
    int error;
  };
  // A query that answers -1 is treated like a disk in use: not knowing is enough to refuse.
  const Refusal refusals[] = {
      {"a disk in use", 0, {"/dev/sdd"}, std::nullopt, OLIBC_ERR_DISK_IN_USE},
      {"a disk-use query that cannot tell", 0, {}, -1, OLIBC_ERR_DISK_IN_USE},
      {"a crashed space", SPACE_HEALTH_CRASHED, {}, std::nullopt, OLIBC_ERR_NOT_SUPPORTED},
      {"an array missing from the group", SPACE_HEALTH_VG_MISSING_ARRAY, {}, std::nullopt, OLIBC_ERR_NOT_SUPPORTED},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Set on the passed record and not on the listing, because the refusal falls before any space
    // is read.
    space->status.health = r.health;
    gWorld.disksInUse = r.inUse;
    gWorld.diskUseAnswer = r.diskUseAnswer;
    gRuns.clear();
    EXPECT_EQ(ORVASpaceExpandUnfinishedJVX(&input, 1), -1);
    EXPECT_EQ(OLIBCErrGet(), r.error);
    EXPECT_EQ(gRuns, std::vector<std::string>{});
  }

  // An empty plan is refused by the executor; a failed growth into the room fails.
  space->status.health = 0;
  gWorld.disksInUse.clear();
  gWorld.diskUseAnswer.reset();
  gWorld.emptyPlan = true;
  // The decision itself succeeds; the failure comes from ORVASpaceJVXAddPartition, which does not
  // accept a missing list.
  EXPECT_EQ(ORVASpaceExpandUnfinishedJVX(&input, 1), -1);
  gWorld.emptyPlan = false;
  // Fails the very first step of the growth into unallocated room, after the partitions were added
  // and the map was dumped.
  gWorld.failing = {"hook-init expand_unallocated"};
  EXPECT_EQ(ORVASpaceExpandUnfinishedJVX(&input, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(LinesWith("Failed to check and expand '/dev/vg1/lv'").size(), 1U);
}

}  // namespace
}  // namespace orva::test
