// The status block of a space from its running arrays and volumes.
#include <algorithm>

#include <orva/platform/fs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "space/model/space_listing.h"

namespace {

using orva::space::Progress;

// Stands in the action field when the space has neither a sync with a known size nor a scrub.
constexpr int32_t kNoAction = -1;

// An array that copies no data to another member syncs only by the full-device pass over it.
bool HasNoCopy(const RAIDInfo& array) { return !(array.level & RAID_LEVELS_REDUNDANT) || array.raidDisks == 1; }

// The task of the md sync that runs over the space, after the level of its first array.
int32_t SyncTaskOf(const RAIDInfo& first) {
  // This test comes first, so a RAID1 array of one disk reports the other sync and not the RAID1
  // sync.
  if (HasNoCopy(first)) return SPACE_TASK_OTHER_SYNC;
  if (first.level == RAID_LEVEL_RAID1) return SPACE_TASK_RAID1_SYNC;
  return SPACE_TASK_PARITY_SYNC;
}

// The path must be a mount point. The scrub query runs only once the file system there is known to
// be Btrfs, and any answer but 1 counts as not scrubbing.
bool IsScrubbingBtrfs(const char* volumePath) {
  if (ORVAGetFSType(volumePath, ORVA_GET_FS_TYPE_MOUNT_POINT) != ORVA_FS_BTRFS) return false;
  uint64_t scrubbed = 0;
  uint64_t total = 0;
  return ORVAFSDataScrubbingStatus(volumePath, &scrubbed, &total) == 1;
}

// A parity array scrubs while md repairs it.
bool IsArrayScrubbing(const RAIDInfo& array) {
  if (!(array.level & RAID_LEVELS_PARITY)) return false;
  uint32_t sync = 0;
  const int read = RAIDSyncStatusGet(array.szPath, &sync);
  if (read < 0) {
    LOG(LOG_ERR, "failed to get sync status");
    return false;
  }
  // A positive answer from the read is neither logged nor taken as a scrub; only 0 makes the value
  // in sync count.
  return read == 0 && sync == RAID_SYNC_REPAIR;
}

// A group without a list counts as zero, so any positive designed count then marks an array as
// missing.
int PvCount(const LVMVgInfo& group) { return group.pPvList ? group.pPvList->count : 0; }

}  // namespace

// Adds up the work of all arrays in one walk, then lets a scrub of an array or a Btrfs volume
// replace the sync figures. The status is written only at the end, so a call with bad parameters
// leaves it untouched.
int ORVASpaceInfoRawStatusGet(const SpaceInfo* pSpace, SpaceStatus* pStatus) try {
  if (!pSpace || !pStatus) return FAIL("Bad parameters");

  int32_t health = 0;
  Progress sync;
  uint64_t secondsLeft = 0;
  bool scrubbing = false;
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    const RAIDInfo& array = *node.pInfo;
    if (array.status == RAID_STATUS_CRASHED) {
      health |= SPACE_HEALTH_CRASHED;
      // A crashed array adds only its health flag: its rebuild figures and scrub state are not
      // looked at.
      continue;
    }
    if (array.rebuild.state == RAID_REBUILD_RUNNING) {
      sync.done += array.rebuild.ullDone;
      sync.total += array.rebuild.ullTotal;
      // Work is summed but time is not: the largest value wins. An array at 30 of 100 and a second
      // one just started with 50 give 30 of 150, with the time of the first.
      secondsLeft = std::max(secondsLeft, array.rebuild.ullSecondsLeft);
    } else if (array.rebuild.state == RAID_REBUILD_STARTED) {
      sync.total += array.rebuild.ullTotal;
    } else if (HasNoCopy(array)) {
      const Progress pass = orva::space::FullDevicePass(array.szPath);
      sync.done += pass.done;
      sync.total += pass.total;
    }
    if (array.status == RAID_STATUS_DEGRADED) health |= SPACE_HEALTH_DEGRADED;
    if (IsArrayScrubbing(array)) scrubbing = true;
  }
  int32_t action = kNoAction;
  const RAIDInfo* first = pSpace->pRaidList ? pSpace->pRaidList->pInfo : nullptr;
  // The first array in the list names the task, even when the work counted belongs to a later one.
  if (sync.total != 0 && first) action = SyncTaskOf(*first);

  if (pSpace->type == SPACE_TYPE_VOLUME && IsScrubbingBtrfs(pSpace->szReference)) scrubbing = true;
  if (const LVMVgInfo* group = pSpace->pVgInfo) {
    if (!group->blNormal) health |= SPACE_HEALTH_VG_NOT_NORMAL;
    if (group->designedPvCount > PvCount(*group)) health |= SPACE_HEALTH_VG_MISSING_ARRAY;
    for (const auto& lv : orva::Each(group->pLvList)) {
      if (lv.type == SPACE_TYPE_VOLUME && IsScrubbingBtrfs(lv.szReference)) scrubbing = true;
    }
  }
  if (scrubbing) {
    // The sync sums are cleared so that they cannot mix with the scrub's own figures.
    sync = {};
    ORVASpaceDataScrubbingProgressGet(pSpace, &sync.done, &sync.total);
    action = SPACE_TASK_DATA_SCRUBBING;
  }

  pStatus->health = health;
  // A scrub counts as background activity even when its total is still zero.
  pStatus->activity = sync.total != 0 || scrubbing ? SPACE_ACTIVITY_BACKGROUND : SPACE_ACTIVITY_IDLE;
  pStatus->action = action;
  pStatus->currentStep = 0;
  pStatus->totalSteps = 0;
  pStatus->ullDone = sync.done;
  pStatus->ullTotal = sync.total;
  pStatus->ullSecondsLeft = secondsLeft;
  return 0;
}
CATCH_NO_MEMORY(-1)
