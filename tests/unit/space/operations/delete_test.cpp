/*
 * Drives the deletion of a storage space through its public entry points while the functions below
 * answer in place of the library's own. Those functions take their answers from one shared state,
 * gWorld, and many append a line to a run file with their name and arguments. A test sets up
 * gWorld, deletes a space, then checks the result, which lines were written and in what order, and
 * what reached the log. The fixture's SetUp must come before a test changes gWorld, because it
 * resets the state, the run file and the captured log together. The last tests call the
 * busy-volume and disk-label checks directly, or hold a terminal open to play a volume in use.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <optional>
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
#include <orva/storage/space_disk.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/delete_checks.h"
#include "support/failing_allocations.h"
#include "support/syslog_capture.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// On disk rather than in memory: a line that a child process added to a vector would be lost with
// the child's own copy.
constexpr const char* kRuns = "/tmp/delete.runs";
// The file RAIDProgressFileGet names for /dev/md2. SetUp creates it anew, so its absence after a
// deletion shows that the deletion removed it.
constexpr const char* kProgressFile = "/tmp/md2_progress";

// What the space model, the block-device layers, the layers over the space and the HA bridge show and answer in
// place of the library's; every test starts with nothing.
struct World {
  // Holds functions rather than records, so that every lookup hands out a newly allocated space
  // the caller can free, and a test can put in a maker that returns a damaged one.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;  // the listing, by space path
  bool listingFails = false;
  std::map<std::string, std::string> reuseIds;  // meta entries: space path to reuse id
  // Paths of the spaces whose upper layers fail to go. The sets for stops and removals below work
  // the same way with array paths, so one array can fail while its neighbour succeeds.
  std::set<std::string> failingLayers;
  bool haRunning = false;
  bool hookInitFails = false;
  // What the before action returns; the after action answers 0 whatever is set here.
  int beforeAnswer = 0;
  bool poolLvDeleteFails = false;
  bool lvmRemoveFails = false;
  std::set<std::string> failingStops;
  std::set<std::string> failingRemovals;
  bool hashFails = false;
  std::vector<std::string> pvs;                      // as pvs lists them
  std::optional<std::vector<std::string>> groupLvs;  // as vgs lists the group's logical volumes; nothing: unreadable
  bool diskEnumFails = false;
  bool loggedStepsFail = false;          // every step whose failure is only logged
  bool memoryRunsOutAfterGroup = false;  // from the group's removal until a hook runs
};
// Global because the replaced functions have fixed signatures that leave no room to pass the state
// in. A change made in a forked child would not reach the parent.
World gWorld;

// Appends a line to the runs, also from a removal child.
void Record(const std::string& line) {
  // The newline goes into the same buffer so that a single write carries the whole line. Together
  // with O_APPEND, which puts each write at the current end, this keeps parent and child from
  // writing over each other's lines.
  const std::string text = line + "\n";
  const Fd file(open(kRuns, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  // ASSERT macros return from the function without a value, so Record has to stay void.
  ASSERT_TRUE(file) << kRuns;
  ASSERT_EQ(write(file.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size())) << kRuns;
}

std::vector<std::string> Runs() {
  // A run file that does not exist yet reads as no runs, which is what a deletion that did nothing
  // must show. The empty piece after the final newline is dropped below.
  auto runs = Split(ReadFile(kRuns).value_or(""), '\n');
  std::erase(runs, "");
  return runs;
}

// Compares whole lines: "lvm-remove /dev/vg1" is not found when the run was "lvm-remove /dev/vg1
// /dev/md2 /dev/md3". Use AnyRunStartsWith for a part of a line.
bool Ran(const std::string& line) {
  const auto runs = Runs();
  return std::find(runs.begin(), runs.end(), line) != runs.end();
}

// The position of a run, or -1.
int At(const std::string& line) {
  // Gives the first match when a line was written twice. Because -1 is below every real position,
  // EXPECT_LT(At(a), At(b)) fails when b is missing but holds when a is missing. A chain in which
  // each line also stands on the right once proves all of them present except its first, which
  // needs a Ran of its own.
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

// Sets the library's error as a real failure would, since the deletion's callers read it through
// OLIBCErrGet. The recorded position is the one inside this helper, whoever calls it.
int Fail(int code) {
  OLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

// The answer of a step whose failure the deletion only logs.
int LoggedStep() { return gWorld.loggedStepsFail ? Fail(OLIBC_ERR_STORAGE) : 0; }

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Record;

// The space model.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  // Three answers: -1 with an error when the listing fails, 0 with *ppList untouched when no such
  // space exists, and 1 with a new record. The deletion treats the 0 as already done, not as a
  // failure.
  if (gWorld.listingFails) return orva::test::Fail(OLIBC_ERR_READ);
  const auto space = gWorld.spaces.find(szPath);
  if (space == gWorld.spaces.end()) return 0;
  *ppList = space->second();
  return 1;
}
int ORVASpaceMetaGet(const char* szPath, SpaceMeta** ppEntry) {
  // A space without an entry is an error here, not an empty entry. SetUp gives only the pool an
  // id, so volumes and caches take this path.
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
  return orva::test::LoggedStep();
}
int ORVASpaceBlockRemove(const SpaceInfo* pSpace) {
  Record(orva::Format("block-remove %s", pSpace->szPath));
  return orva::test::LoggedStep();
}
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char* szOwner) {
  Record(orva::Format("release %d %s %s", type, szValue, szOwner));
  return orva::test::LoggedStep();
}
int ORVASpaceDataScrubbingRemoveSection(const char* szSection) {
  Record(orva::Format("scrub-section %s", szSection));
  return orva::test::LoggedStep();
}
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* szSpacePath) {
  Record(orva::Format("scrub-schedule %s", szSpacePath));
  return orva::test::LoggedStep();
}
int OLIBSpaceCacheInfoDelete(const SpaceInfo* pSpace) {
  Record(orva::Format("cache-info %s", pSpace->szPath));
  return orva::test::LoggedStep();
}
// The real member disks, unless the world fails them.
int ORVASpaceDiskEnum(const SpaceInfo* pSpace, OLIBCSzList** ppList) {
  if (gWorld.diskEnumFails) return orva::test::Fail(OLIBC_ERR_NO_MEMORY);
  using Enum = int (*)(const SpaceInfo*, OLIBCSzList**);
  // RTLD_NEXT looks past this definition to the next one in the library search order, which is the
  // library's own. Calling ORVASpaceDiskEnum by name here would recurse forever. The lookup
  // happens once, on the first call that is not made to fail.
  static const auto real = reinterpret_cast<Enum>(dlsym(RTLD_NEXT, "ORVASpaceDiskEnum"));
  return real(pSpace, ppList);
}

// The hooks.
int SpacePluginDeleteInit(OLIBPluginHandle* pHandle) {
  // The handle is left untouched on failure, so there is nothing for the caller to close.
  if (gWorld.hookInitFails) return orva::test::Fail(OLIBC_ERR_CREATE);
  *pHandle = 1;
  return 0;
}
int SpacePluginSetSpaceArgs(OLIBPluginHandle, const SpaceInfo* pSpace) {
  Record(orva::Format("hook-args %s", pSpace->szPath));
  return 0;
}
int SpacePluginAction(int action, OLIBPluginHandle, int result, int blocking) {
  // Record allocates while it builds its line. With allocations still failing after
  // memoryRunsOutAfterGroup, the very line that proves the hook ran could not be written.
  gAllocationsFail = false;
  Record(orva::Format("hook %d result=%d blocking=%d", action, result, blocking));
  return action == SPACE_PLUGIN_BEFORE ? gWorld.beforeAnswer : 0;
}
void OLIBPluginExit(OLIBPluginHandle) {
  // Repeated here so that closing the handle is recorded even if no action came before it.
  gAllocationsFail = false;
  Record("hook-exit");
}

// The layers and the HA bridge.
int ORVAVSpaceDeleteAll(SpaceInfo* pSpace, char*, int) {
  Record(orva::Format("layers %s", pSpace->szPath));
  return gWorld.failingLayers.count(pSpace->szPath) ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int ORVAHAIsRunning(void) { return gWorld.haRunning ? 1 : 0; }
int ORVAHASpaceDeleteDL(const SpaceInfo* pSpace) {
  Record(orva::Format("ha-delete %s", pSpace->szPath));
  return orva::test::LoggedStep();
}
int ORVAHADrbdAdjustCMinRate(void) {
  Record("ha-rate");
  return orva::test::LoggedStep();
}
int ORVAHADumpDiskConfDL(int flags) {
  Record(orva::Format("ha-dump %d", flags));
  return orva::test::LoggedStep();
}
int ORVAHACheckRemoteMemorySizeDL(int flags) {
  Record(orva::Format("ha-memory %d", flags));
  return orva::test::LoggedStep();
}

// The block-device layers.
int LVMRemove(const char* szVgPath, const OLIBCSzList* pPvList) {
  // The physical volumes are appended in list order, so the pool's removal reads "lvm-remove
  // /dev/vg1 /dev/md2 /dev/md3" and a missing or swapped array changes the line.
  std::string line = orva::Format("lvm-remove %s", szVgPath);
  for (const auto& pv : orva::ItemsOf(pPvList)) line += " " + pv;
  Record(line);
  // Must follow Record, which allocates. The call still answers 0 unless lvmRemoveFails is set, so
  // the shortage strikes in the deletion's later work rather than in this step.
  if (gWorld.memoryRunsOutAfterGroup) gAllocationsFail = true;
  return gWorld.lvmRemoveFails ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int LVMVgSBGet(const char* szVg, LVMVgSB** ppVgSB) {
  // An unset list means the group cannot be read and fails the call; a list that is set but empty
  // would succeed with a group that has no volumes.
  if (!gWorld.groupLvs) return orva::test::Fail(OLIBC_ERR_READ);
  // The group stays owned here while volumes are added, and only release() passes it to the
  // caller.
  orva::Owned<LVMVgSB> group(LVMVgSBAlloc());
  orva::CopyText(group->szPath, szVg);
  for (const auto& path : *gWorld.groupLvs) {
    LVMLv* lv = LVMLvAlloc();
    orva::CopyText(lv->szPath, path);
    // The name is what follows the last slash: in "/dev/vg1/volume_1" that slash is at position 8,
    // so substr(9) gives "volume_1".
    orva::CopyText(lv->szName, path.substr(path.rfind('/') + 1));
    LVMLvListPush(&group->pLvList, lv);
  }
  *ppVgSB = group.release();
  return 1;
}
// Nothing to refresh, since LVMPvSBEnum reads gWorld.pvs afresh each time.
int LVMPvScan(void) { return 0; }
int LVMPvSBEnum(LVMPvSBList** ppList) {
  for (const auto& name : gWorld.pvs) {
    LVMPvSB* pv = LVMPvSBAlloc();
    orva::CopyText(pv->szPvName, name);
    LVMPvSBListPush(ppList, pv);
  }
  // The answer is the number of labels; with none it is 0 and *ppList is left as it was.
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
  // Recorded before the answer, so a stop that fails still shows up as attempted. Unlike Fail, the
  // -1 comes without a library error set.
  Record(orva::Format("stop %s", szMdPath));
  return gWorld.failingStops.count(szMdPath) ? -1 : 0;
}
// Leaves the hash unfilled. The tests only look at whether a hash reaches the removals, not at
// what it holds.
int RAIDUUIDHashGet(OLIBCSzHash*) {
  Record("hash");
  return gWorld.hashFails ? -1 : 0;
}
int RAIDRemoveUsingHash(const RAIDInfo* info, int stopFirst, const OLIBCSzHash* pUUIDHash) {
  // "given" means the caller passed a hash, "own" that the pointer was null. stop=1 asks the
  // removal to stop the array itself.
  Record(orva::Format("remove %s stop=%d hash=%s", info->szPath, stopFirst, pUUIDHash ? "given" : "own"));
  return gWorld.failingRemovals.count(info->szPath) ? orva::test::Fail(OLIBC_ERR_STORAGE) : 0;
}
int RAIDAllowRMWRemove(const char* szMdPath) {
  Record(orva::Format("rmw-remove %s", szMdPath));
  return 0;
}
int RAIDProgressFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) {
  // Only /dev/md2 has a progress file. For other arrays 0 means none, and the buffer is not
  // written.
  if (std::string(szMdPath) != "/dev/md2") return 0;
  orva::CopyText(szBuffer, cbBuffer, orva::test::kProgressFile);
  return 1;
}

namespace orva::test {
namespace {

namespace deletion = space::deletion;

constexpr const char* kPool = "/dev/vg1";
constexpr const char* kVolume = "/dev/vg1/volume_1";
// A logical volume of the group that SetUp leaves out of gWorld.spaces, so looking it up finds no
// space and there are no layers to delete on it.
constexpr const char* kArea = "/dev/vg1/orva_vg_reserved_area";

// Shared by the pool and its volume. The label tests rely on the members lying on sda to sde, so
// that a label on sdh1 or sdi belongs to somebody else.
const std::vector<ArraySpec> kPoolArrays = {
    {.path = "/dev/md2", .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}}},
    {.path = "/dev/md3", .members = {{"/dev/sdd3"}, {"/dev/sde3"}}},
};

// The pool's group: a volume and the metadata area on its two arrays.
LVMVgInfo* PoolGroup() {
  LVMVgInfo* group = LVMVgInfoAlloc();
  CopyText(group->szPath, kPool);
  CopyText(group->szName, "vg1");
  // The order matters: it is the order in which LVMRemove lists the arrays in its run line.
  for (const char* pv : {"/dev/md2", "/dev/md3"}) OLIBCSzListPush(&group->pPvList, pv);
  for (const char* path : {kVolume, kArea}) {
    LVMLv* lv = LVMLvAlloc();
    CopyText(lv->szPath, path);
    // Cuts off the group path and its slash, 8 + 1 characters, which leaves "volume_1" and
    // "orva_vg_reserved_area".
    CopyText(lv->szName, std::string_view(path).substr(std::string_view(kPool).size() + 1));
    LVMLvListPush(&group->pLvList, lv);
  }
  return group;
}

// Returns a raw pointer the caller must free, so that the same maker fits both gWorld.spaces and
// the plain function pointer Delete takes.
SpaceInfo* Pool() {
  auto pool = MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, kPoolArrays);
  pool->pVgInfo = PoolGroup();
  return pool.release();
}

SpaceInfo* PoolVolume() {
  auto volume = MakeSpace(kVolume, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, kPoolArrays);
  CopyText(volume->szParent, kPool);
  CopyText(volume->szReference, "/volume1");
  // The volume's record carries the same group and arrays as the pool. That is why a test has to
  // show that deleting the volume touches neither.
  volume->pVgInfo = PoolGroup();
  return volume.release();
}

// The space path is the array path, so lines such as "remove /dev/md4" and "block-remove /dev/md4"
// name the same device in two roles. There is no volume group.
SpaceInfo* Cache() {
  return MakeSpace("/dev/md4", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP,
                   {{.path = "/dev/md4", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sdf3"}, {"/dev/sdg3"}}}})
      .release();
}

// Not in the listing SetUp builds, so it can only be deleted through its record, as are the array
// and disk volumes below.
SpaceInfo* Unused() {
  return MakeSpace("/dev/md5", SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP,
                   {{.path = "/dev/md5", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sdh3"}, {"/dev/sdi3"}}}})
      .release();
}

SpaceInfo* ArrayVolume() {
  auto volume = MakeSpace("/dev/md6", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP,
                          {{.path = "/dev/md6", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sdj3"}, {"/dev/sdk3"}}}});
  CopyText(volume->szReference, "/volume2");
  return volume.release();
}

// A single-disk volume: no array, no group.
SpaceInfo* DiskVolume() {
  auto volume = MakeSpace("/dev/sdl3", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {});
  CopyText(volume->szReference, "/volume3");
  return volume.release();
}

// Skips the lookup by path, which lets a test delete a space the listing does not know or make the
// listing fail for later lookups only. ORVASpaceDeleteByInfo does not take the record over; it is
// freed here.
int Delete(SpaceInfo* (*make)()) {
  const Owned<SpaceInfo> space(make());
  return ORVASpaceDeleteByInfo(space.get());
}

class SpaceDelete : public testing::Test {
 protected:
  void SetUp() override {
    // Tests that loop over cases call SetUp again by hand, and this line wipes everything they set
    // before. Arrange a case after the call, never ahead of it.
    gWorld = World{};
    gWorld.spaces = {{kPool, Pool}, {kVolume, PoolVolume}, {"/dev/md4", Cache}};
    gWorld.reuseIds = {{kPool, "reuse_3"}};
    // The same volumes as in PoolGroup, so by default the group read from LVM and the one in the
    // record agree.
    gWorld.groupLvs = {{kVolume, kArea}};
    unlink(kRuns);
    ASSERT_TRUE(ReplaceFile(kProgressFile, "step=1\n"));
    gAllocationsFail = false;
    // LinesWith counts are compared with exact numbers, so messages of an earlier test or case
    // must not be left over.
    ClearSyslog();
  }
};

TEST_F(SpaceDelete, BadInputFailsAndAMissingSpaceIsAlreadyDeleted) {
  EXPECT_EQ(ORVASpaceDelete(nullptr), -1);
  EXPECT_EQ(ORVASpaceDeleteByInfo(nullptr), -1);
  // The listing has no /dev/vg9. The deletion reports success without even running the hooks, as
  // the empty run list below shows.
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
  // Stops the test here when there are too few runs, since the lines below index from both ends
  // and would read outside the vector.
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
    // "hash" has a single position to compare with. Both stops lie before it and both removals
    // after it, which proves that no array is removed while another has yet to be stopped.
    EXPECT_LT(At(Format("stop %s", md)), At("hash"));
    EXPECT_LT(At("hash"), At(Format("lv-stack %s", md))) << md;
    EXPECT_LT(At(Format("lv-stack %s", md)), At(Format("remove %s stop=0 hash=given", md))) << md;
    EXPECT_LT(At(Format("dd-kill %s", md)), At(Format("remove %s stop=0 hash=given", md))) << md;
    EXPECT_LT(At(Format("remove %s stop=0 hash=given", md)), At(Format("rmw-remove %s", md))) << md;
  }
  EXPECT_FALSE(Exists(kProgressFile));

  // Cache info is dropped when a volume of the pool is deleted, not when the pool itself is.
  EXPECT_FALSE(AnyRunStartsWith("cache-info"));

  // Only labels on the pool's own disks are wiped.
  EXPECT_TRUE(Ran("pv-remove /dev/sda3"));
  EXPECT_TRUE(Ran("pv-remove /dev/sde3"));
  // The exact count rules out the other three labels, on sdh1, md9 and sdi, without naming them.
  EXPECT_EQ(std::ranges::count_if(Runs(), [](const auto& run) { return StartsWith(run, "pv-remove"); }), 2);

  for (const char* line : {"release 2 reuse_3 /dev/vg1", "block-remove /dev/vg1", "scrub-section /dev/vg1",
                           "scrub-schedule /dev/vg1", "dump", "ha-rate", "ha-dump 0", "ha-memory 0"}) {
    // The end of /dev/md3's removal marks the point where the arrays are gone. It was shown to
    // exist above, so a line that never ran gives -1 and fails here.
    EXPECT_LT(At("rmw-remove /dev/md3"), At(line)) << line;
  }
}

TEST_F(SpaceDelete, APoolVolumeLeavesThePoolAlone) {
  EXPECT_EQ(ORVASpaceDelete(kVolume), 0);
  EXPECT_TRUE(Ran("layers /dev/vg1/volume_1"));
  EXPECT_LT(At("layers /dev/vg1/volume_1"), At("lv-delete /dev/vg1 /dev/vg1/volume_1"));
  EXPECT_LT(At("lv-delete /dev/vg1 /dev/vg1/volume_1"), At("cache-info /dev/vg1/volume_1"));
  EXPECT_LT(At("cache-info /dev/vg1/volume_1"), At("dump"));
  EXPECT_TRUE(Ran("hook 5 result=0 blocking=0"));
  // Prefixes, some with a trailing space so that only the command itself matches. "ha-" covers all
  // the HA calls, which stay away because haRunning is false by default.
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
  // Contrast with the pool volume above: for the cache the missing entry is not even logged.
  EXPECT_EQ(LinesWith("Failed to get storage pool reuse ID").size(), 0U);
  EXPECT_TRUE(Ran("remove /dev/md4 stop=0 hash=given"));
  EXPECT_TRUE(Ran("block-remove /dev/md4"));
  EXPECT_TRUE(Ran("hook 5 result=0 blocking=0"));
}

TEST_F(SpaceDelete, AFailedHashOrStopLeavesEachRemovalToDoItsOwn) {
  gWorld.hashFails = true;
  gWorld.failingStops = {"/dev/md3"};
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  // The stop of md2 worked, so its removal is told not to stop it again (stop=0); md3's failed, so
  // its removal gets stop=1. The failed hash turns into a null pointer for both, shown as "own".
  // The deletion still succeeds.
  EXPECT_TRUE(Ran("remove /dev/md2 stop=0 hash=own"));
  EXPECT_TRUE(Ran("remove /dev/md3 stop=1 hash=own"));
  EXPECT_EQ(LinesWith("Fail to get RAID UUID hash").size(), 1U);
}

// The replication resource goes with a pool or an unused space only; the peer hears of every deletion, after the map.
TEST_F(SpaceDelete, HighAvailabilityDropsTheResourceOfAPoolOrUnusedSpaceAndTellsThePeer) {
  const struct {
    const char* name;
    SpaceInfo* (*make)();
    bool haRunning;
    bool resourceDeleted;
  } cases[] = {
      {"a pool", Pool, true, true},
      {"an unused space", Unused, true, true},
      {"a volume on an array", ArrayVolume, true, false},
      {"a volume on a disk", DiskVolume, true, false},
      {"an SSD cache", Cache, true, false},
      {"a pool volume", PoolVolume, true, false},
      {"a pool without HA", Pool, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.haRunning = c.haRunning;
    // The record is kept in this scope instead of going through Delete, because its path is needed
    // for the checks after the deletion.
    const Owned<SpaceInfo> space(c.make());
    EXPECT_EQ(ORVASpaceDeleteByInfo(space.get()), 0);
    EXPECT_EQ(Ran(Format("ha-delete %s", space->szPath)), c.resourceDeleted);
    // The second check covers other names too: for a pool volume it also rules out that the parent
    // pool's resource was dropped.
    EXPECT_EQ(AnyRunStartsWith("ha-delete"), c.resourceDeleted);
    for (const char* line : {"ha-rate", "ha-dump 0", "ha-memory 0"}) {
      if (c.haRunning) {
        EXPECT_LT(At("dump"), At(line)) << line;
      } else {
        EXPECT_FALSE(Ran(line)) << line;
      }
    }
  }
}

// Once the devices are gone the space no longer exists: what fails afterwards is logged and the deletion succeeds.
TEST_F(SpaceDelete, FailuresAfterTheDevicesAreGoneAreOnlyLogged) {
  gWorld.haRunning = true;
  gWorld.loggedStepsFail = true;
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  // All these steps fail, yet each one runs, so no failure among them cuts off the ones behind it.
  for (const char* run : {"block-remove /dev/vg1", "scrub-section /dev/vg1", "scrub-schedule /dev/vg1", "dump",
                          "ha-rate", "ha-dump 0", "ha-memory 0", "hook 5 result=0 blocking=0"}) {
    EXPECT_TRUE(Ran(run)) << run;
  }
  // The first message belongs to a step that comes before the group's removal; its failure is only
  // logged as well.
  for (const char* line :
       {"failed to delete drbd /dev/vg1", "Failed to free resource [2][reuse_3] [0x8000 ",
        "failed to remove orva block on space '/dev/vg1'", "Scrubbing:Failed to remove section '/dev/vg1'",
        "Scrubbing:Failed to remove '/dev/vg1' from raid data scrubbing schedule queue",
        "failed to re-dump files of space"}) {
    EXPECT_EQ(LinesWith(line).size(), 1U) << line;
  }

  // A second round for the pool volume, since only its deletion drops cache info. The flags are
  // set again because SetUp cleared them.
  SetUp();
  gWorld.haRunning = true;
  gWorld.loggedStepsFail = true;
  EXPECT_EQ(ORVASpaceDelete(kVolume), 0);
  EXPECT_TRUE(Ran("ha-memory 0"));
  EXPECT_EQ(LinesWith("Fail to delete cache info of space [/dev/vg1/volume_1]").size(), 1U);
  EXPECT_EQ(LinesWith("failed to re-dump files of space").size(), 1U);
}

// Labels are wiped only where arrays were removed, and only on member disks the space names.
TEST_F(SpaceDelete, NoLabelIsWipedWithoutArraysOrKnownMemberDisks) {
  // Includes labels on the volume's own disk, sdl, so that the absence of a wipe comes from the
  // missing arrays and not from a lack of labels.
  gWorld.pvs = {"/dev/sdl3", "/dev/sdl1", "/dev/sda3"};
  EXPECT_EQ(Delete(DiskVolume), 0);
  EXPECT_TRUE(Ran("block-remove /dev/sdl3"));
  EXPECT_FALSE(AnyRunStartsWith("pv-remove"));

  SetUp();
  gWorld.pvs = {"/dev/sda3", "/dev/sde3"};
  // Without the member disks there is no telling whose label is whose, so none is wiped. The rest
  // of the deletion goes on and succeeds, with one line in the log.
  gWorld.diskEnumFails = true;
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  EXPECT_TRUE(Ran("rmw-remove /dev/md3"));
  EXPECT_TRUE(Ran("block-remove /dev/vg1"));
  EXPECT_FALSE(AnyRunStartsWith("pv-remove"));
  EXPECT_EQ(LinesWith("Failed to enum disks of space /dev/vg1").size(), 1U);
}

// Memory that runs out part way fails the deletion like a failed step: the after action still gets RESULT -1.
TEST_F(SpaceDelete, RunningOutOfMemoryStillTellsTheAfterHook) {
  gWorld.memoryRunsOutAfterGroup = true;
  const int answer = ORVASpaceDelete(kPool);
  // The checks below allocate, and the flag would still be set if no hook had run. The answer is
  // kept in a plain int until then, which needs no memory.
  gAllocationsFail = false;
  EXPECT_EQ(answer, -1);
  // The error must survive the after action and the closing of the handle, both of which run after
  // the failure.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_MEMORY);
  EXPECT_TRUE(Ran("lvm-remove /dev/vg1 /dev/md2 /dev/md3"));
  EXPECT_FALSE(AnyRunStartsWith("block-remove"));
  EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
  EXPECT_TRUE(Ran("hook-exit"));
}

TEST_F(SpaceDelete, HooksOnlyWatchButAnUnopenedHookStopsTheDeletion) {
  gWorld.beforeAnswer = 1;
  // The before action answers 1, which is logged but neither stops the deletion nor changes its
  // result.
  EXPECT_EQ(ORVASpaceDelete(kPool), 0);
  EXPECT_TRUE(Ran("block-remove /dev/vg1"));
  EXPECT_EQ(LinesWith("Failed to exec pre plugin for : [/dev/vg1]").size(), 1U);

  unlink(kRuns);
  gWorld.hookInitFails = true;
  EXPECT_EQ(ORVASpaceDelete(kPool), -1);
  // Not even "hook-exit" appears: no handle was opened, so none is closed.
  EXPECT_EQ(Runs(), std::vector<std::string>{});
  EXPECT_EQ(LinesWith("Failed to init plugin[0x0C00 ").size(), 1U);
}

// Each failure ends the work where it happens, and the after hook is told.
TEST_F(SpaceDelete, AFailedStepEndsTheDeletionWithResultMinusOne) {
  struct Case {
    const char* name;
    // Called after SetUp and before the deletion, so that its settings are the ones in force.
    std::function<void()> arrange;
    // Null means deletion by path, for cases that replace the pool in the listing with a damaged
    // record. Otherwise the record is passed in directly, so that a failing listing hits the
    // search for the pool's volumes and not the pool itself.
    SpaceInfo* (*make)();
    std::vector<const char*> ran;
    // Matched as prefixes, whereas the lines in ran must match in full. "stop" therefore covers
    // the stop of either array.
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
           // The record owns its group, so the group is freed before the pointer is cleared.
           // Clearing alone would leak it, and freeing alone would leave a dangling pointer for
           // the record's own release.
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
           // The type is checked before anything is touched: no layer, group or array call may
           // follow.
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
       {"cache-info", "dump"}},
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
    // Holds for every case, including those that fail before the first device call: once the hook
    // is open, the after action is always told and the handle closed.
    EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
    EXPECT_TRUE(Ran("hook-exit"));
  }
}

// A terminal in exclusive mode refuses every further open with EBUSY, as a mounted block device refuses an exclusive
// one: it stands in for a logical volume still in use. A process with CAP_SYS_ADMIN over the machine (real root, as in
// the guest) may open it all the same, so a test skips where the refusal cannot be shown.
class HeldTerminal {
 public:
  HeldTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // The other side of a pseudo-terminal can be opened only after grantpt and unlockpt. Any early
    // return leaves path_ empty, which is how the tests notice that the setup failed.
    if (!master_ || grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0) return;
    const char* name = ptsname(master_.Get());
    if (!name) return;
    // Opened before exclusive mode is set, because afterwards this open would be refused too.
    slave_ = Fd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The name is copied into path_ since ptsname returns a buffer that a later call may
    // overwrite.
    if (slave_ && ioctl(slave_.Get(), TIOCEXCL) == 0) path_ = name;
  }
  const std::string& Path() const { return path_; }
  // Whether a further open is refused here.
  bool Refuses() const {
    // If the open does succeed, the descriptor is closed again on return. Only EBUSY counts as a
    // refusal; an error such as ENOENT would say nothing about exclusive mode.
    const Fd other(open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    return !other && errno == EBUSY;
  }

 private:
  // Both descriptors stay open as long as the object lives: closing the master would hang up the
  // terminal and its path would no longer stand for a busy device. Members are destroyed in
  // reverse order, so the slave goes first.
  Fd master_;
  Fd slave_;
  std::string path_;
};

TEST(SpaceDeleteChecks, OnlyABusyVolumeHoldsTheGroup) {
  const std::map<std::string, int> errors = {{"/dev/vg1/a", ENOENT}, {"/dev/vg1/b", EIO}, {"/dev/vg1/c", ENXIO},
                                             {"/dev/vg1/d", EBUSY},  {"/dev/vg1/e", 0},   {"/dev/vg1/f", EBUSY}};
  // The opener is passed in, so errors can be tried without devices. at() throws for a path
  // outside the table, which would expose a check of a volume that was not asked for.
  const auto openError = [&](const std::string& path) { return errors.at(path); };
  EXPECT_EQ(deletion::VolumeInUse({"/dev/vg1/a", "/dev/vg1/b", "/dev/vg1/c", "/dev/vg1/e"}, openError), std::nullopt);
  // The answer is the first busy volume in the order given, /dev/vg1/f, although d is busy as well
  // and sorts earlier. ENOENT, EIO and ENXIO do not count as in use.
  EXPECT_EQ(deletion::VolumeInUse({"/dev/vg1/a", "/dev/vg1/f", "/dev/vg1/d"}, openError), "/dev/vg1/f");
  EXPECT_EQ(deletion::VolumeInUse({}, openError), std::nullopt);

  ASSERT_TRUE(ReplaceFile("/tmp/plain", "x"));
  EXPECT_EQ(deletion::ExclusiveOpenError("/tmp/plain"), 0);
  EXPECT_EQ(deletion::ExclusiveOpenError("/dev/vg7/missing"), ENOENT);
  const HeldTerminal held;
  ASSERT_FALSE(held.Path().empty());
  if (!held.Refuses()) GTEST_SKIP() << "a held terminal opens again here";
  EXPECT_EQ(deletion::ExclusiveOpenError(held.Path()), EBUSY);
}

TEST_F(SpaceDelete, AVolumeInUseRefusesTheGroupRemoval) {
  const HeldTerminal held;
  ASSERT_FALSE(held.Path().empty());
  if (!held.Refuses()) GTEST_SKIP() << "a held terminal opens again here";
  ASSERT_TRUE(MakeDirectory(kPool, 0755));
  // Opening the volume's path now leads to the held terminal and fails with EBUSY. A node that is
  // missing gives ENOENT, which does not hold the group, so a test that wants a refusal has to
  // create one.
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
  // The run file was not cleared between the two deletions, but the check above found no
  // lvm-remove in it, so this line comes from the second.
  EXPECT_TRUE(Ran("lvm-remove /dev/vg1 /dev/md2 /dev/md3"));
  // A node left behind would make symlink fail with EEXIST in a later test that uses the same
  // path.
  ASSERT_EQ(unlink(kVolume), 0);
}

// A record read from the space map names only the logical volumes that carry a volume or LUN, yet the group may hold
// others, such as one made since the map was written. Each one LVM lists counts, and the record's own ones when the
// group cannot be read.
TEST_F(SpaceDelete, AnyVolumeOfTheGroupHoldsIt) {
  const HeldTerminal held;
  ASSERT_FALSE(held.Path().empty());
  if (!held.Refuses()) GTEST_SKIP() << "a held terminal opens again here";
  // volume_2 appears only in the list LVM gives, not in the pool's record, so refusing because of
  // it proves that the group was read. In the second case the read fails, and only the record can
  // name the held volume.
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> groupLvs;
    std::string heldLv;
  } cases[] = {
      {"a volume the record does not name", {{kVolume, kArea, "/dev/vg1/volume_2"}}, "/dev/vg1/volume_2"},
      {"a group that cannot be read", std::nullopt, kVolume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.groupLvs = c.groupLvs;
    ASSERT_TRUE(MakeDirectory(kPool, 0755));
    ASSERT_EQ(symlink(held.Path().c_str(), c.heldLv.c_str()), 0);
    EXPECT_EQ(ORVASpaceDelete(kPool), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
    EXPECT_FALSE(AnyRunStartsWith("lvm-remove"));
    EXPECT_FALSE(AnyRunStartsWith("stop"));
    EXPECT_EQ(LinesWith(c.heldLv + " is in use").size(), 1U);
    ASSERT_EQ(unlink(c.heldLv.c_str()), 0);
  }
}

TEST(SpaceDeleteChecks, OnlyLabelsOnTheSpacesDisksAreWiped) {
  // Holds near misses on purpose: sdaa1 begins with "sda" but lies on another disk, "/dev/sd" is a
  // mere prefix of disk names, and nvme names put a "p" before the partition number.
  const std::vector<std::string> pvs = {"/dev/sda3",  "/dev/sdb",  "/dev/sdc5",     "/dev/md2",  "/dev/nvme0n1p3",
                                        "/dev/sdaa1", "/dev/sdh1", "/dev/mapper/x", "nvme1n1p1", "/dev/sd"};
  // Disks may be given with or without /dev/, and the same goes for labels: "sda" finds
  // "/dev/sda3". The answer keeps the spelling and order of the label list. A label on the whole
  // disk, such as /dev/sdb, counts like one on a partition, and an empty disk list wipes nothing.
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
