// RAID-level migration against stand-ins for the space model, the hooks, the HA bridge and the member operations,
// with a scripted mdadm, md sysfs files and the real id registry and array creation for the two-member RAID1.
#include "space/operations/migrate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/storage/ha.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume_table.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/failing_allocations.h"
#include "support/scripted_tool.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The C++ functions below and the scripted mdadm append to this one file, so a line's position
// gives the call order across both processes.
constexpr const char* kRuns = "/tmp/migrate.runs";
constexpr const char* kExamine = "/tmp/examine";
// Exists only after a scripted "mdadm -C" that succeeded. RAIDUUIDGet looks for it to decide
// between the old and the new UUID.
constexpr const char* kCreated = "/tmp/md2.created";
constexpr const char* kMd = "/dev/md2";
constexpr const char* kMdSysfs = "/sys/block/md2/md";
constexpr const char* kOldUUID = "aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa";
constexpr const char* kNewUUID = "bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb";
constexpr uint64_t kKiB = 1024;
// mdadm aligns an automatic RAID1 size to 64 KiB; 60016 KiB is one it takes only when told.
constexpr uint64_t kAlignedBytes = 60032 * kKiB;
// 60032 KiB is 938 times 64, while 60016 leaves 48 over and so forces a re-creation. It is still
// 15004 whole pages of 4 KiB, which is why the level can change afterwards.
constexpr uint64_t kUnalignedBytes = 60016 * kKiB;

// What the stand-ins answer; every test starts with all succeeding and nothing running.
struct World {
  // The in-use check returns this as it is: 0 passes, and both a positive number and -1 end the
  // migration.
  int inUse = 0;
  int sizeShort = 0;
  // Here 1 passes and 0 refuses, the reverse of inUse, sizeShort and limit, where 0 passes.
  int canDo = 1;
  int limit = 0;
  bool hookInitFails = false;
  // Returned for the before action only; the after action answers 0 whatever this holds.
  int beforeAnswer = 0;
  bool haRunning = false;
  bool diskInitFails = false;
  std::set<std::string> failing;  // names of stand-ins that fail: "add-disk", "count", "wait", ...
  int activateFailures = 0;       // LVMVgActivate fails this many times first
  // Memory runs out for one allocation after this many superblock reads, or readings of the new array's UUID.
  int superblockReadsBeforeNoMemory = 0;
  int newUUIDReadsBeforeNoMemory = 0;
};
World gWorld;

// O_APPEND places each line at the current end of the file, which keeps the order right when the
// shell script writes in between. A failed ASSERT returns from this function only; the test goes
// on, marked as failed.
void Record(const std::string& line) {
  const std::string text = line + "\n";
  const Fd file(open(kRuns, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  ASSERT_TRUE(file) << kRuns;
  ASSERT_EQ(write(file.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads the file again on each call, so a list taken earlier does not grow. A missing file gives
// an empty list, and the empty piece behind the last newline is dropped so that sizes equal the
// number of calls.
std::vector<std::string> Runs() {
  auto runs = Split(ReadFile(kRuns).value_or(""), '\n');
  std::erase(runs, "");
  return runs;
}

// The position of the first equal line, or -1. When steps are compared pairwise with EXPECT_LT,
// each step but the first also stands on the right side, where a -1 would fail the comparison.
// Repeated lines are judged by their first occurrence.
int At(const std::string& line) {
  const auto runs = Runs();
  const auto found = std::ranges::find(runs, line);
  return found == runs.end() ? -1 : static_cast<int>(found - runs.begin());
}

bool Ran(const std::string& line) { return At(line) >= 0; }

bool AnyRunStartsWith(const std::string& prefix) {
  return std::ranges::any_of(Runs(), [&](const std::string& run) { return StartsWith(run, prefix); });
}

std::vector<std::string> RunsStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& run : Runs()) {
    if (StartsWith(run, prefix)) found.push_back(run);
  }
  return found;
}

std::string Joined(const OLIBCSzList* list) { return Join(ItemsOf(list), ','); }

// Sets the error code before returning -1, so a test can tell whether the migration passes a
// callee's code on or replaces it with its own.
int Fail(int code) {
  OLIBCErrSetEx(code, "stand-in", 1);
  return -1;
}

// Counts a read down; the allocation after the last one fails.
void RunOutOfMemoryAfter(int& reads) {
  // With a counter of 2 the first read lowers it to 1 and the second to 0, which arms the failure.
  // At 0 the first condition stops the decrement, so later reads do not arm it again.
  if (reads > 0 && --reads == 0) gNextAllocationFails = true;
}

// A stand-in that records its line and fails when the world names it.
int Step(const std::string& name, const std::string& line) {
  // The line is written before the failure is decided, so a step that fails appears among the runs
  // too. Tests therefore look for the absence of the following step, not of the failed one.
  Record(line);
  return gWorld.failing.count(name) ? Fail(OLIBC_ERR_STORAGE) : 0;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;
using orva::test::Joined;
using orva::test::Record;
using orva::test::RunOutOfMemoryAfter;
using orva::test::Step;

// The checks.
int ORVASpaceDiskIsInUse(const OLIBCSzList* pDisks) {
  Record("check in-use " + Joined(pDisks));
  if (gWorld.inUse) orva::test::Fail(OLIBC_ERR_DISK_IN_USE);
  return gWorld.inUse;
}
int ORVASpaceDiskIsSizeEnoughForAction(SpaceTaskType task, const SpaceInfo*, const OLIBCSzList*) {
  Record(orva::Format("check size %d", task));
  return gWorld.sizeShort;
}
int ORVASpaceCanDo(SpaceTaskType task, const SpaceInfo*, SpaceDiskLimit* pLimit) {
  Record(orva::Format("check can-do %d", task));
  // The limit check prints this value, so "min=1" among the runs shows that the limit filled here
  // reached the next check.
  pLimit->minDisks = 1;
  return gWorld.canDo;
}
int ORVASpaceDiskLimitCheck(const OLIBCSzList*, const SpaceDiskLimit* pLimit) {
  Record(orva::Format("check limit min=%d", pLimit->minDisks));
  return gWorld.limit;
}

// The hooks and the HA bridge.
int SpacePluginMigrateInit(OLIBPluginHandle* pHandle) {
  // Fails before the handle is set and without recording a line, so no hook line at all may appear
  // in that case.
  if (gWorld.hookInitFails) return orva::test::Fail(OLIBC_ERR_CREATE);
  *pHandle = 1;
  return 0;
}
int SpacePluginSetMigrateArgs(OLIBPluginHandle, const AddDiskInput*, uint32_t taskType) {
  Record(orva::Format("hook-args %u", taskType));
  return 0;
}
int SpacePluginAction(int action, OLIBPluginHandle, int result, int blocking) {
  Record(orva::Format("hook %d result=%d blocking=%d", action, result, blocking));
  // The runs show the before action as "hook 4" and the after action as "hook 5". Its result
  // argument carries the outcome of the migration, 0 or -1.
  return action == SPACE_PLUGIN_BEFORE ? gWorld.beforeAnswer : 0;
}
void OLIBPluginExit(OLIBPluginHandle) { Record("hook-exit"); }
int ORVAHAIsRunning(void) { return gWorld.haRunning ? 1 : 0; }
int ORVAHADumpDiskConfExDL(int flags, const OLIBCSzList* pslDisks) {
  Record(orva::Format("ha-dump-ex %d %s", flags, Joined(pslDisks).c_str()));
  return 0;
}
int ORVAHASpaceExpandAdddiskDL(const AddDiskInput*) {
  Record("ha-add-disk");
  return 0;
}
int ORVAHADrbdAdjustCMinRate(void) {
  Record("ha-rate");
  return 0;
}
int ORVAHASpaceRepairResDL(int flags) {
  Record(orva::Format("ha-res %d", flags));
  return 0;
}
int ORVAHADumpDiskConfDL(int flags) {
  Record(orva::Format("ha-dump %d", flags));
  return 0;
}

// The space operations and the model.
int ORVASpaceVolumeTableUpdate(void) { return Step("volume-table", "volume-table"); }
int ORVASpaceJVXAddDisk(const AddDiskInput* pInput, int mode) {
  return Step("jvx", orva::Format("jvx %s mode=%d", pInput->pSpace->szPath, mode));
}
int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList** ppNames, SpacePartitionList**) {
  Record(orva::Format("init type=%u %s raid=%s", pInput->devType, Joined(pInput->pslDisks).c_str(),
                      pInput->pRAIDInfo ? pInput->pRAIDInfo->szPath : "none"));
  if (gWorld.diskInitFails) return orva::test::Fail(OLIBC_ERR_STORAGE);
  std::vector<std::string> parts;
  // Each disk yields one partition numbered 3: /dev/sdc becomes /dev/sdc3. Later steps take these
  // names, while the space block and the membership check are given the disks themselves.
  for (const auto& disk : orva::ItemsOf(pInput->pslDisks)) parts.push_back(disk + "3");
  *ppNames = orva::ListOf(parts).release();
  return 0;
}
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char* szMdPath, const OLIBCSzList* pslParts) {
  return Step("add-disk", orva::Format("add-disk %s %s", szMdPath, Joined(pslParts).c_str()));
}
int UpdateSpaceBlock(const SpaceInfo*, const OLIBCSzList* pslNewDisks) {
  return Step("space-block", "space-block " + Joined(pslNewDisks));
}
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts) {
  Record(orva::Format("within %s %s", szMdPath, Joined(pslParts).c_str()));
  // Fails with a code other than the one Step uses, so that the failure test can recognise this
  // very code at the end of the migration.
  return gWorld.failing.count("within") ? orva::test::Fail(OLIBC_ERR_NOT_FOUND) : 0;
}
int ORVASpaceMapFileDump(void) { return Step("dump", "dump"); }
int ORVASpaceExpandUnalloc(const AddDiskInput* pInput) {
  return Step("unalloc", orva::Format("unalloc %s", pInput->pTargetRAID ? pInput->pTargetRAID->szPath : "none"));
}
int ORVASpaceVolumePause(const SpaceInfo* pSpace, const SpaceVolumePauseIn* pInput) {
  Record(orva::Format("pause %s task=%u", pSpace->szPath, pInput->buildTask));
  // The callback runs between the two records, so a line between "pause" and "resume" was made
  // while the volumes were paused. Only -1 counts as a failure, and "resume" is recorded in either
  // case.
  const int answer = pInput->pfnCallback(pInput->pArg);
  Record("resume");
  return answer == -1 ? -1 : 0;
}
int ORVASpaceBlockUpdate(const SpaceBlockUpdateInput* pInput) {
  // A null UUID prints as "-". This tells a rewrite that changes no UUID, "old=- new=-", from the
  // one after a re-creation, which names both.
  return Step("block",
              orva::Format("block %s old=%s new=%s disks=%s", pInput->pSpace->szPath,
                           pInput->szOldRAIDUUID ? pInput->szOldRAIDUUID : "-",
                           pInput->szNewRAIDUUID ? pInput->szNewRAIDUUID : "-", Joined(pInput->pslNewDisks).c_str()));
}
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput) {
  return Step("layers", orva::Format("layers flags=%u uuid=%s", pInput->flags, pInput->szNewRAIDUUID));
}

