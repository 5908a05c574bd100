// Whether the disks of a request may join a space for a task: free, large enough and as many as the limits of the
// space, or of each disk group's array, ask.
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"

namespace {

constexpr int kValid = 1;
constexpr int kInvalid = 0;

// The disk-use query answers 1 for a disk in use and -1 when it cannot tell; only 0 lets disks in.
bool AnyInUse(const OLIBCSzList* disks) { return ORVASpaceDiskIsInUse(disks) != 0; }

uint32_t FirstLevelOf(const SpaceInfo& space) {
  if (!space.pRaidList || !space.pRaidList->pInfo) return RAID_LEVEL_NONE;
  return space.pRaidList->pInfo->level;
}

RAIDInfo* ArrayOf(const SpaceInfo& space, const char* mdPath) {
  RAIDListFilter filter{};
  filter.szKey = mdPath;
  filter.mode = RAID_FILTER_BY_MD_PATH;
  RAIDInfo* found = nullptr;
  return RAIDListSearch(space.pRaidList, &filter, &found) == 1 ? found : nullptr;
}

bool GroupIsValid(SpaceTaskType task, const SpaceInfo& space, const SpaceMultiDiskGroupIn& group) {
  if (AnyInUse(group.pDisks)) {
    SET_ERROR(OLIBC_ERR_DISK_IN_USE);
    LOG(LOG_ERR, "stop repairing space, because 1 of disk is in used.");
    return false;
  }
  // The limit checks leave fields unwritten that the disk-list check reads: each starts from a zeroed record.
  SpaceDiskLimit limit{};
  if (!group.pTarget || group.pTarget->isNew) {
    ORVASpaceRAIDLimitCount(FirstLevelOf(space), &limit);
    if (ORVASpaceDiskLimitCheck(group.pDisks, &limit) != 0) {
      LOG(LOG_ERR, "disk count does not meet specification.");
      return false;
    }
    return true;
  }
  const RAIDInfo* array = ArrayOf(space, group.pTarget->szPath);
  if (!array) return true;
  if (ORVASpaceIsRAIDCanDo(task, array, &limit) != 1) {
    LOG(LOG_ERR, "RAID [%s] can NOT be [%d]", group.pTarget->szPath, task);
    return false;
  }
  if (ORVASpaceDiskLimitCheck(group.pDisks, &limit) != 0) {
    LOG(LOG_ERR, "disk size or count is not enough.");
    return false;
  }
  return true;
}

// Repair and one-array expansion of a one-group space repartition the plain disk list even when groups are given,
// so those disks must be free as well.
bool GroupsAreValid(SpaceTaskType task, const AddDiskInput& input) {
  const SpaceInfo& space = *input.pSpace;
  if (!input.pDiskGroups) return true;
  if (space.deviceType == SPACE_DEVICE_RAID_GROUP && AnyInUse(input.pslDisks)) {
    SET_ERROR(OLIBC_ERR_DISK_IN_USE);
    LOG(LOG_ERR, "stop expanding space, because 1 of disk is in used.");
    return false;
  }
  for (const SpaceMultiDiskGroupIn& group : orva::Each(input.pDiskGroups)) {
    if (!GroupIsValid(task, space, group)) return false;
  }
  return true;
}

bool DisksAreValid(SpaceTaskType task, const AddDiskInput& input) {
  const SpaceInfo& space = *input.pSpace;
  const OLIBCSzList* disks = input.pslDisks;
  if (!disks || disks->count < 1) {
    LOG(LOG_ERR, "bad parameters");
    return false;
  }
  if (AnyInUse(disks)) {
    SET_ERROR(OLIBC_ERR_DISK_IN_USE);
    LOG(LOG_ERR, "stop expanding space, because 1 of disk is in used.");
    return false;
  }
  if (ORVASpaceDiskIsSizeEnoughForAction(task, &space, disks) != 0) {
    LOG(LOG_ERR, "disk size is not enough.");
    return false;
  }
  SpaceDiskLimit limit{};
  if (ORVASpaceCanDo(task, &space, &limit) < 1) {
    SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
    return false;
  }
  if (ORVASpaceDiskLimitCheck(disks, &limit) != 0) {
    LOG(LOG_ERR, "disk count is not enough.");
    return false;
  }
  return true;
}

bool TakesGroupCheck(const AddDiskInput& input) {
  const uint32_t type = input.pSpace->deviceType;
  return type == SPACE_DEVICE_RAID_GROUPS || (type == SPACE_DEVICE_RAID_GROUP && input.pDiskGroups);
}

}  // namespace

int IsAddDiskInputValid(SpaceTaskType task, const AddDiskInput* pInput) {
  if (!pInput || !pInput->pSpace) {
    LOG(LOG_ERR, "bad parameters");
    return kInvalid;
  }
  const bool valid = TakesGroupCheck(*pInput) ? GroupsAreValid(task, *pInput) : DisksAreValid(task, *pInput);
  return valid ? kValid : kInvalid;
}
