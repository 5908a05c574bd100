/*
 * Implements the platform and storage functions that the repair code calls, so that it runs
 * without disks, arrays or hooks. Most of them append a line with their arguments to gWorld.runs
 * and then take their answer from gWorld, either from a field of its own or through Step, which
 * looks the step up among the failing ones. Arrays and spaces are built anew for each query and
 * handed to the caller, so changes to one result do not reach the next. The storage-management
 * functions are reached through the faked symbol lookup at the end and not by direct calls.
 */
#include "unit/space/operations/repair_world.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/platform/model.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_fast_repair.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/support.h>

#include "base/list.h"
#include "base/text.h"
#include "util/sz_list.h"

namespace orva::test {

// Global because the faked functions have fixed signatures with no room for a context. Tests
// replace it as a whole to start over.
World gWorld;

void Record(const std::string& line) { gWorld.runs.push_back(line); }

// Compares the complete line, arguments included: "hook 5" alone does not match "hook 5 result=0
// blocking=0".
bool Ran(const std::string& line) { return At(line) >= 0; }

// Gives the position of the first match, so a step that ran twice is placed by its earlier call. A
// line that is absent gives -1, which sorts before every real position; order checks should make
// sure that the line is there.
int At(const std::string& line) {
  const auto found = std::ranges::find(gWorld.runs, line);
  return found == gWorld.runs.end() ? -1 : static_cast<int>(found - gWorld.runs.begin());
}

bool AnyRunStartsWith(const std::string& prefix) { return !RunsStartingWith(prefix).empty(); }

// Keeps the order of the calls, so the result can be compared with an expected sequence.
std::vector<std::string> RunsStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& run : gWorld.runs) {
    if (StartsWith(run, prefix)) found.push_back(run);
  }
  return found;
}

// A slot is the position in the member list. Hot spares get -1 but still use up a position: in
// sync, spare, in sync gives 0, -1, 2. Faulty members are numbered like working ones.
void NumberSlots(RAIDInfo& array) {
  int index = 0;
  for (RAIDDisk& member : Each(array.pDisks)) {
    member.slot = member.state == RAID_DISK_HOT_SPARE ? -1 : index;
    ++index;
  }
}

// The caller owns the new array. The lookup with at() throws for a path the world does not have,
// so callers check for it first, as RAIDInfoGet does.
RAIDInfo* LiveArray(const std::string& md) {
  RAIDInfo* array = MakeArray(gWorld.arrays.at(md));
  NumberSlots(*array);
  return array;
}

namespace {

// The step's answer: 0, or -1 with a code in the error slot when the world fails it.
int Step(const char* step) {
  // The name must match an entry completely. A bare "add-disk" in the set fails that step for
  // every array, whereas "add-disk /dev/md3" is not seen here and is looked up by the fake itself.
  if (!gWorld.failing.count(step)) return 0;
  OLIBCErrSetEx(kStepError, __FILE__, __LINE__);
  return -1;
}

// Keeps a null list apart from an empty one: the first is logged as "(null)", the second as
// nothing at all.
std::string Joined(const OLIBCSzList* list) { return list ? Join(ItemsOf(list), ',') : "(null)"; }

// The storage-management library's functions.
int TableUpdateAll() {
  Record("table-update");
  return gWorld.tableUpdateFails ? -1 : 0;
}
// Fills the list before answering, even when the answer is a failure, so a test can tell whether
// the caller uses the disks of a failed listing.
int TableGetUnusedFailedDisks(const SpaceInfo* pSpace, OLIBCSzList** ppDisks) {
  Record(Format("table-failed %s", pSpace->szPath));
  for (const auto& disk : gWorld.unusedFailedDisks) OLIBCSzListPush(ppDisks, disk.c_str());
  return Step("table-failed");
}
int StgMgmtDiskDeactivate(const char* szDisk) {
  Record(Format("deactivate %s", szDisk));
  // Fails by disk only. A bare "deactivate" has no effect, and the error slot is left alone.
  return gWorld.failing.count(Format("deactivate %s", szDisk)) ? -1 : 0;
}

}  // namespace
}  // namespace orva::test

