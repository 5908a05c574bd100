// RAID-level migration of a space: the checks, the "space/migrate" hook around the work, the preparation of the new
// disks, one branch per task, and the growth into the room the new shape leaves.
#include "space/operations/migrate.h"

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/volume_table.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/add_disk_progress.h"
#include "space/operations/operation_hook.h"
#include "util/sz_list.h"

namespace migrate = orva::space::migrate;

namespace {

// The peer's disk configuration as a whole, not one disk's.
constexpr int kWholeConfiguration = 0;
// A failure told to the peer's replication resources.
constexpr int kPeerFailure = -1;
constexpr int kHARunning = 1;
constexpr int kResultFailed = -1;
constexpr int kResultDone = 0;
constexpr int kRemoveWithoutFail = 0;

bool HasDisks(const OLIBCSzList* disks) { return disks && disks->count > 0; }

// A failed check logs its own line, then "bad parameters" with 0x0D00 in the slot, whatever code it set first.
bool ChecksPass(const AddDiskInput& input, int task) {
  const auto taskType = static_cast<SpaceTaskType>(task);
  SpaceDiskLimit limit{};
  if (ORVASpaceDiskIsInUse(input.pslDisks) != 0) {
    REPORT_WITH(OLIBC_ERR_DISK_IN_USE, "stop migrating space, because 1 of disk is in used.");
    return false;
  }
  if (input.pslDisks && ORVASpaceDiskIsSizeEnoughForAction(taskType, input.pSpace, input.pslDisks) != 0) {
    LOG(LOG_ERR, "disk size is not enough.");
    return false;
  }
  if (ORVASpaceCanDo(taskType, input.pSpace, &limit) <= 0) {
    REPORT_WITH(OLIBC_ERR_NOT_SUPPORTED, "Space can not do it.");
    return false;
  }
  if (ORVASpaceDiskLimitCheck(input.pslDisks, &limit) < 0) {
    LOG(LOG_ERR, "disk count is not enough.");
    return false;
  }
  return true;
}

// Task 8 and 11: the new partitions join the RAID1 as mirrors.
int AddMirrors(const AddDiskInput& input, const OLIBCSzList* parts) {
  if (!HasDisks(parts) || !input.pSpace || !input.pTargetRAID) return FAIL("bad parameters");
  const char* md = input.pTargetRAID->szPath;
  orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_RAID1_SYNC, md, input.pSpace);
  if (ORVASpaceRAIDAddDisk(input.pSpace, md, parts) < 0) return FAIL("failed to add disk into RAID: %s", md);
  if (RAIDDevCountChange(md, parts->count) != 0) {
    return FAIL("Failed to change disk count (%d) of RAID [%s]", parts->count, md);
  }
  if (RAIDRebuildingWait(md, migrate::kNotCrashed) < 0) return FAIL("RAID '%s' rebuilding err. Stop waiting", md);
  return 0;
}

// Task 10: the new partitions and every former hot spare become members of the RAID6.
int ToRAID6(const AddDiskInput& input, const OLIBCSzList* parts) {
  if (!input.pSpace || !input.pTargetRAID) return FAIL("bad parameters");
  const RAIDInfo& raid = *input.pTargetRAID;
  orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_RESHAPE, raid.szPath, input.pSpace);
  auto joining = orva::ItemsOf(parts);
  for (const RAIDDisk& member : orva::Each(raid.pDisks)) {
    if (member.state != RAID_DISK_HOT_SPARE) continue;
    if (RAIDRemoveDisk(raid.szPath, member.szPath, kRemoveWithoutFail) < 0) {
      return FAIL("Failed to remove '%s' from '%s'", member.szPath, raid.szPath);
    }
    joining.emplace_back(member.szPath);
  }
  const auto list = orva::ListOf(joining);
  if (RAIDMigrate2RAID6(&raid, list.get()) != 0) return FAIL("Failed to migrate '%s' to RAID 6", raid.szPath);
  if (UpdateSpaceBlock(input.pSpace, input.pslDisks) < 0) {
    LOG(LOG_ERR, "Failed to update orvablock" ERRSLOT_FMT, ERRSLOT);
  }
  if (RAIDRebuildingWait(raid.szPath, migrate::kNotCrashed) < 0) {
    return FAIL("RAID '%s' rebuilding err. Stop waiting", raid.szPath);
  }
  return 0;
}

// Task 12: only a RAID1 becomes a RAID5 with spare.
int ToRAID5WithSpare(const AddDiskInput& input, const OLIBCSzList* parts) {
  if (!input.pSpace || !input.pTargetRAID) return FAIL("bad parameters");
  const RAIDInfo& raid = *input.pTargetRAID;
  if (raid.level == RAID_LEVEL_RAID5) return FAIL("unsupported raid add spare");
  if (raid.level != RAID_LEVEL_RAID1) return FAIL("unsupported RAID type: %d", static_cast<int>(raid.level));
  if (migrate::RunRAID1To5(input, parts) < 0) return FAIL("failed to migrate raid[%s] to RAID 5", raid.szPath);
  return 0;
}