// The member operations.
int RAIDDevCountChange(const char* szMdPath, int count) {
  Record(orva::Format("count %s +%d", szMdPath, count));
  // A failure is 1 and sets no error code, so a caller that tested only for -1 would take it for
  // success.
  return gWorld.failing.count("count") ? 1 : 0;  // mdadm's exit status
}
int RAIDRebuildingWait(const char* szMdPath, int32_t statusMask) {
  return Step("wait", orva::Format("wait %s mask=%d", szMdPath, statusMask));
}
int RAIDRemoveDisk(const char* szMdPath, const char* szPartition, int failFirst) {
  return Step("remove", orva::Format("remove %s %s fail=%d", szMdPath, szPartition, failFirst));
}
int RAIDMigrate2RAID6(const RAIDInfo* info, const OLIBCSzList* pPartitions) {
  Record(orva::Format("raid6 %s %s", info->szPath, Joined(pPartitions).c_str()));
  return gWorld.failing.count("raid6") ? 1 : 0;
}
int RAIDAdd(const char* szMdPath, const char* szPartition) {
  return Step("raid-add", orva::Format("raid-add %s %s", szMdPath, szPartition));
}
int RAIDSBCacheUpdate(const char* szPartition) { return Step("sb-cache", orva::Format("sb-cache %s", szPartition)); }
int RAIDSysfsSet(const char* szMdPath, const char* szAttr, const char* szValue) {
  Record(orva::Format("sysfs %s %s=%s", szMdPath, szAttr, szValue));
  return gWorld.failing.count("level") ? -1 : 0;
}
int RAIDStop(const char* szMdPath) { return Step("stop", orva::Format("stop %s", szMdPath)); }
// The array's UUID: the new one once the scripted mdadm created it.
int RAIDUUIDGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) {
  // Three answers: -1 with an error code for a failed read, 0 with the buffer unwritten for a path
  // other than md2, and 1 with the UUID copied.
  if (gWorld.failing.count("uuid")) return orva::test::Fail(OLIBC_ERR_READ);
  if (std::string(szMdPath) != orva::test::kMd) return 0;
  const bool created = orva::Exists(orva::test::kCreated);
  orva::CopyText(szBuffer, cbBuffer, created ? orva::test::kNewUUID : orva::test::kOldUUID);
  // Readings of the old UUID do not count, so the counter starts with the first reading after a
  // successful creation.
  if (created) RunOutOfMemoryAfter(gWorld.newUUIDReadsBeforeNoMemory);
  return 1;
}
// The real superblock read.
int RAIDSBGet(const char* szDevice, RAIDSB* pSB) {
  using Read = int (*)(const char*, RAIDSB*);
  // This definition hides the library's function of the same name, and RTLD_NEXT finds that one
  // behind it. A plain call by name would come back here and recurse. The static keeps the address
  // after the first lookup.
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "RAIDSBGet"));
  const int found = real(szDevice, pSB);
  // Armed after the read has finished: the superblock is returned intact and the next allocation
  // of the caller is the one that fails.
  RunOutOfMemoryAfter(gWorld.superblockReadsBeforeNoMemory);
  return found;
}
int RAIDAssembleByInfo(const RAIDInfo* info) {
  std::vector<std::string> members;
  for (const auto& disk : orva::Each(info->pDisks)) members.emplace_back(disk.szPath);
  // Sorted so that the recorded line does not depend on the order in which the array lists its
  // members.
  std::ranges::sort(members);
  return Step("assemble",
              orva::Format("assemble %s uuid=%s %s", info->szPath, info->szUUID, orva::Join(members, ',').c_str()));
}
int LVMVgDeActivate(const char* szVgPath) { return Step("deactivate", orva::Format("deactivate %s", szVgPath)); }
int LVMVgActivate(const char* szVgPath) {
  Record(orva::Format("activate %s", szVgPath));
  // Failed attempts are recorded as well: one failure followed by a success leaves two "activate"
  // lines.
  if (gWorld.activateFailures > 0) {
    --gWorld.activateFailures;
    return -1;
  }
  return 0;
}

