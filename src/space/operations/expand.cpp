// Expansion with new disks: a pool's logical volume is resized; a top-level space takes the disks into its hybrid
// tiers, its one array or its disk groups, and then grows into the room they gave.
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/space_request.h>
#include <orva/storage/virtual_space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/space_filter.h"
#include "space/operations/create_steps.h"
#include "space/operations/operation_hook.h"
#include "util/sz_list.h"

namespace {

// ExpandOneArray's wait on its single array uses this mask; ExpandGroups waits through
// RAIDRebuildingMultiWait, which takes none.
constexpr int32_t kWaitStatus = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;

// Both roads of the expansion end their device changes with this dump, and a failed dump fails the
// expansion even though the devices have already changed.
int DumpMap(const SpaceInfo& space) {
  if (ORVASpaceMapFileDump() < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to dump map file for space [%s]", space.szPath);
  }
  LOG(LOG_WARNING, "[Info] Success Dump map file");
  return 0;
}

// Levels that grow by new members: linear takes them as they come, the parity levels reshape onto them.
bool GrowsByMembers(uint32_t level) { return level == RAID_LEVEL_LINEAR || (level & RAID_LEVELS_PARITY); }

// A linear array is done once the partitions are added: no reshape notice, no change of the member
// count, no wait. A parity array needs all the steps in this order, because md reshapes onto
// members it already holds, and the call must not return before the reshape has been waited for.
int AddAndReshape(const AddDiskInput& input, const RAIDInfo& target, const OLIBCSzList& parts) {
  const char* md = target.szPath;
  if (target.level == RAID_LEVEL_LINEAR) {
    if (ORVASpaceRAIDAddDisk(input.pSpace, md, &parts) < 0) {
      return FAIL_WITH(OLIBC_ERR_STORAGE, "failed to add disk into RAID: %s", md);
    }
    return 0;
  }
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_RESHAPE, md);
  if (ORVASpaceRAIDAddDisk(input.pSpace, md, &parts) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "failed to add disk into RAID: %s", md);
  }
  if (RAIDDevCountChange(md, parts.count) != 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to change disk count (%d) of RAID [%s]", parts.count, md);
  }
  if (RAIDRebuildingWait(md, kWaitStatus) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "RAID '%s' rebuilding err. Stop waiting", md);
  }
  return 0;
}

// One array grows by the new disks. Its level is judged before any disk is partitioned.
int ExpandOneArray(const AddDiskInput& input) {
  // AddDisks fills pTargetRAID from the space's first array and leaves it null when there is none,
  // so a space without arrays is turned away here.
  if (!input.pSpace || !input.pTargetRAID || !input.pslDisks) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  }
  const RAIDInfo& target = *input.pTargetRAID;
  if (!GrowsByMembers(target.level)) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Bad parameters: raid type = %d", static_cast<int>(target.level));
  }
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, nullptr);

  // Fields not set below stay zero. Passing pSpace makes ORVASpaceDiskInit use the partition
  // layout the space's disks already have instead of the default version.
  SpaceDataPartitionPlanIn plan{};
  plan.devType = input.pSpace->deviceType;
  plan.pslDisks = input.pslDisks;
  plan.pSpace = input.pSpace;
  plan.pRAIDInfo = &target;
  orva::Owned<OLIBCSzList> parts;
  // The names of the new partitions come back in parts, which owns them. The null last argument
  // means the plan itself is not wanted, and ORVASpaceDiskInit then frees it.
  const int prepared = ORVASpaceDiskInit(&plan, orva::Out(parts), nullptr);
  if (prepared < 0 || !parts) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "failed to init disks");
  }
  if (AddAndReshape(input, target, *parts) < 0) return -1;
  // Runs after the reshape wait, as a last look at whether the new partitions really are in the
  // array: the steps above can succeed and the expansion still fail here.
  if (CheckDiskWithinMD(target.szPath, parts.get()) < 0) return FAIL("MD add disks fail: [%s]", target.szPath);
  return 0;
}

// What one disk group added: its array (empty for a new one) and its new partitions.
struct GroupResult {
  // Filled as the last step of AddGroupToArray, so a group that failed half way leaves it empty
  // too, and ExpandGroups puts no such array on its wait list.
  std::string mdPath;
  orva::Owned<OLIBCSzList> parts;
};