int RunBranch(const AddDiskInput& input, int task, const OLIBCSzList* parts) {
  switch (task) {
    case SPACE_TASK_TO_RAID1:
    case SPACE_TASK_ADD_MIRROR:
      return AddMirrors(input, parts);
    case SPACE_TASK_RAID1_TO_RAID5:
      return migrate::RunRAID1To5(input, parts);
    case SPACE_TASK_RAID5_TO_RAID6:
      return ToRAID6(input, parts);
    case SPACE_TASK_TO_RAID5_SPARE:
      return ToRAID5WithSpare(input, parts);
    default:
      return FAIL("bad migrate type: %d", task);
  }
}

// Any space but a hybrid one: its target array changes with the new partitions.
int MigrateArray(const AddDiskInput& input, int task) {
  orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_START, nullptr, input.pSpace);
  if (!input.pTargetRAID) return FAIL_WITH(OLIBC_ERR_PREPARE, "bad parameters");
  const bool newDisks = HasDisks(input.pslDisks);
  orva::Owned<OLIBCSzList> parts;
  if (newDisks) {
    orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_START, nullptr, input.pSpace);
    SpaceDataPartitionPlanIn request{.devType = input.pSpace->deviceType,
                                     .pslDisks = input.pslDisks,
                                     .pSpace = input.pSpace,
                                     .pRAIDInfo = input.pTargetRAID};
    if (ORVASpaceDiskInit(&request, orva::Out(parts), nullptr) < 0) {
      return FAIL_WITH(OLIBC_ERR_PREPARE, "failed to init disks");
    }
  }
  if (RunBranch(input, task, parts.get()) < 0) return FAIL_SILENT(OLIBC_ERR_STORAGE);
  const char* md = input.pTargetRAID->szPath;
  if (newDisks && CheckDiskWithinMD(md, input.pslDisks) != 0) return FAIL("MD migrate fail: [%s]", md);
  return 0;
}

// Steps after the hook's before action; a failure anywhere leaves the rest undone.
int Migrate(const AddDiskInput& request, int task) try {
  AddDiskInput input = request;
  SpaceInfo& space = *input.pSpace;
  if (space.deviceType == SPACE_DEVICE_RAID_GROUP && space.pRaidList) input.pTargetRAID = space.pRaidList->pInfo;
  if (ORVASpaceVolumeTableUpdate() < 0) LOG(LOG_ERR, "Fail to update volume table");

  if (space.deviceType == SPACE_DEVICE_JVX) {
    if (ORVASpaceJVXAddDisk(&input, SPACE_JVX_ADD_TWO_DISK) < 0) {
      return FAIL("Fail to migrate JVX-1 to JVX-2: [%s]", space.szPath);
    }
  } else if (MigrateArray(input, task) < 0) {
    return -1;
  }

  if (ORVASpaceMapFileDump() < 0)
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to dump map file for space [%s]", space.szPath);
  LOG(LOG_WARNING, "[Info] Success Dump map file");
  if (task == SPACE_TASK_ADD_MIRROR && ORVAHAIsRunning() != 0) {
    ORVAHASpaceExpandAdddiskDL(&request);
    ORVAHADrbdAdjustCMinRate();
  }
  if (ORVASpaceExpandUnalloc(&input) < 0) {
    return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to check and expand '%s'", space.szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

// The peer hears of a failed migration: its replication resources and its disk configuration are refreshed.
void TellPeerOfFailure(const SpaceInfo& space) {
  if (ORVAHAIsRunning() != kHARunning) return;
  if (ORVAHASpaceRepairResDL(kPeerFailure) < 0) LOG(LOG_ERR, "Failed to add disk res '%s'", space.szPath);
  ORVAHADumpDiskConfDL(kWholeConfiguration);
}

}  // namespace

int ORVASpaceMigrate(const AddDiskInput* pInput, int task) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  if (!ChecksPass(*pInput, task)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const char* path = pInput->pSpace->szPath;

  orva::space::OperationHook hook(SpacePluginMigrateInit);
  if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  if (task == SPACE_TASK_ADD_MIRROR && ORVAHAIsRunning() == kHARunning) {
    ORVAHADumpDiskConfExDL(kWholeConfiguration, pInput->pslDisks);
  }
  if (SpacePluginSetMigrateArgs(hook.Handle(), pInput, static_cast<uint32_t>(task)) != 0) {
    LOG(LOG_ERR, "Failed to set plugin arguments");
  }
  // A failed before action only watches: the migration goes on.
  hook.Before(path);

  if (Migrate(*pInput, task) < 0) {
    hook.After(path, kResultFailed);
    TellPeerOfFailure(*pInput->pSpace);
    return -1;
  }
  hook.After(path, kResultDone);
  return 0;
}
CATCH_NO_MEMORY(-1)