namespace orva::test {
namespace {

namespace migrate = space::migrate;

void Progress(AddDiskProgress* progress) {
  // The cast holds only while the migration puts the space into pExtra. A null prints as "-"
  // instead of being followed.
  const auto* space = static_cast<const SpaceInfo*>(progress->pExtra);
  Record(
      Format("progress %d [%s] %s", progress->step, Joined(progress->pslDevices).c_str(), space ? space->szPath : "-"));
}

// Gives the members of an array their slots, in the order of the ArraySpec's members (-1: none).
RAIDInfo* WithSlots(RAIDInfo* raid, const std::vector<int>& slots) {
  std::size_t i = 0;
  // Members beyond the end of the slot list get -1. With GroupVolume's default of four slots, the
  // fifth and sixth members of a larger array therefore have none.
  for (RAIDDisk& disk : Each(raid->pDisks)) disk.slot = i < slots.size() ? slots[i++] : -1;
  return raid;
}

// A test passes raidDisks when the designed count must differ from the members listed, such as 2
// for an array that has lost one of its two. The default size lets the array be reduced in place.
ArraySpec RAID1(std::vector<Member> members, uint64_t devSize = kAlignedBytes, int raidDisks = -1) {
  return {.path = kMd,
          .level = RAID_LEVEL_RAID1,
          .members = std::move(members),
          .raidDisks = raidDisks,
          .devSize = devSize};
}

// A volume space of one RAID group over md2, with its volume group.
Owned<SpaceInfo> GroupVolume(const ArraySpec& array, std::vector<int> slots = {0, 1, 2, 3}) {
  auto space = MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {array});
  WithSlots(space->pRaidList->pInfo, slots);
  // The volume group record makes a re-creation take vg1 offline and bring it back. Tests of an
  // array without a group free the record and set the pointer to null.
  space->pVgInfo = LVMVgInfoAlloc();
  CopyText(space->pVgInfo->szPath, "/dev/vg1");
  CopyText(space->pVgInfo->szName, "vg1");
  return space;
}

// The request of a migration; the disks live as long as the request.
struct Request {
  Owned<SpaceInfo> space;
  Owned<OLIBCSzList> disks;
  AddDiskInput input{};

  Request(Owned<SpaceInfo> record, const std::vector<std::string>& newDisks) : space(std::move(record)) {
    // An empty disk list leaves the pointer null instead of making a list of no entries, so these
    // requests exercise the road without a disk list. The input holds raw pointers into space and
    // disks, which this struct owns.
    if (!newDisks.empty()) disks = ListOf(newDisks);
    input.pSpace = space.get();
    input.pslDisks = disks.get();
    input.pfnProgress = Progress;
  }
  // The migration gets the address of the input held here, so the request must outlive the call.
  int Migrate(int task) const { return ORVASpaceMigrate(&input, task); }
};

void WriteAttribute(const std::string& path, const std::string& value) {
  // The tree under /sys is made of plain files here, so the directories have to exist before the
  // attribute can be written. The added newline is how sysfs ends a value.
  std::filesystem::create_directories(DirectoryOf(path));
  ASSERT_TRUE(ReplaceFile(path, value + "\n"));
}

// The offset counts sectors of 512 bytes, while mdadm's option is given in KiB: 65536 sectors come
// out as 32768K.
void SetOffset(const std::string& member, uint64_t sectors) {
  WriteAttribute(Format("%s/dev-%s/offset", kMdSysfs, member.c_str()), std::to_string(sectors));
}

// What mdadm -E prints for a member of an array with that UUID.
std::string Superblock(const char* uuid) {
  return Format(
      "/dev/sdx3:\n          Magic : a92b4efc\n        Version : 1.2\n     Array UUID : %s\n           Name : guest:2\n"
      "     Raid Level : raid1\n   Raid Devices : 2\n         Events : 0\n   Device Role : Active device 0\n",
      uuid);
}

// mdadm records its calls among the runs; -E prints the member's superblock from /tmp/examine; -C writes the new
// array's superblock onto both members and, when it succeeds, marks md2 created.
ScriptedTool ScriptMdadm(int createExit = 0) {
  // The call is recorded before the case, so failing creations are logged too. -E strips "/dev/"
  // from its argument to find the text and exits 0 even without a file. -C writes the superblock
  // for all four names, whichever were passed, and does so even when it then fails; only the
  // marker file depends on the exit code. The doubled percent signs survive Format as single ones.
  const std::string body = Format(
      "echo \"mdadm $*\" >>%s\n"
      "case \"$1\" in\n"
      "  -E) cat \"%s/${2#/dev/}\" 2>/dev/null; exit 0 ;;\n"
      "  -C) for m in sda3 sdb3 sdc3 sdd3; do printf '%%s' \"$NEWSB\" >%s/$m; done\n"
      "      [ %d -eq 0 ] && : >%s\n"
      "      exit %d ;;\n"
      "esac\nexit 0\n",
      kRuns, kExamine, kExamine, createExit, kCreated, createExit);
  // The superblock text is put in front of the formatted body, in single quotes, so its line
  // breaks reach the shell variable unchanged.
  return ScriptTool("/sbin/mdadm", "NEWSB='" + Superblock(kNewUUID) + "'\n" + body);
}

std::vector<std::string> MdOwners() {
  Owned<OLIBCSzList> owners;
  // A registry that cannot be read gives an empty list, which fails the comparisons with a single
  // expected UUID.
  if (ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_MD, Out(owners)) < 0) return {};
  return ItemsOf(owners.get());
}

class Migrate : public testing::Test {
 protected:
  // Tests also call this directly, between the cases of a loop or between two scenarios. It resets
  // gWorld, so a case has to make its arrangements after the call. The runs, the log, the array's
  // sysfs files and the state under /var/lib/space start empty each time.
  void SetUp() override {
    gWorld = World{};
    // A failure armed but not used up by an earlier test would otherwise hit the first allocation
    // here.
    gNextAllocationFails = false;
    std::remove(kRuns);
    std::remove(kCreated);
    std::filesystem::remove_all(kExamine);
    std::filesystem::create_directories(kExamine);
    for (const char* member : {"sda3", "sdb3", "sdc3"}) {
      ASSERT_TRUE(ReplaceFile(std::string(kExamine) + "/" + member, Superblock(kOldUUID)));
    }
    std::filesystem::remove_all("/sys/block/md2");
    std::filesystem::remove_all("/var/lib/space");
    ClearSyslog();
  }
};

