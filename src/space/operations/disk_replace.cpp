// Replacing one member disk of a space by a new disk while the space stays online, inside the "space/disk_replace"
// hook: md hot replacement of the array that holds it (a RAID Q4 array through the differential replace), or the
// hybrid planner's replace steps for every array; then the old disk is deactivated once nothing needs it.
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_replace.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/operations/migrate.h"
#include "space/operations/operation_hook.h"
#include "space/operations/repair_array.h"
#include "util/sz_list.h"

namespace {

constexpr const char* kReplacementFeature = "support_raid_disk_replacement";
// The before action's answer when one of the hook's programs failed: the replacement does not start.
constexpr int kHookProgramFailed = 1;
constexpr int kHookRan = 0;
constexpr int32_t kFirstSlot = 0;
constexpr int kSlotCheck = 1;
constexpr int kNoSlotCheck = 0;

// What the RAID Q4 road chose: the member whose role the new partition takes, and whether the two-pass rebuild
// follows because the old partition held the first slot.
struct AgeDevice {
  std::string path;
  bool twoPasses = false;
};

// The RAID Q4 road: the partition that ages in the old one's stead is the most worn of the in-sync members outside
// the first slot and the new partition.
int SpaceDiskReplaceRaidRepair(const AddDiskInput& input, const OLIBCSzList* disks, const char* md,
                               const std::string& oldPartition, const std::string& newPartition, AgeDevice& age) {
  const auto badDisk = [] { return FAIL("Failed to get bad disk"); };
  orva::Owned<RAIDInfo> array;
  if (RAIDInfoGet(md, orva::Out(array)) < 1) return LOG(LOG_ERR, "Failed to get RAID info: [%s]", md), badDisk();

  std::string first;
  std::vector<std::string> candidates;
  for (const RAIDDisk& member : orva::Each(array->pDisks)) {
    if (member.state != RAID_DISK_IN_SYNC) continue;
    if (member.slot == kFirstSlot) {
      first = member.szPath;
    } else if (oldPartition != member.szPath) {
      candidates.emplace_back(member.szPath);
    }
  }
  candidates.push_back(newPartition);
  if (first.empty()) return LOG(LOG_ERR, "Failed to get first device of [%s]", md), badDisk();

  const orva::Owned<OLIBCSzList> listed = orva::ListOf(candidates);
  orva::Owned<OLIBCSzList> ordered;
  const int reordered = ReorderDevListByLife(listed.get(), orva::Out(ordered));
  if (reordered < 0 || !ordered || ordered->count < 1) {
    return LOG(LOG_ERR, "Failed to get worst device"), badDisk();
  }
  age.path = ordered->items[0];
  age.twoPasses = first == oldPartition && newPartition != age.path;

  if (RAIDDiffRAIDReplace(md, age.path.c_str(), newPartition.c_str(), oldPartition.c_str(), first.c_str()) < 0) {
    return FAIL("Failed to repair diff RAID: [%s]", md);
  }
  if (UpdateSpaceBlock(input.pSpace, disks) < 0) LOG(LOG_ERR, "Failed to update orvablock");
  return 0;
}

// One array's member on the replaced disk moves to a partition of the first new disk.
int ReplaceInArray(const AddDiskInput& input, const RAIDInfo& array) {
  const SpaceInfo& space = *input.pSpace;
  const char* md = array.szPath;
  const char* firstNewDisk = input.pslDisks->items[0];
  const bool differential = array.level == RAID_LEVEL_RAIDQ4;
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, nullptr);

  // Each partition is handed to the revert once it is known.
  std::string oldPartition;
  std::string newPartition;
  AgeDevice age;
  orva::Guard revert([&] {
    const auto known = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
    RevertFromReplaceFail(md, known(oldPartition), known(newPartition));
    if (age.twoPasses) {
      RAIDDevSysfsSet(md, age.path.c_str(), orva::raid::kMemberState, orva::raid::kWithdrawReplacement);
    }
  });

  RAIDDisk* old = nullptr;
  if (RAIDDiskListSearch(array.pDisks, input.szReplacedDisk, &old) != 1 || !old) {
    return FAIL("disk (%s) not found in md (%s)", input.szReplacedDisk, md);
  }
  oldPartition = old->szPath;
  const int32_t oldSlot = old->slot;

  orva::Owned<OLIBCSzList> parts;
  const int prepared = InitDisks(&space, &array, input.pslDisks, orva::Out(parts));
  if (prepared < 0 || !parts || parts->count < 1) {
    return FAIL("failed to init disk");
  }
  newPartition = parts->items[0];
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_PARITY_SYNC, nullptr);

  const int replaced = differential
                           ? SpaceDiskReplaceRaidRepair(input, input.pslDisks, md, oldPartition, newPartition, age)
                           : RAIDDiskReplace(md, oldPartition.c_str(), newPartition.c_str());
  if (replaced < 0)
    return FAIL("Failed to replace disk (%s) in RAID (%s) by (%s)", oldPartition.c_str(), md, firstNewDisk);
  if (UpdateSpaceBlock(&space, input.pslDisks) < 0) LOG(LOG_ERR, "Failed to update orvablock");
  if (orva::space::DumpSpaceMapAfterChange(space.szPath) < 0) return -1;

  NotifyAddDiskProgress(&input, SPACE_PROGRESS_PARITY_SYNC, md);
  if (RAIDRepairWait(&array, age.twoPasses ? 1 : 0, orva::space::migrate::kNotCrashed) < 0) {
    return FAIL("RAID '%s' replace err. Stop waiting finished", md);
  }
  if (CheckMDReplaceSuccess(md, newPartition.c_str(), differential ? kSlotCheck : kNoSlotCheck, oldSlot,
                            oldPartition.c_str(), age.path.c_str(), space.szPath) < 0) {
    return FAIL("MD repair fail: [%s]", md);
  }
  revert.Dismiss();
  return 0;
}

