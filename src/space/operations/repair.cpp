// Repairing a degraded space with new disks inside the "space/repair" hook, on the HA peer too; then the faulty disks
// that no array uses any more are deactivated and the space grows into what its new disks offer beyond the old.
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_repair.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/operation_hook.h"
#include "space/operations/repair_array.h"

namespace {

// The peer's configuration as a whole, not one disk's.
constexpr int kWholeConfiguration = 0;
constexpr int kPeerRepairFailed = -1;

// After a failed repair the peer refreshes its replication resources and its view of the disks.
void TellPeerOfFailure(const SpaceInfo& space) {
  if (ORVAHAIsRunning() != 1) return;
  if (ORVAHASpaceRepairResDL(kPeerRepairFailed) < 0) LOG(LOG_ERR, "Failed to repair res '%s'", space.szPath);
  ORVAHADumpDiskConfDL(kWholeConfiguration);
}

int RepairBySpaceType(AddDiskInput& work) {
  const SpaceInfo& space = *work.pSpace;
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      if (ORVASpaceJVXAddDisk(&work, SPACE_JVX_ADD_EXPAND) < 0) {
        return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to repair JVX space: [%s]", space.szPath);
      }
      return 0;
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2:
      work.pTargetRAID = space.pRaidList ? space.pRaidList->pInfo : nullptr;
      return orva::space::RepairOneArray(work);
    case SPACE_DEVICE_SINGLE:
      return FAIL("You can not repair 1 bay space.");
    case SPACE_DEVICE_RAID_GROUPS:
      return orva::space::RepairByGroups(work);
    default:
      return 0;
  }
}

// The faulty disks that the repair left out of every array go; neither their listing nor their deactivation
// changes the result.
void DeactivateLeftFaultyDisks(const SpaceInfo& space) {
  orva::Owned<SpaceInfo> fresh;
  const int found = ORVASpaceInfoGet(space.szPath, orva::Out(fresh));
  if (found < 1 || !fresh) {
    LOG(LOG_ERR, "Failed to get space info");
    return;
  }
  if (ORVASpaceFaultyDiskDeactivate(fresh.get()) < 0) LOG(LOG_ERR, "Failed to deactivate faulty disks");
}

int RunRepair(AddDiskInput& work) try {
  const SpaceInfo& space = *work.pSpace;
  if (RepairBySpaceType(work) < 0) return -1;
  ORVAHASpaceRepairDL(&space, work.blNoGrow);
  DeactivateLeftFaultyDisks(space);
  if (!work.blNoGrow && ORVASpaceExpandUnalloc(&work) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to check and expand '%s'", space.szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

}  // namespace

int ORVASpaceRepair(const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const SpaceInfo& space = *pInput->pSpace;
  // A request the space cannot take runs no hook.
  if (IsAddDiskInputValid(SPACE_TASK_REPAIR, pInput) != 1) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    TellPeerOfFailure(space);
    return -1;
  }
  if (ORVAHAIsRunning() == 1) ORVAHADumpDiskConfExDL(kWholeConfiguration, pInput->pslDisks);

  AddDiskInput work = *pInput;
  int result = -1;
  {
    orva::space::OperationHook hook(SpacePluginRepairInit);
    if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
    if (SpacePluginSetAddDiskArgs(hook.Handle(), &work) < 0) LOG(LOG_ERR, "Failed to set plugin arguments");
    hook.Before(space.szPath);
    result = RunRepair(work);
    hook.After(space.szPath, result);
  }
  if (result < 0) TellPeerOfFailure(space);
  return result;
}
CATCH_NO_MEMORY(-1)
