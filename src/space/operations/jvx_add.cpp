// Adding disks to a hybrid (JVX) space: the disks are cut like the members, the planner decides the RAID steps and
// the executor runs them.
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

SpaceTaskType TaskOf(int mode) {
  switch (mode) {
    case SPACE_JVX_ADD_TWO_DISK:
      return SPACE_TASK_JVX_TWO_DISK_REDUNDANCY;
    case SPACE_JVX_ADD_REPLACE:
      return SPACE_TASK_DISK_REPLACE;
    default:
      return SPACE_TASK_EXPAND_WITH_DISKS;
  }
}

void ReportStart(const AddDiskInput& input) {
  if (!input.pfnProgress) return;
  orva::Owned<OLIBCSzList> none(OLIBCSzListAlloc(1));
  if (!none) {
    LOG(LOG_ERR, "failed to alloc disks");
    return;
  }
  AddDiskProgress progress{SPACE_PROGRESS_START, none.get(), input.pSpace};
  input.pfnProgress(&progress);
}

}  // namespace

int ORVASpaceJVXAddDisk(const AddDiskInput* pInput, int mode) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const bool replacing = mode == SPACE_JVX_ADD_REPLACE;
  if (replacing && !pInput->szReplacedDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "no replaced disk specified");
  SpaceInfo& space = *pInput->pSpace;

  ReportStart(*pInput);

  SpaceDataPartitionPlanIn plan{};
  plan.devType = space.deviceType;
  plan.szExcludeDisk = replacing ? pInput->szReplacedDisk : nullptr;
  plan.pslDisks = pInput->pslDisks;
  plan.pSpace = &space;
  orva::Owned<SpacePartitionList> groups;
  if (ORVASpaceDiskInit(&plan, nullptr, orva::Out(groups)) < 0) return FAIL("failed to init disks");

  orva::Owned<RAIDAction> actions;
  if (ORVASpaceRAIDActionDecide(TaskOf(mode), &space, groups.get(), orva::Out(actions),
                                static_cast<int>(pInput->blNoGrow), pInput->szReplacedDisk) < 0) {
    return FAIL("Failed to decide partition");
  }
  if (ORVASpaceJVXAddPartition(pInput, groups.get(), actions.get()) < 0) {
    return FAIL("failed to add partition to space: %s " ERRSLOT_FMT, space.szPath, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