TEST(MigratePlan, MemberSizesDecideTheRoadAndWhetherTheLevelCanChange) {
  // 60032 KiB passes both tests. 60016 KiB is no multiple of 64 but one of 4, so only the level
  // change is possible. 512 bytes more break the page as well and rule out both. 68 KiB shows that
  // the two tests look at remainders, not at how large the member is.
  const struct {
    uint64_t bytes;
    bool inPlace;
    bool levelChange;
  } cases[] = {
      {kAlignedBytes, true, true},
      {kUnalignedBytes, false, true},
      {kUnalignedBytes + 512, false, false},
      {64 * kKiB + 4 * kKiB, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(migrate::ReducibleInPlace(c.bytes), c.inPlace) << c.bytes;
    EXPECT_EQ(migrate::LevelChangeable(c.bytes), c.levelChange) << c.bytes;
  }
}

TEST(MigratePlan, TheKeptMembersFollowTheSlotsAndTheRestJoinTheRAID5) {
  // In the third case the slots 2, -1, 0, 1 go to sdc3, sdx3, sda3 and sdb3. Slot 0 makes sda3 the
  // first member and slot 1 makes sdb3 the second; sdc3 from slot 2 joins later, ahead of the new
  // sde3, and sdx3 appears nowhere. A new partition becomes the second member only when the array
  // was designed for one: with two designed and slot 1 lost, the second stays empty and sdc3 is
  // merely added.
  const struct {
    const char* name;
    ArraySpec array;
    std::vector<int> slots;
    std::vector<std::string> parts;
    migrate::MemberChoice expected;
  } cases[] = {
      {"one slot takes the first new partition",
       RAID1({{"/dev/sda3"}}),
       {0},
       {"/dev/sdc3", "/dev/sdd3"},
       {"/dev/sda3", "/dev/sdc3", {"/dev/sdd3"}}},
      {"one slot without new partitions", RAID1({{"/dev/sda3"}}), {0}, {}, {"/dev/sda3", "", {}}},
      {"members in any order by slot, a spare without one left out",
       RAID1({{"/dev/sdc3"}, {"/dev/sdx3", RAID_DISK_HOT_SPARE}, {"/dev/sda3"}, {"/dev/sdb3"}}),
       {2, -1, 0, 1},
       {"/dev/sde3"},
       {"/dev/sda3", "/dev/sdb3", {"/dev/sdc3", "/dev/sde3"}}},
      {"a lost slot 1", RAID1({{"/dev/sda3"}}, kAlignedBytes, 2), {0}, {"/dev/sdc3"}, {"/dev/sda3", "", {"/dev/sdc3"}}},
      {"no designed slot", RAID1({{"/dev/sda3"}}, kAlignedBytes, 0), {0}, {"/dev/sdc3"}, {"", "", {"/dev/sdc3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Owned<RAIDInfo> raid(WithSlots(MakeArray(c.array), c.slots));
    const auto choice = migrate::ChooseMembers(*raid, c.parts);
    EXPECT_EQ(choice.first, c.expected.first);
    EXPECT_EQ(choice.second, c.expected.second);
    EXPECT_EQ(choice.added, c.expected.added);
  }
}

// The new array must find the data where the old one put it, and copy it onto a member that did not hold it.
TEST(MigratePlan, ARecreationKeepsTheDataOffsetAndResyncsOntoAMemberWithoutTheData) {
  // The plan halves the sectors: 2048 become 1024 KiB, 262144 become 131072, and 2049 is refused
  // because half a KiB would remain. An offset of 0 is no refusal but a plan without an offset.
  // Only members in sync have to agree: the rebuilding sdb3 has no offset listed and the plan
  // still succeeds with a resync, while the same gap for an sdb3 in sync is refused.
  const struct {
    const char* name;
    std::vector<Member> members;
    const char* second;
    std::map<std::string, uint64_t> offsets;
    std::optional<uint64_t> kib;  // none with refused: the refusal
    bool resync;
    const char* refused;
  } cases[] = {
      {"two in sync",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 2048}, {"/dev/sdb3", 2048}},
       1024,
       false,
       nullptr},
      {"a new second member", {{"/dev/sda3"}}, "/dev/sdc3", {{"/dev/sda3", 262144}}, 131072, true, nullptr},
      {"a rebuilding second member",
       {{"/dev/sda3"}, {"/dev/sdb3", RAID_DISK_REBUILDING}, {"/dev/sdc3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 2048}},
       1024,
       true,
       nullptr},
      {"data at the start",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 0}, {"/dev/sdb3", 0}},
       std::nullopt,
       false,
       nullptr},
      {"offsets differ",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 2048}, {"/dev/sdb3", 4096}},
       std::nullopt,
       false,
       "data offsets of its members differ"},
      {"an unreadable offset",
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 2048}},
       std::nullopt,
       false,
       "data offset of /dev/sdb3 cannot be read"},
      {"an odd sector",
       {{"/dev/sda3"}},
       "/dev/sdc3",
       {{"/dev/sda3", 2049}},
       std::nullopt,
       false,
       "data offset of 2049 sectors is no whole KiB"},
      {"a first member out of sync",
       {{"/dev/sda3", RAID_DISK_REBUILDING}, {"/dev/sdb3"}},
       "/dev/sdb3",
       {{"/dev/sda3", 2048}, {"/dev/sdb3", 2048}},
       std::nullopt,
       false,
       "first member /dev/sda3 is not in sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Owned<RAIDInfo> raid(MakeArray(RAID1(c.members, kUnalignedBytes)));
    // The reader returns no value for a member missing from the map, which the plan must keep
    // apart from a known offset of 0.
    const auto plan = migrate::PlanRecreate(*raid, c.members.front().path, c.second,
                                            [&](const std::string& member) -> std::optional<uint64_t> {
                                              const auto found = c.offsets.find(member);
                                              if (found == c.offsets.end()) return std::nullopt;
                                              return found->second;
                                            });
    if (c.refused) {
      ASSERT_TRUE(std::holds_alternative<std::string>(plan));
      EXPECT_EQ(std::get<std::string>(plan), c.refused);
      continue;
    }
    // The plan is a variant of a refusal text and a RecreatePlan. The streamed text is evaluated
    // only when the assertion fails, which is when the variant holds the string.
    ASSERT_TRUE(std::holds_alternative<migrate::RecreatePlan>(plan)) << std::get<std::string>(plan);
    EXPECT_EQ(std::get<migrate::RecreatePlan>(plan).dataOffsetKiB, c.kib);
    EXPECT_EQ(std::get<migrate::RecreatePlan>(plan).resync, c.resync);
  }
}

TEST_F(Migrate, ChecksRunInOrderAndAFailedOneEndsWithBadParametersBeforeAnyHook) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* lastCheck;
    const char* logged;
  };
  const Case cases[] = {
      {"a disk in use", [] { gWorld.inUse = 1; }, "check in-use /dev/sdc", "stop migrating space, because 1 of disk"},
      {"an unlisted space", [] { gWorld.inUse = -1; }, "check in-use /dev/sdc", "stop migrating space"},
      {"a small disk", [] { gWorld.sizeShort = 1; }, "check size 9", "disk size is not enough."},
      {"a space that cannot", [] { gWorld.canDo = 0; }, "check can-do 9", "Space can not do it."},
      {"too few disks", [] { gWorld.limit = -1; }, "check limit min=1", "disk count is not enough."},
  };
  // The four checks in their expected order. A case compares the runs with the part up to and
  // including its own check, so a later check or a hook that still ran would show as an extra
  // line.
  const std::vector<std::string> order = {"check in-use /dev/sdc", "check size 9", "check can-do 9",
                                          "check limit min=1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the runs and the log of the case before; the counts of one line below rely on it.
    SetUp();
    c.arrange();
    const Request request(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}})), {"/dev/sdc"});
    EXPECT_EQ(request.Migrate(SPACE_TASK_RAID1_TO_RAID5), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    const auto last = std::ranges::find(order, std::string(c.lastCheck));
    EXPECT_EQ(Runs(), std::vector<std::string>(order.begin(), last + 1));
    EXPECT_EQ(LinesWith(c.logged).size(), 1U);
    EXPECT_EQ(LinesWith("bad parameters").size(), 1U);
  }

  // Without a disk list there is no size to check; without a space nothing is checked.
  SetUp();
  // This request has no disk list, so the in-use line ends after its blank and the size check is
  // absent. canDo of 0 then ends the migration before the limit check.
  const Request noDisks(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}})), {});
  gWorld.canDo = 0;
  EXPECT_EQ(noDisks.Migrate(SPACE_TASK_RAID5_TO_RAID6), -1);
  EXPECT_EQ(Runs(), (std::vector<std::string>{"check in-use ", "check can-do 10"}));
  EXPECT_EQ(ORVASpaceMigrate(nullptr, SPACE_TASK_RAID1_TO_RAID5), -1);
  const AddDiskInput empty{};
  EXPECT_EQ(ORVASpaceMigrate(&empty, SPACE_TASK_RAID1_TO_RAID5), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Still the two lines of the request above: a null request and one without a space are refused
  // before the first check.
  EXPECT_EQ(Runs().size(), 2U);
}

