// RAID1 to RAID5: the RAID1 is left with two members, its level changed in md sysfs after the resync, and then it is
// reshaped over the remaining members and new partitions.
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_raid.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/add_disk_progress.h"
#include "space/operations/migrate.h"
#include "util/sz_list.h"

namespace migrate = orva::space::migrate;

namespace {

// What the pause hands back to the worker.
struct WorkerArgs {
  const AddDiskInput* input;
  const OLIBCSzList* parts;
};

// The kernel takes "raid5" only for a member size of whole pages; a refusal comes before anything changes.
bool LevelCanChange(const RAIDInfo& raid) {
  if (migrate::LevelChangeable(raid.ullDevSize)) return true;
  LOG(LOG_ERR, "Member size %llu of RAID [%s] is no whole number of 4 KiB pages: its level cannot change to 5",
      static_cast<unsigned long long>(raid.ullDevSize), raid.szPath);
  return false;
}

int ReshapeOverAdded(const AddDiskInput& input, const std::vector<std::string>& added) {
  const char* md = input.pTargetRAID->szPath;
  const auto list = orva::ListOf(added);
  if (ORVASpaceRAIDAddDisk(input.pSpace, md, list.get()) < 0) return FAIL("failed to add disk into RAID: %s", md);
  if (RAIDDevCountChange(md, static_cast<int>(added.size())) != 0) {
    return FAIL("Failed to add disk count: %d of RAID [%s]", static_cast<int>(added.size()), md);
  }
  orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_RESHAPE, md, input.pSpace);
  if (RAIDRebuildingWait(md, migrate::kNotCrashed) < 0) return FAIL("RAID '%s' rebuilding err. Stop waiting", md);
  return 0;
}

int Worker(const AddDiskInput& input, const OLIBCSzList* parts) {
  if (!input.pSpace || !input.pTargetRAID) return FAIL("bad parameters");
  const RAIDInfo& raid = *input.pTargetRAID;
  const migrate::MemberChoice choice = migrate::ChooseMembers(raid, orva::ItemsOf(parts));

  migrate::RefreshBlock(*input.pSpace);
  const RAID1To5MigrateInput toRAID5{.pSpace = input.pSpace,
                                     .pRAID = input.pTargetRAID,
                                     .szFirstPart = choice.first.empty() ? nullptr : choice.first.c_str(),
                                     .szSecondPart = choice.second.empty() ? nullptr : choice.second.c_str(),
                                     .pfnProgress = input.pfnProgress};
  if (ORVASpaceMigrateRAID1To5(&toRAID5) < 0) {
    LOG(LOG_ERR, "Failed to migrate '%s' from RAID 1 to RAID 5", raid.szPath);
    migrate::RefreshBlock(*input.pSpace);
    return -1;
  }
  orva::space::NotifyProgress(input.pfnProgress, SPACE_PROGRESS_RESHAPE, raid.szPath, input.pSpace);
  if (RAIDRebuildingWait(raid.szPath, migrate::kNotCrashed) < 0) {
    return FAIL("RAID '%s' rebuilding err. Stop waiting", raid.szPath);
  }
  // A one-member RAID1 given a single disk is a two-member RAID5 by now, with nothing left to reshape over.
  if (choice.added.empty()) return FAIL("bad parameters");
  return ReshapeOverAdded(input, choice.added);
}

int PauseCallback(void* arg) try {
  const auto* args = static_cast<const WorkerArgs*>(arg);
  return Worker(*args->input, args->parts) < 0 ? -1 : 0;
}
CATCH_NO_MEMORY(-1)

}  // namespace

namespace orva::space::migrate {

void RefreshBlock(const SpaceInfo& space) {
  const SpaceBlockUpdateInput update{.pSpace = &space};
  if (ORVASpaceBlockUpdate(&update) < 0) LOG(LOG_ERR, "Failed to update orva-block of [%s]", space.szPath);
  if (ORVASpaceMapFileDump() < 0) LOG(LOG_ERR, "failed to dump space to file");
}

int RunRAID1To5(const AddDiskInput& input, const OLIBCSzList* parts) {
  if (!input.pSpace || !input.pTargetRAID) return FAIL("bad parameters");
  if (!LevelCanChange(*input.pTargetRAID)) return -1;
  if (ReducibleInPlace(input.pTargetRAID->ullDevSize)) return Worker(input, parts);
  // The RAID1 is re-created under the volumes: they go offline meanwhile.
  WorkerArgs args{&input, parts};
  const SpaceVolumePauseIn pause{.pfnCallback = PauseCallback, .pArg = &args, .buildTask = SPACE_TASK_RAID1_TO_RAID5};
  return ORVASpaceVolumePause(input.pSpace, &pause);
}

}  // namespace orva::space::migrate

int ORVASpaceMigrateRAID1To5(const RAID1To5MigrateInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->pRAID || !pInput->szFirstPart || !pInput->szSecondPart) {
    return FAIL("bad parameters");
  }
  const RAIDInfo& raid = *pInput->pRAID;
  if (!LevelCanChange(raid)) return -1;
  if (ORVASpaceMigrateRAID1To2Dev(pInput) < 0) return FAIL("Failed to change RAID level to 5: [%s]", raid.szPath);
  orva::space::NotifyProgress(pInput->pfnProgress, SPACE_PROGRESS_RESHAPE, raid.szPath, pInput->pSpace);
  if (RAIDRebuildingWait(raid.szPath, migrate::kNotCrashed) < 0) {
    return FAIL("RAID '%s' rebuilding error. Stop waiting", raid.szPath);
  }
  if (RAIDSysfsSet(raid.szPath, "level", "raid5") != 0) {
    return FAIL("Failed to change RAID level to 5: [%s]", raid.szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