using orva::Format;
using orva::test::gWorld;
using orva::test::Joined;
using orva::test::Record;
using orva::test::Step;

// The add-disk internals and the operations around the repair.
int IsAddDiskInputValid(SpaceTaskType task, const AddDiskInput*) {
  Record(Format("valid %d", task));
  return gWorld.validAnswer;
}
void NotifyAddDiskProgress(const AddDiskInput*, int step, const char* szDevice) {
  // Progress reported before an array is involved has no device and is logged with a dash, as in
  // "progress 1 -".
  Record(Format("progress %d %s", step, szDevice ? szDevice : "-"));
}
void NotifyAddDiskProgressMultiDev(const AddDiskInput*, int step, OLIBCSzList* pslDevices) {
  Record(Format("progress %d %s", step, Joined(pslDevices).c_str()));
}
int InitDisks(const SpaceInfo*, const RAIDInfo* pRAID, const OLIBCSzList* pslDisks, OLIBCSzList** ppParts) {
  Record(Format("init-disks %s %s", pRAID ? pRAID->szPath : "-", Joined(pslDisks).c_str()));
  // The entry for one array is tried first and leaves the error slot untouched; the bare entry
  // sets kStepError. In both cases ppParts is not written.
  if (gWorld.failing.count(Format("init-disks %s", pRAID ? pRAID->szPath : "-")) || Step("init-disks") < 0) return -1;
  std::vector<std::string> parts;
  // The partition name is the disk name plus the world's partition number: with 3, /dev/sdd
  // becomes /dev/sdd3. The order of the disks is kept, and the finished list is released to the
  // caller.
  for (const auto& disk : orva::ItemsOf(pslDisks)) parts.push_back(disk + std::to_string(gWorld.partitionNumber));
  *ppParts = orva::ListOf(parts).release();
  return 0;
}
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts) {
  Record(Format("check %s %s", szMdPath, Joined(pslParts).c_str()));
  // As with preparing and adding, an entry with the path fails one array without setting a code,
  // and the bare entry fails them all through Step.
  return gWorld.failing.count(Format("check %s", szMdPath)) ? -1 : Step("check");
}
int CheckMDReplaceSuccess(const char* szMdPath, const char* szNewPart, int blSlotCheck, int expectedSlot,
                          const char* szReplacedDisk, const char* szKeptPart, const char* szPoolPath) {
  Record(Format("check-replace %s %s %d %d %s [%s] %s", szMdPath, szNewPart, blSlotCheck, expectedSlot, szReplacedDisk,
                szKeptPart, szPoolPath));
  return Step("check-replace");
}
void RevertFromReplaceFail(const char* szMdPath, const char* szReplacedPart, const char* szNewPart) {
  // Either partition may be null, depending on how far the replacement got, and is then shown as a
  // dash.
  Record(Format("revert %s %s %s", szMdPath, szReplacedPart ? szReplacedPart : "-", szNewPart ? szNewPart : "-"));
}
int UpdateSpaceBlock(const SpaceInfo*, const OLIBCSzList* pslNewDisks) {
  Record(Format("update-block %s", Joined(pslNewDisks).c_str()));
  return Step("update-block");
}
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char* szMdPath, const OLIBCSzList* pslParts) {
  Record(Format("add-disk %s %s", szMdPath, Joined(pslParts).c_str()));
  return gWorld.failing.count(Format("add-disk %s", szMdPath)) ? -1 : Step("add-disk");
}
int ORVASpaceJVXAddDisk(const AddDiskInput* pInput, int mode) {
  Record(Format("jvx %d %s", mode, pInput->szReplacedDisk ? pInput->szReplacedDisk : "-"));
  return Step("jvx");
}
int ORVASpaceExpandUnalloc(const AddDiskInput* pInput) {
  Record(Format("expand-unalloc %s", pInput->pSpace->szPath));
  return Step("expand-unalloc");
}
// Leaves no line in the runs, so the exact sequences in the tests do not depend on how often the
// setting is read.
int ORVAFastRepairConfigAutoScrubbingGet(void) { return gWorld.autoScrubbing; }
int SpaceFastRepairFeedHintsStart(const char* szSpacePath) {
  Record(Format("feeder %s", szSpacePath));
  // Always fails, so each repair that starts the feeder also has to get along without it.
  return -1;
}
int ORVASpaceMapFileDump(void) {
  Record("dump");
  return Step("dump");
}
// Answers with a new volume of the requested path that has no arrays, owned by the caller. The 1
// is the number of spaces found; on failure ppList is not written.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  Record(Format("space-get %s", szPath));
  if (Step("space-get") < 0) return -1;
  *ppList = orva::test::MakeSpace(szPath, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {}).release();
  return 1;
}
int ORVASpaceDiskIsInUse(const OLIBCSzList*) { return gWorld.inUse; }
int ORVASpaceDiskIsSizeEnoughForAction(SpaceTaskType, const SpaceInfo*, const OLIBCSzList*) {
  return gWorld.sizeNotEnough;
}
int ORVASpaceCanDo(SpaceTaskType task, const SpaceInfo*, SpaceDiskLimit*) {
  Record(Format("can-do %d", task));
  return gWorld.canDo;
}
int OLIBCSupportGet(const char* key) {
  // Only this one key can be supported; every other key answers 0, whatever the world says.
  return std::strcmp(key, "support_raid_disk_replacement") == 0 && gWorld.feature;
}