TEST_F(Migrate, AMirrorJoinsTheRAID1InsideTheHookAndThePeerHearsOfIt) {
  gWorld.haRunning = true;
  gWorld.beforeAnswer = 1;  // a failed before action only watches
  const Request request(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}})), {"/dev/sdc", "/dev/sdd"});
  EXPECT_EQ(request.Migrate(SPACE_TASK_ADD_MIRROR), 0);
  const auto runs = Runs();
  const std::vector<std::string> expected = {
      "ha-dump-ex 0 /dev/sdc,/dev/sdd",
      "hook-args 11",
      "hook 4 result=0 blocking=1",
      "volume-table",
      "progress 1 [] /dev/vg1/volume_1",
      "progress 1 [] /dev/vg1/volume_1",
      "init type=2 /dev/sdc,/dev/sdd raid=/dev/md2",
      "progress 3 [/dev/md2] /dev/vg1/volume_1",
      "add-disk /dev/md2 /dev/sdc3,/dev/sdd3",
      "count /dev/md2 +2",
      "wait /dev/md2 mask=3",
      "within /dev/md2 /dev/sdc,/dev/sdd",
      "dump",
      "ha-add-disk",
      "ha-rate",
      "unalloc /dev/md2",
      "hook 5 result=0 blocking=0",
      "hook-exit",
  };
  ASSERT_GE(runs.size(), 4U);
  // The first four lines are the checks, so the comparison starts behind them. It covers the rest
  // completely: the peer is told before the before hook, the added disks are counted as +2, and
  // the after hook runs only when the growth is done.
  EXPECT_EQ(std::vector<std::string>(runs.begin() + 4, runs.end()), expected);
  EXPECT_EQ(LinesWith("Failed to exec pre plugin for : [/dev/vg1/volume_1]").size(), 1U);
  EXPECT_EQ(LinesWith("[Info] Success Dump map file").size(), 1U);
}

TEST_F(Migrate, RAID5ToRAID6TakesTheHotSparesAsMembers) {
  const Request request(GroupVolume({.path = kMd,
                                     .members = {{"/dev/sda3"},
                                                 {"/dev/sdb3", RAID_DISK_HOT_SPARE},
                                                 {"/dev/sdc3"},
                                                 {"/dev/sdd3"},
                                                 {"/dev/sde3", RAID_DISK_HOT_SPARE},
                                                 {"/dev/sdf3", RAID_DISK_REBUILDING}}}),
                        {"/dev/sdg"});
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID5_TO_RAID6), 0);
  // The two spares leave the array first, with fail=0 because they hold no active slot, and then
  // come back as members behind the new partition. The rebuilding sdf3 is not a spare and stays
  // where it is; the count of two removals below checks that.
  const std::vector<std::string> steps = {"progress 5 [/dev/md2] /dev/vg1/volume_1",
                                          "remove /dev/md2 /dev/sdb3 fail=0",
                                          "remove /dev/md2 /dev/sde3 fail=0",
                                          "raid6 /dev/md2 /dev/sdg3,/dev/sdb3,/dev/sde3",
                                          "space-block /dev/sdg",
                                          "wait /dev/md2 mask=3",
                                          "within /dev/md2 /dev/sdg"};
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(At(steps[i - 1]), At(steps[i])) << steps[i];
  EXPECT_EQ(RunsStartingWith("remove").size(), 2U);

  // Spares alone make the RAID6 too; a failed space block only logs.
  SetUp();
  // Even with this step failing, the migration must return 0. The request has no new disks, so
  // neither the disk init nor the membership check has anything to work on.
  gWorld.failing = {"space-block"};
  const Request spares(
      GroupVolume(
          {.path = kMd, .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}, {"/dev/sdd3", RAID_DISK_HOT_SPARE}}}),
      {});
  EXPECT_EQ(spares.Migrate(SPACE_TASK_RAID5_TO_RAID6), 0);
  EXPECT_TRUE(Ran("raid6 /dev/md2 /dev/sdd3"));
  EXPECT_FALSE(AnyRunStartsWith("init"));
  EXPECT_FALSE(AnyRunStartsWith("within"));
  EXPECT_EQ(LinesWith("Failed to update orvablock[0x8000 ").size(), 1U);
}

TEST_F(Migrate, AHybridSpaceTakesTheTwoDiskProtectionRoadForAnyTask) {
  // 99 is refused as an unknown task on other device types, but succeeds here because the device
  // type is judged before the task.
  for (const int task : std::vector<int>{SPACE_TASK_RAID1_TO_RAID5, SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, 99}) {
    SCOPED_TRACE(task);
    SetUp();
    auto space = MakeSpace("/dev/vg1000", SPACE_TYPE_POOL, SPACE_DEVICE_JVX,
                           {RAID1({{"/dev/sda5"}, {"/dev/sdb5"}}), {.path = "/dev/md3"}});
    const Request request(std::move(space), {"/dev/sdc"});
    EXPECT_EQ(request.Migrate(task), 0);
    EXPECT_LT(At("jvx /dev/vg1000 mode=2"), At("dump"));
    // "none" shows that no target array is set: the growth after this road concerns the whole
    // space.
    EXPECT_LT(At("dump"), At("unalloc none"));
    EXPECT_FALSE(AnyRunStartsWith("init"));
    EXPECT_FALSE(AnyRunStartsWith("progress"));
  }
  SetUp();
  gWorld.failing = {"jvx"};
  const Request failing(MakeSpace("/dev/vg1000", SPACE_TYPE_POOL, SPACE_DEVICE_JVX, {}), {"/dev/sdc"});
  EXPECT_EQ(failing.Migrate(SPACE_TASK_JVX_TWO_DISK_REDUNDANCY), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);  // the callee's code
  EXPECT_EQ(LinesWith("Fail to migrate JVX-1 to JVX-2: [/dev/vg1000]").size(), 1U);
  EXPECT_FALSE(Ran("dump"));
}

