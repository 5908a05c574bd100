// Questions about the arrays of a space, the run-time folders and the total size of volumes and LUNs.
#include <sys/stat.h>

#include <orva/platform/errors.h>
#include <orva/platform/text.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "util/run_folders.h"

namespace {

constexpr mode_t kFolderMode = 0755;

// The disk counts of each level.
struct LevelLimit {
  // The maximum stands before the minimum in a row: {RAID_LEVEL_RAID1, 4, 1} means at most 4 disks
  // and at least 1.
  uint32_t level;
  int32_t maxDisks;
  int32_t minDisks;
};
constexpr LevelLimit kLevelLimits[] = {
    {RAID_LEVEL_RAID0, SPACE_RAID_NO_MAX_DISKS, 2},  {RAID_LEVEL_RAID1, 4, 1},
    {RAID_LEVEL_RAID5, SPACE_RAID_NO_MAX_DISKS, 3},  {RAID_LEVEL_RAIDQ4, SPACE_RAID_NO_MAX_DISKS, 3},
    {RAID_LEVEL_RAID6, SPACE_RAID_NO_MAX_DISKS, 4},  {RAID_LEVEL_RAID10, SPACE_RAID_NO_MAX_DISKS, 4},
    {RAID_LEVEL_LINEAR, SPACE_RAID_NO_MAX_DISKS, 1},
};
// Used for levels without a row: no upper bound and a minimum of 0.
constexpr LevelLimit kUnknownLevelLimit = {0, SPACE_RAID_NO_MAX_DISKS, 0};

// Crash reasons of RAIDInfo.crashReason, the first one the stronger.
constexpr int kCrashReasonFirst = 1;
constexpr int kCrashReasonSecond = 2;

}  // namespace

int ORVASpaceRAIDBlockGet(const RAIDInfo* pRAID, SpaceBlock* pBlock) {
  if (!pRAID || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The members are tried in list order until one yields a block, so a disk that gives none does
  // not end the search. The answer is 0 when no member does.
  for (const RAIDDisk& member : orva::Each(pRAID->pDisks)) {
    if (ORVASpaceDiskBlockGet(member.szPath, pBlock) == 1) return 1;
  }
  return 0;
}

// Crashed arrays with the reasons 2 and 1 give 1, in either order, since the first reason ends the
// search while the second is only remembered. Without a crashed array, or for a null space, the
// answer is 0.
int ORVASpaceRAIDCrashedReasonGet(const SpaceInfo* pSpace) {
  if (!pSpace) return 0;
  int reason = 0;
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    const RAIDInfo* array = node.pInfo;
    // The reason of an array that is not crashed is ignored, whatever it holds.
    if (!array || array->status != RAID_STATUS_CRASHED) continue;
    if (array->crashReason == kCrashReasonFirst) return kCrashReasonFirst;
    if (array->crashReason == kCrashReasonSecond) reason = kCrashReasonSecond;
  }
  return reason;
}

int ORVASpaceRAIDPathEnum(const SpaceInfo* pSpace, OLIBCSzList** ppList) {
  if (!pSpace || !ppList || !*ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // Runs before the pushes, so it covers only the entries that the caller brought along.
  OLIBCSzListSort(*ppList);
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) return 0;
  int appended = 0;
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    // Paths pushed before a failure stay in the caller's list.
    if (OLIBCSzListPush(ppList, node.pInfo->szPath) < 0) return FAIL("Failed to push %s", node.pInfo->szPath);
    ++appended;
  }
  // Counts the paths added by this call, not the length of the list.
  return appended;
}

void ORVASpaceRAIDLimitCount(uint32_t level, SpaceDiskLimit* pLimit) {
  if (!pLimit) return;
  // Stays in place when no row matches, so the limits are filled in for any level.
  const LevelLimit* found = &kUnknownLevelLimit;
  for (const LevelLimit& row : kLevelLimits) {
    if (row.level == level) found = &row;
  }
  pLimit->maxDisks = found->maxDisks;
  pLimit->minDisks = found->minDisks;
}

int ORVASpaceTmpFolderCreate(void) try {
  if (!orva::MakeDirectory(orva::kSpaceRunFolder, kFolderMode)) {
    // The %m prints errno, so nothing that may change it can go between the failed call and this
    // message.
    return FAIL("Failed to mkdir : %s , errno=%m", orva::kSpaceRunFolder);
  }
  // A failure here leaves the first folder in place.
  if (!orva::MakeDirectory(orva::kStorageRunFolder, kFolderMode)) {
    return FAIL("Fail to mkdir [%s]. err=%m", orva::kStorageRunFolder);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceTotalVolLunSizeGet(uint64_t* pullBytes) {
  if (!pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME | SPACE_TYPE_LUN, orva::Out(spaces)) < 0) {
    return FAIL("Failed to enum space");
  }
  // Summed in a local, so *pullBytes is written only after the spaces were listed. Without any
  // volume or LUN in the list it becomes 0.
  uint64_t total = 0;
  for (const SpaceInfo& space : orva::Each(spaces.get())) total += space.ullSize;
  *pullBytes = total;
  return 0;
}