// The hooks.
namespace {
// Shared by the repair and disk-replace hooks, which differ only in the logged event. The attempt
// is recorded before it can fail, and a failure leaves the handle unwritten.
int HookInit(const char* event, OLIBPluginHandle* pHandle) {
  Record(Format("hook-init %s", event));
  if (gWorld.hookInitFails) {
    OLIBCErrSetEx(OLIBC_ERR_CREATE, __FILE__, __LINE__);
    return -1;
  }
  *pHandle = 1;
  return 0;
}
}  // namespace
int SpacePluginRepairInit(OLIBPluginHandle* pHandle) { return HookInit("repair", pHandle); }
int SpacePluginDiskReplaceInit(OLIBPluginHandle* pHandle) { return HookInit("disk_replace", pHandle); }
int SpacePluginSetAddDiskArgs(OLIBPluginHandle, const AddDiskInput* pInput) {
  Record(Format("hook-args %s", Joined(pInput->pslDisks).c_str()));
  return Step("hook-args");
}
int SpacePluginSetDiskReplaceArgs(OLIBPluginHandle, const AddDiskInput* pInput) {
  Record(Format("hook-args %s replaced=%s", Joined(pInput->pslDisks).c_str(), pInput->szReplacedDisk));
  return Step("hook-args");
}
int SpacePluginAction(int action, OLIBPluginHandle, int result, int blocking) {
  Record(Format("hook %d result=%d blocking=%d", action, result, blocking));
  // The before action has its own answer, so a failing "hook" entry affects only the other
  // actions, such as the after action. A nonzero beforeAnswer sets no error code.
  if (action == SPACE_PLUGIN_BEFORE) return gWorld.beforeAnswer;
  return Step("hook");
}
void OLIBPluginExit(OLIBPluginHandle) { Record("hook-exit"); }

// The HA bridge.
int ORVAHAIsRunning(void) { return gWorld.haRunning ? 1 : 0; }
int ORVAHADumpDiskConfExDL(int flags, const OLIBCSzList* pslDisks) {
  Record(Format("ha-disks %d %s", flags, Joined(pslDisks).c_str()));
  return 0;
}
int ORVAHASpaceRepairDL(const SpaceInfo* pSpace, uint32_t blNoGrow) {
  Record(Format("ha-repair %s %u", pSpace->szPath, blNoGrow));
  // Always fails, so a repair that returns 0 has shown that it does not depend on this call.
  return -1;
}
int ORVAHASpaceRepairResDL(int flags) {
  Record(Format("ha-res %d", flags));
  return Step("ha-res");
}
int ORVAHADumpDiskConfDL(int flags) {
  Record(Format("ha-dump %d", flags));
  return 0;
}

