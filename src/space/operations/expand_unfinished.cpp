// The end of an interrupted hybrid expansion: the partitions of the space's disks and of the new disks that no array
// holds yet are planned and added, then the space grows into the room they gave.
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

bool HasDisks(const AddDiskInput& input) { return input.pslDisks && input.pslDisks->count > 0; }

// A tier whose array does not run would read as unused partitions and be built over; a disk of this or another space
// would be repartitioned. Both are refused before any disk is touched.
int RefuseUnsafe(const AddDiskInput& input) {
  const SpaceInfo& space = *input.pSpace;
  if (ORVASpaceIsCrashed(&space) == 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "space [%s] is crashed, stop expanding", space.szPath);
  }
  if (HasDisks(input) && ORVASpaceDiskIsInUse(input.pslDisks) != 0) {
    return FAIL_WITH(OLIBC_ERR_DISK_IN_USE, "stop expanding space, because 1 of disk is in used.");
  }
  return 0;
}

int PrepareNewDisks(const AddDiskInput& input) {
  if (!HasDisks(input)) return 0;
  SpaceDataPartitionPlanIn plan{};
  plan.devType = input.pSpace->deviceType;
  plan.pslDisks = input.pslDisks;
  plan.pSpace = input.pSpace;
  if (ORVASpaceDiskInit(&plan, nullptr, nullptr) < 0) return FAIL("Failed to init disks");
  return 0;
}

int AddUnusedPartitions(const AddDiskInput& input, SpaceTaskType task) {
  const SpaceInfo& space = *input.pSpace;
  orva::Owned<OLIBCSzList> partitions;
  if (PartitionPathEnum(nullptr, orva::Out(partitions)) < 0) return FAIL("Failed to enum partitions");
  orva::Owned<SpacePartitionList> groups;
  if (ORVASpaceJVXUnusedPartitionGet(&space, input.pslDisks, partitions.get(), orva::Out(groups)) < 0) {
    return FAIL("Failed to get unused JVX partition: [%s]", space.szPath);
  }
  orva::Owned<RAIDAction> actions;
  if (ORVASpaceRAIDActionDecide(task, &space, groups.get(), orva::Out(actions), static_cast<int>(input.blNoGrow),
                                input.szReplacedDisk) < 0) {
    return FAIL("Failed to decide partition");
  }
  if (ORVASpaceJVXAddPartition(&input, groups.get(), actions.get()) < 0) {
    return FAIL("failed to add partition to space: %s " ERRSLOT_FMT, space.szPath, ERRSLOT);
  }
  return 0;
}

}  // namespace

int ORVASpaceExpandUnfinishedJVX(const AddDiskInput* pInput, int mode) try {
  if (!pInput || !pInput->pSpace) return FAIL("bad parameters");
  const AddDiskInput& input = *pInput;
  const SpaceTaskType task =
      mode == SPACE_JVX_ADD_EXPAND ? SPACE_TASK_EXPAND_WITH_DISKS : SPACE_TASK_JVX_TWO_DISK_REDUNDANCY;
  if (RefuseUnsafe(input) < 0) return -1;
  if (PrepareNewDisks(input) < 0) return -1;
  if (AddUnusedPartitions(input, task) < 0) return -1;

  if (ORVASpaceMapFileDump() < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to dump map file for space [%s]", input.pSpace->szPath);
  }
  LOG(LOG_WARNING, "[Info] Success Dump map file");
  if (ORVASpaceExpandUnalloc(&input) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to check and expand '%s'", input.pSpace->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