// The space's first array serves as the model: InitDisks prepares the disks after it, and the new
// array gets its level. A space without any array therefore cannot take a new group.
int AddGroupToNewArray(const SpaceInfo& space, const SpaceMultiDiskGroupIn& group, GroupResult& result) {
  const RAIDInfo* first = space.pRaidList ? space.pRaidList->pInfo : nullptr;
  if (!first) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const int prepared = InitDisks(&space, first, group.pDisks, orva::Out(result.parts));
  if (prepared < 0 || !result.parts) {
    return FAIL("failed to init disk");
  }
  if (ORVASpaceExpandByCreateRAID(&space, static_cast<RAIDLevelMask>(first->level), result.parts.get()) < 0) {
    return FAIL("Failed to create RAID 5 to expand");
  }
  return 0;
}

// The array is read afresh by its path, and that reading, not the record in the group, guides
// InitDisks. The function returns without waiting for the reshape, so the next group can start
// meanwhile; ExpandGroups waits for them together.
int AddGroupToArray(const SpaceInfo& space, const SpaceMultiDiskGroupIn& group, GroupResult& result) {
  const char* md = group.pTarget->szPath;
  orva::Owned<RAIDInfo> array;
  if (orva::space::ReadArray(md, array) != 1 || !array) {
    return FAIL("RAID [%s] is not found " ERRSLOT_FMT, md, ERRSLOT);
  }
  const int prepared = InitDisks(&space, array.get(), group.pDisks, orva::Out(result.parts));
  if (prepared < 0 || !result.parts) {
    return FAIL("failed to init disk");
  }
  if (ORVASpaceRAIDAddDisk(&space, md, result.parts.get()) < 0) return FAIL("failed to add disk into RAID: %s", md);
  if (RAIDDevCountChange(md, result.parts->count) != 0) {
    return FAIL("Failed to change disk count (%d) of RAID [%s]", result.parts->count, md);
  }
  result.mdPath = md;
  return 0;
}

// Every group is tried, and every reshape started is waited for, before a failed group fails the expansion.
int ExpandGroups(const AddDiskInput& input) {
  const SpaceInfo& space = *input.pSpace;
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, nullptr);
  bool groupFailed = false;
  std::vector<GroupResult> results;
  std::vector<std::string> reshaping;
  for (const SpaceMultiDiskGroupIn& group : orva::Each(input.pDiskGroups)) {
    // A malformed group is noted and skipped, so the groups after it still get their disks;
    // groupFailed turns the whole call into a failure at the end.
    if (!group.pDisks || group.pDisks->count < 1 || !group.pTarget) {
      SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
      LOG(LOG_ERR, "disk group without disks or array of space [%s]", space.szPath);
      groupFailed = true;
      continue;
    }
    GroupResult result;
    const int added =
        group.pTarget->isNew ? AddGroupToNewArray(space, group, result) : AddGroupToArray(space, group, result);
    if (added < 0) groupFailed = true;
    // The path is copied before the next line moves result away; swapping the two lines would read
    // a moved-from string.
    if (!result.mdPath.empty()) reshaping.push_back(result.mdPath);
    if (result.parts) results.push_back(std::move(result));
  }

  // The map is written before the wait, so it reflects the new arrays while the reshapes may still
  // be running.
  if (ORVASpaceMapFileDump() < 0) return FAIL("Failed to dump map file for space: '%s' ", space.szPath);
  LOG(LOG_WARNING, "[Info] Success Dump space map file");
  const orva::Owned<OLIBCSzList> waitList = orva::ListOf(reshaping);
  NotifyAddDiskProgressMultiDev(&input, SPACE_PROGRESS_RESHAPE, waitList.get());
  if (RAIDRebuildingMultiWait(waitList.get()) < 0) return FAIL("Multiple RAID rebuilding err. Stop waiting");

  bool checkFailed = false;
  // The loop does not stop at the first failed check, so the log shows each one before the
  // function returns -1.
  for (const GroupResult& result : results) {
    if (CheckDiskWithinMD(result.mdPath.c_str(), result.parts.get()) < 0) {
      LOG(LOG_ERR, "MD add disks fail: [%s]", result.mdPath.c_str());
      checkFailed = true;
    }
  }
  if (checkFailed) return -1;
  if (groupFailed) return FAIL("Failed to add every disk group into space [%s]", space.szPath);
  return 0;
}