// The arrays.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  // An unknown array is answered with 0 and a code in the error slot, not with -1. Callers have to
  // treat anything but 1 as not found.
  if (!gWorld.arrays.count(szPath)) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return 0;
  }
  *ppInfo = orva::test::LiveArray(szPath);
  return 1;
}
int RAIDInfoEnum(RAIDList** ppList) {
  Record("enum");
  if (Step("enum") < 0) return -1;
  *ppList = nullptr;
  // The list starts from null and each array is a fresh copy owned by the list. The return value
  // is the number of arrays, so an empty world gives 0 and a null list.
  for (const auto& [md, spec] : gWorld.arrays) RAIDListPush(ppList, orva::test::LiveArray(md));
  return static_cast<int>(gWorld.arrays.size());
}
int RAIDRepairWait(const RAIDInfo* info, uint8_t twoStage, int32_t statusMask) {
  Record(Format("wait %s two=%d mask=%d", info->szPath, twoStage, statusMask));
  return Step("wait");
}
int RAIDRepairMultiWait(const OLIBCSzList* oneStagePaths, const OLIBCSzList* twoStagePaths) {
  // The bar separates the arrays with one stage from those with two, so a test can see which list
  // an array was put in.
  Record(Format("multi-wait %s | %s", Joined(oneStagePaths).c_str(), Joined(twoStagePaths).c_str()));
  return Step("multi-wait");
}
int RAIDDevSysfsSet(const char* szMdPath, const char* szMember, const char* szAttr, const char* szValue) {
  Record(Format("sysfs %s %s %s %s", szMdPath, szMember, szAttr, szValue));
  return 0;
}
int RAIDEnableFastRequestedResync(const char* szMdPath, int blOn) {
  Record(Format("hints %s %d", szMdPath, blOn));
  // The same answer serves switching on and off, so with hintsAnswer at -1 a withdrawal fails as
  // well.
  return gWorld.hintsAnswer;
}
int RAIDDiskReplace(const char* szMdPath, const char* szOldPartition, const char* szNewPartition) {
  Record(Format("hot-replace %s %s %s", szMdPath, szOldPartition, szNewPartition));
  return Step("hot-replace");
}
// Returns at once and leaves no line, so waiting for the superblock cache does not show up in the
// expected sequences.
int RAIDSBCacheUpdateWait(const char*) { return 0; }
int ORVADiskCurHealthSmartAttrGet(const char* disk, int* remainingLife) {
  const auto life = gWorld.lives.find(disk);
  // A disk without an entry fails and leaves remainingLife as it was, so the caller must not read
  // it after -1.
  if (life == gWorld.lives.end()) return -1;
  *remainingLife = life->second;
  return 0;
}

// The storage-management library, present when the world has it.
void* ORVAStgCoreDlOpen(void** ppHandle, const char*, const char* szSymbol) {
  if (!gWorld.library) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return nullptr;
  }
  // Static so that the address handed out as the handle is not null and stays valid after the
  // call. There is nothing to release, which is why the close below does nothing.
  static int handle = 0;
  *ppHandle = &handle;
  // Copied into a string so that the comparisons below look at the text; comparing the raw
  // pointers would only compare addresses.
  const std::string symbol = szSymbol;
  // The function travels as a plain void pointer, as with dlsym. The compiler cannot check the
  // signature, so the fakes must match the types that the callers cast back to.
  if (symbol == "ORVASpaceTableUpdateAll") return reinterpret_cast<void*>(&orva::test::TableUpdateAll);
  if (symbol == "ORVASpaceTableGetUnusedFailedDisks") {
    return reinterpret_cast<void*>(&orva::test::TableGetUnusedFailedDisks);
  }
  if (symbol == "ORVAStgMgmtDiskDeactivate") return reinterpret_cast<void*>(&orva::test::StgMgmtDiskDeactivate);
  // A symbol that is not listed gives null even though the library is present, and in that case no
  // error code is set.
  return nullptr;
}
int ORVAStgCoreDlClose(void*) { return 0; }