// The disk of a member or disk path without "/dev/", so that "sdb", "/dev/sdb" and "/dev/sdb5" meet.
std::string DiskName(const char* path) {
  const auto disk = orva::raid::WholeDiskOf(path);
  return ORVADiskDevPrefixSkip(disk ? disk->c_str() : path);
}

// A disk is left active while an array of the space still keeps an in-sync member on it, however healthy that
// array is: a new disk smaller than the old one does not reach every tier of a hybrid space, and taking the old
// member out of such a tier would degrade it. The arrays are read as they are now, not as the space record had them.
bool SpaceStillUses(const SpaceInfo& space, RAIDList* live, const char* replacedDisk) {
  const std::string disk = DiskName(replacedDisk);
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    const RAIDListFilter byPath{.szKey = node.pInfo->szPath, .mode = RAID_FILTER_BY_MD_PATH};
    RAIDInfo* array = nullptr;
    if (RAIDListSearch(live, &byPath, &array) != 1 || !array) continue;
    for (const RAIDDisk& member : orva::Each(array->pDisks)) {
      if (member.state == RAID_DISK_IN_SYNC && DiskName(member.szPath) == disk) {
        LOG(LOG_WARNING, "[Info] disk (%s) still holds an in-sync member of (%s), keep it active", replacedDisk,
            array->szPath);
        return true;
      }
    }
  }
  return false;
}

void DeactivateReplacedDisk(const SpaceInfo& space, const char* replacedDisk) {
  orva::Owned<RAIDList> arrays;
  if (RAIDInfoEnum(orva::Out(arrays)) < 0) {
    LOG(LOG_ERR, "Faied to enum all raids");
    return;
  }
  if (!arrays || RAIDDiskIsDeactivationSafe(arrays.get(), replacedDisk, nullptr) != 1) return;
  if (SpaceStillUses(space, arrays.get(), replacedDisk)) return;
  LOG(LOG_WARNING, "[Info] Success to replace disk, start to deactivate disk (%s) for (%s)", replacedDisk,
      space.szPath);
  if (DiskDeactivate(replacedDisk) < 0) LOG(LOG_ERR, "Failed to deactivate disk (%s) ", replacedDisk);
}

int Replace(const AddDiskInput& input) {
  const SpaceInfo& space = *input.pSpace;
  const char* replacedDisk = input.szReplacedDisk;
  const char* firstNewDisk = input.pslDisks->items[0];

  const RAIDListFilter byDisk{.szKey = replacedDisk, .mode = RAID_FILTER_BY_PARTITION};
  RAIDInfo* array = nullptr;
  if (RAIDListSearch(space.pRaidList, &byDisk, &array) != 1 || !array) {
    return FAIL("disk (%s) doest not belong to any raid", replacedDisk);
  }
  if (ORVASpaceDiskIsInUse(input.pslDisks) != 0) {
    return FAIL_WITH(OLIBC_ERR_DISK_IN_USE, "stop replacing space, because added disk (%s) is in used.", firstNewDisk);
  }
  if (ORVASpaceDiskIsSizeEnoughForAction(SPACE_TASK_DISK_REPLACE, &space, input.pslDisks) != 0) {
    return FAIL("disk size is not enough.");
  }
  SpaceDiskLimit limit{};
  if (ORVASpaceCanDo(SPACE_TASK_DISK_REPLACE, &space, &limit) < 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "can not do replace");
  }
  LOG(LOG_WARNING, "[Info] Start to replace disk (%s) with new disk (%s) for space (%s) ", replacedDisk, firstNewDisk,
      space.szPath);

  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      if (ORVASpaceJVXAddDisk(&input, SPACE_JVX_ADD_REPLACE) < 0) {
        return FAIL("Failed to add disk to JVX for replacement");
      }
      break;
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_RAID_GROUPS:
      if (ReplaceInArray(input, *array) < 0) return -1;
      break;
    default:
      return -1;
  }

  DeactivateReplacedDisk(space, replacedDisk);
  if (!input.blNoGrow && ORVASpaceExpandUnalloc(&input) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to check and expand '%s'", space.szPath);
  }
  return 0;
}

int RunReplace(const AddDiskInput& input) try { return Replace(input); }
CATCH_NO_MEMORY(-1)

}  // namespace

int ORVASpaceDiskReplace(const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->szReplacedDisk || !pInput->pslDisks || pInput->pslDisks->count < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invalid input parameter");
  }
  if (!OLIBCSupportGet(kReplacementFeature)) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not support replacement on this model");
  }
  const SpaceInfo& space = *pInput->pSpace;
  orva::space::OperationHook hook(SpacePluginDiskReplaceInit);
  if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  if (SpacePluginSetDiskReplaceArgs(hook.Handle(), pInput) < 0) LOG(LOG_ERR, "Failed to set plugin arguments");
  const int before = hook.BeforeAnswer();
  if (before == kHookProgramFailed) return FAIL("Some pre hook exec failed, skip replacement for [%s]", space.szPath);
  if (before != kHookRan) LOG(LOG_ERR, "Failed to exec pre plugin for : [%s]", space.szPath);
  const int result = RunReplace(*pInput);
  hook.After(space.szPath, result);
  return result;
}
CATCH_NO_MEMORY(-1)