// Takes a changeable input because the single-array road stores its target in it. Errors are set
// by the branch that fails; ExpandTopLevel just passes the -1 on.
int AddDisks(AddDiskInput& copy) {
  const SpaceInfo& space = *copy.pSpace;
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      if (ORVASpaceJVXAddDisk(&copy, SPACE_JVX_ADD_EXPAND) < 0) {
        return FAIL_WITH(OLIBC_ERR_STORAGE, "failed to add disk into JVX.");
      }
      return 0;
    case SPACE_DEVICE_RAID_GROUP:
      // Disk groups are used when the space has a volume group and the caller supplied groups.
      // Without either of them, the case falls through and the first array alone takes the disks.
      if (space.pVgInfo && copy.pDiskGroups) return ExpandGroups(copy);
      [[fallthrough]];
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2:
      copy.pTargetRAID = space.pRaidList ? space.pRaidList->pInfo : nullptr;
      return ExpandOneArray(copy);
    case SPACE_DEVICE_RAID_GROUPS:
      return ExpandGroups(copy);
    case SPACE_DEVICE_SINGLE:
      return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "1 bay volume doesn't support expand.");
    default:
      return 0;
  }
}

// The order matters: the disks join first, the map is dumped next, and ORVASpaceExpandUnalloc then
// grows the space into the room that was gained. A failure stops the chain but does not undo the
// steps before it.
int ExpandTopLevel(const AddDiskInput& input) {
  if (IsAddDiskInputValid(SPACE_TASK_EXPAND_WITH_DISKS, &input) != 1) {
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  // The copy keeps AddDisks from writing pTargetRAID into the caller's input. It is shallow, so
  // pSpace and the disk list are still the caller's objects.
  AddDiskInput copy = input;
  if (AddDisks(copy) < 0) return -1;
  if (DumpMap(*copy.pSpace) < 0) return -1;
  if (ORVASpaceExpandUnalloc(&copy) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to check and expand '%s'", copy.pSpace->szPath);
  }
  return 0;
}

int ExpandPoolLv(const AddDiskInput& input) {
  SpaceInfo& space = *input.pSpace;
  if (ORVASpacePoolLvExpand(space.szParent, space.szPath, input.ullNewSizeMB) < 0) return -1;
  const VSpaceResizeAllInput resize{&space, reinterpret_cast<void*>(input.pfnProgress)};
  // The logical volume has already grown at this point, so a failed resize of the virtual spaces
  // is logged and the map is still dumped; that dump decides the result.
  if (ORVAVSpaceResizeAll(&resize, nullptr, 0) < 0) LOG(LOG_ERR, "failed to resize all virtual space");
  return DumpMap(space);
}

// Running out of memory part way is a failed expansion like any other: the after action still hears of it.
int RunExpansion(const AddDiskInput& input, bool topLevel) try {
  return topLevel ? ExpandTopLevel(input) : ExpandPoolLv(input);
}
CATCH_NO_MEMORY(-1)

}  // namespace

// Whether the space is top-level picks the hook, its arguments and the road taken, and the three
// must agree. A hook that does not open, refused arguments or a nonzero answer from Before ends
// the call before any device is touched, and After is not run. Once RunExpansion has started,
// After receives its result, success or failure, and that same result is returned.
int ORVASpaceExpand(const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const SpaceInfo& space = *pInput->pSpace;
  const bool topLevel = orva::space::IsTopLevel(space);
  orva::space::OperationHook hook(topLevel ? SpacePluginExpandInit : SpacePluginExpandLVInit);
  if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  const int argsSet = topLevel ? SpacePluginSetAddDiskArgs(hook.Handle(), pInput)
                               : SpacePluginSetExpandLVArgs(hook.Handle(), &space, pInput->ullNewSizeMB);
  if (argsSet < 0) return FAIL("Failed to set plugin arguments: [%s]", space.szPath);
  if (hook.Before(space.szPath) != 0) return -1;
  const int result = RunExpansion(*pInput, topLevel);
  hook.After(space.szPath, result);
  return result;
}
CATCH_NO_MEMORY(-1)