TEST_F(Migrate, AFailedStepEndsWithItsCodeAndTheAfterHookAndThePeerAreTold) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int task;
    std::vector<std::string> disks;
    int code;
    const char* logged;
    const char* notRun;  // a run that must not follow
  };
  // Most cases end with OLIBC_ERR_STORAGE. The disk init sets that code too, yet the migration
  // replaces it with OLIBC_ERR_PREPARE, while the code of the membership check comes through
  // unchanged. The notRun column is a prefix, so "hook 5 result=0" rejects only an after hook that
  // reports success.
  const Case cases[] = {
      {"mirrors without disks", [] {}, SPACE_TASK_TO_RAID1, {}, OLIBC_ERR_STORAGE, "bad parameters", "add-disk"},
      {"an unknown task", [] {}, 99, {"/dev/sdc"}, OLIBC_ERR_STORAGE, "bad migrate type: 99", "within"},
      {"the disk init",
       [] { gWorld.diskInitFails = true; },
       SPACE_TASK_TO_RAID1,
       {"/dev/sdc"},
       OLIBC_ERR_PREPARE,
       "failed to init disks",
       "add-disk"},
      {"the add",
       [] { gWorld.failing = {"add-disk"}; },
       SPACE_TASK_TO_RAID1,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "failed to add disk into RAID: /dev/md2",
       "count"},
      {"the count",
       [] { gWorld.failing = {"count"}; },
       SPACE_TASK_ADD_MIRROR,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "Failed to change disk count (1) of RAID [/dev/md2]",
       "wait"},
      {"the wait",
       [] { gWorld.failing = {"wait"}; },
       SPACE_TASK_ADD_MIRROR,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "RAID '/dev/md2' rebuilding err. Stop waiting",
       "within"},
      {"the members",
       [] { gWorld.failing = {"within"}; },
       SPACE_TASK_ADD_MIRROR,
       {"/dev/sdc"},
       OLIBC_ERR_NOT_FOUND,
       "MD migrate fail: [/dev/md2]",
       "dump"},
      {"the map",
       [] { gWorld.failing = {"dump"}; },
       SPACE_TASK_ADD_MIRROR,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "Failed to dump map file for space [/dev/vg1/volume_1]",
       "unalloc"},
      {"the growth",
       [] { gWorld.failing = {"unalloc"}; },
       SPACE_TASK_ADD_MIRROR,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "Failed to check and expand '/dev/vg1/volume_1'",
       "hook 5 result=0"},
      {"the level change",
       [] { gWorld.failing = {"level"}; },
       SPACE_TASK_RAID1_TO_RAID5,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "Failed to migrate '/dev/md2' from RAID 1 to RAID 5",
       "add-disk"},
      {"a RAID5 spare",
       [] {},
       SPACE_TASK_TO_RAID5_SPARE,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "unsupported raid add spare",
       "within"},
      {"the RAID6 reshape",
       [] { gWorld.failing = {"raid6"}; },
       SPACE_TASK_RAID5_TO_RAID6,
       {"/dev/sdc"},
       OLIBC_ERR_STORAGE,
       "Failed to migrate '/dev/md2' to RAID 6",
       "space-block"},
  };
  const auto mdadm = ScriptMdadm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gWorld.haRunning = true;
    c.arrange();
    // The task decides the level the array must start from: the RAID5 spare and the RAID6 reshape
    // need a RAID5, the other cases a RAID1.
    const uint32_t level = c.task == SPACE_TASK_TO_RAID5_SPARE || c.task == SPACE_TASK_RAID5_TO_RAID6
                               ? RAID_LEVEL_RAID5
                               : RAID_LEVEL_RAID1;
    const Request request(GroupVolume({.path = kMd, .level = level}), c.disks);
    EXPECT_EQ(request.Migrate(c.task), -1);
    EXPECT_EQ(OLIBCErrGet(), c.code);
    EXPECT_EQ(LinesWith(c.logged).size(), 1U) << c.logged;
    EXPECT_FALSE(AnyRunStartsWith(c.notRun)) << c.notRun;
    const auto runs = Runs();
    ASSERT_GE(runs.size(), 4U);
    // After a failure the last four lines are the same whichever step failed: the after hook with
    // -1, two messages to the peer and the hook's exit. The peer's lines appear because haRunning
    // is set for each case.
    EXPECT_EQ(std::vector<std::string>(runs.end() - 4, runs.end()),
              (std::vector<std::string>{"hook 5 result=-1 blocking=0", "ha-res -1", "ha-dump 0", "hook-exit"}));
  }

  // Without a target array: a space of several groups names none.
  SetUp();
  // No single array can be the target here, so the migration ends in its preparation. haRunning is
  // back at false after SetUp, hence no line for the peer, but the after hook still hears of the
  // failure.
  const Request request(MakeSpace("/dev/vg2", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {{.path = kMd}}), {});
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID5_TO_RAID6), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_PREPARE);
  EXPECT_FALSE(AnyRunStartsWith("raid6"));
  EXPECT_TRUE(Ran("hook 5 result=-1 blocking=0"));
  EXPECT_FALSE(AnyRunStartsWith("ha-"));

  // Task 12 on an array that is neither RAID1 nor RAID5 names its level.
  SetUp();
  // The level is refused before anything is written to sysfs, and the general message about the
  // array's migration must not follow the specific one.
  const Request raid6(GroupVolume({.path = kMd, .level = RAID_LEVEL_RAID6}), {"/dev/sdc"});
  EXPECT_EQ(raid6.Migrate(SPACE_TASK_TO_RAID5_SPARE), -1);
  EXPECT_EQ(LinesWith(Format("unsupported RAID type: %d", static_cast<int>(RAID_LEVEL_RAID6))).size(), 1U);
  EXPECT_EQ(LinesWith("failed to migrate raid[").size(), 0U);
  EXPECT_FALSE(AnyRunStartsWith("sysfs"));
  EXPECT_FALSE(AnyRunStartsWith("within"));

  SetUp();
  // The request from the scenario before last is used again; SetUp resets the world and the files
  // but not the request.
  gWorld.hookInitFails = true;
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID5_TO_RAID6), -1);
  EXPECT_EQ(LinesWith("Failed to init plugin[0x0C00 ").size(), 1U);
  EXPECT_FALSE(AnyRunStartsWith("hook"));
}

TEST_F(Migrate, AnAlignedRAID1BecomesARAID5InPlaceWithItsVolumesInUse) {
  const auto mdadm = ScriptMdadm();
  const Request request(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}})), {"/dev/sdc"});
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID1_TO_RAID5), 0);
  // The array's block is rewritten first and without UUIDs, since the array keeps its own. The
  // level changes while there are two members, and only then does sdc3 join and the count grow by
  // 1.
  const std::vector<std::string> steps = {"init type=2 /dev/sdc raid=/dev/md2",
                                          "block /dev/vg1/volume_1 old=- new=- disks=",
                                          "progress 5 [/dev/md2] /dev/vg1/volume_1",
                                          "wait /dev/md2 mask=3",
                                          "sysfs /dev/md2 level=raid5",
                                          "add-disk /dev/md2 /dev/sdc3",
                                          "count /dev/md2 +1",
                                          "within /dev/md2 /dev/sdc",
                                          "unalloc /dev/md2"};
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(At(steps[i - 1]), At(steps[i])) << steps[i];
  // Two active members already: nothing to shrink, nothing paused.
  EXPECT_FALSE(AnyRunStartsWith("mdadm"));
  EXPECT_FALSE(AnyRunStartsWith("pause"));
  // The order check above finds only the first wait, so the number is tested on its own.
  EXPECT_EQ(RunsStartingWith("wait").size(), 3U);

  // Task 12 on a RAID1 takes the same road.
  SetUp();
  const Request spare(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}})), {"/dev/sdc"});
  EXPECT_EQ(spare.Migrate(SPACE_TASK_TO_RAID5_SPARE), 0);
  EXPECT_LT(At("sysfs /dev/md2 level=raid5"), At("add-disk /dev/md2 /dev/sdc3"));
}

TEST_F(Migrate, InPlaceTheRAID1GainsOrLosesMembersUntilItHasTwo) {
  const auto mdadm = ScriptMdadm();
  // One member and one new disk: the RAID5 of two is made, and then nothing is left to reshape over.
  const Request one(GroupVolume(RAID1({{"/dev/sda3"}})), {"/dev/sdc"});
  EXPECT_EQ(one.Migrate(SPACE_TASK_RAID1_TO_RAID5), -1);
  EXPECT_LT(At("raid-add /dev/md2 /dev/sdc3"), At("mdadm --grow /dev/md2 -n2"));
  EXPECT_LT(At("mdadm --grow /dev/md2 -n2"), At("sb-cache /dev/sda3"));
  EXPECT_LT(At("sb-cache /dev/sda3"), At("sysfs /dev/md2 level=raid5"));
  EXPECT_FALSE(AnyRunStartsWith("add-disk"));
  EXPECT_EQ(LinesWith("bad parameters").size(), 1U);
  EXPECT_TRUE(Ran("block /dev/vg1/volume_1 old=- new=- disks="));

  // Three members: the third leaves, failed first, and joins the RAID5 with the new partition.
  SetUp();
  const Request three(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdd3"}})), {"/dev/sdc"});
  EXPECT_EQ(three.Migrate(SPACE_TASK_RAID1_TO_RAID5), 0);
  // The member is failed before its removal, unlike the hot spares of the RAID6 road, because it
  // is an active one.
  EXPECT_EQ(RunsStartingWith("remove"), std::vector<std::string>{"remove /dev/md2 /dev/sdd3 fail=1"});
  EXPECT_LT(At("remove /dev/md2 /dev/sdd3 fail=1"), At("mdadm --grow /dev/md2 -n2"));
  EXPECT_TRUE(Ran("add-disk /dev/md2 /dev/sdd3,/dev/sdc3"));
  // Two partitions join: the member that left and the new one, in that order.
  EXPECT_TRUE(Ran("count /dev/md2 +2"));

  // A failed shrink stops before the level change, and the block is rewritten once more.
  SetUp();
  // From here on each mdadm call is recorded and exits 1, so the removal of sdd3 succeeds and the
  // shrink to two devices is what fails.
  const auto refusing = ScriptTool("/sbin/mdadm", Format("echo \"mdadm $*\" >>%s; exit 1", kRuns));
  const Request failing(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdd3"}})), {"/dev/sdc"});
  EXPECT_EQ(failing.Migrate(SPACE_TASK_RAID1_TO_RAID5), -1);
  EXPECT_FALSE(AnyRunStartsWith("sysfs"));
  EXPECT_EQ(RunsStartingWith("block").size(), 2U);
  for (const char* line :
       {"Fail to change RAID [/dev/md2] device count to 2", "Failed to change RAID1 disk count to 2 disks: [/dev/md2]",
        "Failed to migrate '/dev/md2' from RAID 1 to RAID 5"}) {
    EXPECT_EQ(LinesWith(line).size(), 1U) << line;
  }
}

// The kernel refuses "raid5" for a member size that is no whole number of pages, even after a re-creation.
TEST_F(Migrate, AMemberSizeTheKernelCannotTakeIsRefusedBeforeTheArrayChanges) {
  const auto mdadm = ScriptMdadm();
  const Owned<SpaceInfo> space(GroupVolume(RAID1({{"/dev/sda3"}}, kUnalignedBytes + 512)));
  // The fields are the space, its array, the first and second member and the progress callback.
  // Both functions called here refuse a null second member without recording a run.
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdc3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To5(&in), -1);
  EXPECT_EQ(Runs(), std::vector<std::string>{});
  const RAID1To5MigrateInput missing{space.get(), space->pRaidList->pInfo, "/dev/sda3", nullptr, nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To5(&missing), -1);
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&missing), -1);
  EXPECT_EQ(Runs(), std::vector<std::string>{});

  // Through the migration, the volumes are not paused nor the block rewritten for it.
  SetUp();
  const Request request(GroupVolume(RAID1({{"/dev/sda3"}, {"/dev/sdb3"}}, kUnalignedBytes + 512)), {"/dev/sdc"});
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID1_TO_RAID5), -1);
  // The size is tested before the volumes are paused, so none of these lines may appear, not even
  // the block rewrite that opens the in-place road.
  for (const char* run : {"pause", "block", "stop", "mdadm", "sysfs"}) EXPECT_FALSE(AnyRunStartsWith(run)) << run;
  EXPECT_EQ(LinesWith("is no whole number of 4 KiB pages: its level cannot change to 5").size(), 1U);
}

class Recreate : public Migrate {
 protected:
  void SetUp() override {
    // The base version has to run first, because it deletes the sysfs files and the stored state
    // that the next lines create. As SetUp is virtual, a plain SetUp() in the tests below prepares
    // all of this again.
    Migrate::SetUp();
    SetOffset("sda3", 65536);
    SetOffset("sdb3", 65536);
    // The old UUID starts as the array's registered owner, so a test can see whether the id moved
    // to the new UUID, came back, or was left alone.
    ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, kMd, kOldUUID), 0);
  }
  static Owned<SpaceInfo> Volume(std::vector<Member> members = {{"/dev/sda3"}, {"/dev/sdb3"}}) {
    // The unaligned size is what leads to a re-creation; with the aligned one the array would be
    // changed in place.
    return GroupVolume(RAID1(std::move(members), kUnalignedBytes));
  }
};

TEST_F(Recreate, AnUnalignedRAID1IsCreatedAnewAtItsDataOffsetWithItsVolumesPaused) {
  const auto mdadm = ScriptMdadm();
  const Request request(Volume(), {"/dev/sdc"});
  EXPECT_EQ(request.Migrate(SPACE_TASK_RAID1_TO_RAID5), 0);

  const auto creates = RunsStartingWith("mdadm -C");
  ASSERT_EQ(creates.size(), 1U);
  // The size is passed explicitly because mdadm would round 60016 KiB by itself. The offset is the
  // 65536 sectors from SetUp, halved to KiB. Both members hold the data already, so --assume-clean
  // skips the resync.
  for (const char* piece : {"-C /dev/md2 ", " -e 1.2 ", " --assume-clean ", " -l1 ", " -n2 ", " -x0 ", " -z 60016 ",
                            " --data-offset=32768K ", " /dev/sda3 /dev/sdb3"}) {
    EXPECT_NE(creates[0].find(piece), std::string::npos) << piece << " in " << creates[0];
  }
  EXPECT_TRUE(EndsWith(creates[0], " /dev/sda3 /dev/sdb3"));
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kNewUUID});

  // The group goes offline before the array stops, since it lies on it, and returns only after the
  // array exists again. The level change and the new member come before "resume", that is, while
  // the volumes are still paused.
  const std::vector<std::string> steps = {
      "pause /dev/vg1/volume_1 task=9",
      "deactivate /dev/vg1",
      "stop /dev/md2",
      creates[0],
      "block /dev/vg1/volume_1 old=aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa new=bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb "
      "disks=/dev/sdb3",
      "activate /dev/vg1",
      "sysfs /dev/md2 level=raid5",
      "add-disk /dev/md2 /dev/sdc3",
      "resume",
      "within /dev/md2 /dev/sdc",
  };
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(At(steps[i - 1]), At(steps[i])) << steps[i];
  EXPECT_FALSE(AnyRunStartsWith("mdadm --zero-superblock"));
  EXPECT_FALSE(AnyRunStartsWith("layers"));  // its layers sit on the volume group
  // Tries once without waiting, so a lock left behind by the migration gives a negative number
  // instead of blocking the test.
  const int lock = ORVASpaceLock(SPACE_LOCK_LVM_VG, SPACE_LOCK_WAIT_TRY);
  EXPECT_GE(lock, 0) << "the lock is released";
  ORVASpaceUnLock(lock);
}

TEST_F(Recreate, AOneMemberRAID1ResyncsOntoTheNewPartition) {
  const auto mdadm = ScriptMdadm();
  const Owned<SpaceInfo> space(Volume({{"/dev/sda3"}}));
  space->pRaidList->pInfo->raidDisks = 1;
  // Setting the pointer to null after freeing keeps the space's own release from freeing the
  // record a second time.
  LVMVgInfoFree(space->pVgInfo);
  space->pVgInfo = nullptr;
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdc3", Progress};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), 0);
  const auto creates = RunsStartingWith("mdadm -C");
  ASSERT_EQ(creates.size(), 1U);
  // sdc3 does not hold the data. With --assume-clean the array would treat both members as equal
  // and could read from the empty one.
  EXPECT_EQ(creates[0].find("--assume-clean"), std::string::npos);
  EXPECT_TRUE(EndsWith(creates[0], " /dev/sda3 /dev/sdc3"));
  EXPECT_FALSE(AnyRunStartsWith("deactivate"));
  // A RAID group without a volume group: its layers learn the new UUID.
  EXPECT_TRUE(Ran("layers flags=2 uuid=bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb"));
}

// A creation that fails hands the id back to the old UUID and assembles the old array, its superblocks untouched.
TEST_F(Recreate, AFailedCreationBringsTheOldArrayBack) {
  // This script still writes the new superblock texts on -C, but exits 1 and leaves no marker, so
  // RAIDUUIDGet goes on reporting the old UUID.
  const auto mdadm = ScriptMdadm(1);
  const Owned<SpaceInfo> space(Volume());
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), -1);
  EXPECT_EQ(RunsStartingWith("mdadm -C").size(), 1U);
  EXPECT_FALSE(AnyRunStartsWith("mdadm --zero-superblock"));
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kOldUUID});
  EXPECT_LT(At(RunsStartingWith("mdadm -C")[0]),
            At("assemble /dev/md2 uuid=aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa /dev/sda3,/dev/sdb3"));
  // The group lies on md2, so the array has to be assembled before the group is activated.
  EXPECT_LT(At("assemble /dev/md2 uuid=aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa /dev/sda3,/dev/sdb3"),
            At("activate /dev/vg1"));
  EXPECT_FALSE(AnyRunStartsWith("block"));
  for (const char* line : {"Failed to create /dev/md2 (RAID-1): designed: 2, spare: 0",
                           "Failed to recreate RAID1: /dev/md2", "Fail to recreate RAID 1: [/dev/md2]"}) {
    EXPECT_EQ(LinesWith(line).size(), 1U) << line;
  }
}

TEST_F(Recreate, ARefusedRecreationTouchesNothing) {
  const auto mdadm = ScriptMdadm();
  // The second case leaves the offsets alone, equal at 65536, so its refusal comes from the
  // member's status only. The first member is the source of the data and cannot be one that is
  // still rebuilding.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<Member> members;
    const char* refusal;
  } cases[] = {
      {"offsets differ",
       [] { SetOffset("sdb3", 2048); },
       {{"/dev/sda3"}, {"/dev/sdb3"}},
       "data offsets of its members differ"},
      {"a first member out of sync",
       [] {},
       {{"/dev/sda3", RAID_DISK_REBUILDING}, {"/dev/sdb3"}},
       "first member /dev/sda3 is not in sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    const Owned<SpaceInfo> space(Volume(c.members));
    const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
    EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), -1);
    // No run at all: the plan is made and refused before the group goes offline or the array
    // stops.
    EXPECT_EQ(Runs(), std::vector<std::string>{});
    EXPECT_EQ(MdOwners(), std::vector<std::string>{kOldUUID});
    EXPECT_EQ(LinesWith(Format("Refuse to recreate RAID 1 [/dev/md2]: %s", c.refusal)).size(), 1U);
  }
}

// Memory that runs out after the stop brings the old array back; once the new array runs, its layers still hear of it.
TEST_F(Recreate, RunningOutOfMemoryLeavesARunningArrayThatTheLayersKnow) {
  const auto mdadm = ScriptMdadm();
  // The single superblock read succeeds, and the allocation after it fails. By then the array is
  // stopped, so it has to be assembled again from the old UUID and its two members.
  gWorld.superblockReadsBeforeNoMemory = 1;  // inside the creation, before mdadm runs
  const Owned<SpaceInfo> space(Volume());
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_MEMORY);
  EXPECT_FALSE(AnyRunStartsWith("mdadm -C"));
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kOldUUID});
  const std::string assemble = "assemble /dev/md2 uuid=aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa /dev/sda3,/dev/sdb3";
  EXPECT_LT(At("stop /dev/md2"), At(assemble));
  EXPECT_LT(At(assemble), At("activate /dev/vg1"));
  EXPECT_FALSE(AnyRunStartsWith("block"));
  EXPECT_EQ(LinesWith("Failed to recreate RAID1: /dev/md2").size(), 1U);

  // After the creation, at the block rewrite: the new array stays, and layers straight on it learn its UUID.
  SetUp();
  gWorld.newUUIDReadsBeforeNoMemory = 2;  // the creation's own reading, then the road's
  const Owned<SpaceInfo> bare(Volume());
  LVMVgInfoFree(bare->pVgInfo);
  bare->pVgInfo = nullptr;
  const RAID1To5MigrateInput created{bare.get(), bare->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&created), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_MEMORY);
  // From this point there is no way back to the old array: the failure is reported, yet nothing is
  // assembled and the registry keeps the new UUID.
  EXPECT_EQ(RunsStartingWith("mdadm -C").size(), 1U);
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kNewUUID});
  EXPECT_FALSE(AnyRunStartsWith("assemble"));
  EXPECT_FALSE(AnyRunStartsWith("block"));
  // Without a volume group the layers refer to the array's UUID directly, so they must be told
  // even though the call returns -1.
  EXPECT_TRUE(Ran("layers flags=2 uuid=bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb"));
}

// Another holder of the volume group lock leaves the array and the group as they are.
TEST_F(Recreate, AHeldVolumeGroupLockStopsNothing) {
  const auto mdadm = ScriptMdadm();
  // Holds the lock until the end of the test. The assertion that follows matters, because without
  // the lock the migration would run and the empty list of runs would mean nothing.
  const StorageLockHolder holder(SPACE_LOCK_LVM_VG);
  ASSERT_TRUE(holder.Held());
  const Owned<SpaceInfo> space(Volume());
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), -1);
  EXPECT_EQ(Runs(), std::vector<std::string>{});
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kOldUUID});
  EXPECT_EQ(LinesWith("lock 'storage manager failed, orvaerr=[0x2E00").size(), 1U);
  EXPECT_EQ(LinesWith("Fail to recreate RAID 1: [/dev/md2]").size(), 1U);
}

// Steps that fail after the group went offline still bring it back, and a group that stays offline fails the road.
TEST_F(Recreate, TheVolumeGroupComesBackAfterEveryFailure) {
  const auto mdadm = ScriptMdadm();
  // A failed stop or UUID read needs one activation to undo the offline group. A first activation
  // that fails is tried again and the result is still -1. A failed block update is only logged and
  // leaves the result at 0.
  const struct {
    const char* name;
    std::function<void()> arrange;
    int result;
    int activations;
    const char* logged;
  } cases[] = {
      {"a failed stop", [] { gWorld.failing = {"stop"}; }, -1, 1, "Failed to stop '/dev/md2'"},
      {"an unreadable UUID", [] { gWorld.failing = {"uuid"}; }, -1, 1, "Failed to get original UUID of RAID: /dev/md2"},
      {"one failed activation", [] { gWorld.activateFailures = 1; }, -1, 2, "Failed to activate vg1"},
      {"a failed block update", [] { gWorld.failing = {"block"}; }, 0, 1, "Failed to update orva-block of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    const Owned<SpaceInfo> space(Volume());
    const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
    EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), c.result);
    EXPECT_EQ(static_cast<int>(RunsStartingWith("activate /dev/vg1").size()), c.activations);
    EXPECT_EQ(LinesWith(c.logged).size(), 1U) << c.logged;
  }

  SetUp();
  // The group never went offline, so the array must not be stopped and there is no activation to
  // undo.
  gWorld.failing = {"deactivate"};
  const Owned<SpaceInfo> space(Volume());
  const RAID1To5MigrateInput in{space.get(), space->pRaidList->pInfo, "/dev/sda3", "/dev/sdb3", nullptr};
  EXPECT_EQ(ORVASpaceMigrateRAID1To2Dev(&in), -1);
  EXPECT_FALSE(AnyRunStartsWith("stop"));
  EXPECT_FALSE(AnyRunStartsWith("activate"));
  EXPECT_EQ(LinesWith("Failed to deactivate vg1").size(), 1U);
}

}  // namespace
}  // namespace orva::test
