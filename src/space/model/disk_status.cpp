// The status of a disk for the storage manager's disk list: its flags, the space it carries, and its place in the
// system arrays.
#include <cstring>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_disk.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/model/space_filter.h"

namespace {

constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;

// Any answer but 1, errors included, reads as "not set to this value".
bool Setting(const char* key, const char* value) { return OLIBCFileCheckKeyValue(kModelDefaults, key, value, 0) == 1; }

using orva::raid::IsFailedMember;
// An absent state is not in this list, so a disk missing from one system array does not count as
// working there.
bool Working(uint32_t state) {
  return state == RAID_DISK_IN_SYNC || state == RAID_DISK_REBUILDING || state == RAID_DISK_HOT_SPARE;
}

// The space a disk list shows for the disk: a pool's volumes and LUNs are shown as their pool.
void ShowSpace(const SpaceInfo& space, SpaceDiskStatus& status) {
  const bool child = !orva::space::IsTopLevel(space);
  // A volume or LUN that is top-level keeps its own path and type; only one below a pool is shown
  // as the pool.
  const bool poolVolume = (space.type == SPACE_TYPE_VOLUME || space.type == SPACE_TYPE_LUN) && child;
  // Both cases take the parent path, because the disk list would otherwise name a single volume of
  // the pool.
  if (poolVolume || space.type == SPACE_TYPE_POOL) {
    orva::CopyText(status.szSpacePath, space.szParent);
    status.spaceType = SPACE_TYPE_POOL;
  } else {
    orva::CopyText(status.szSpacePath, space.szPath);
    status.spaceType = space.type;
  }
}

// Adds flags to the status and never clears one. A disk that belongs to no space is a normal
// result and leaves the status as it was.
int DataStatus(const char* disk, const SpaceInfo* spaces, SpaceDiskStatus& status) {
  SpaceFilter filter{};
  filter.szDisk = disk;
  SpaceInfo* found = nullptr;
  const int searched = ORVASpaceInfoSearch(const_cast<SpaceInfo*>(spaces), &filter, &found);
  if (searched < 0) return FAIL("Failed to search space info for disk [%s]", disk);
  if (searched == 0 || !found) return 0;
  status.status |= SPACE_DISK_IN_SPACE;
  ShowSpace(*found, status);
  // A single-disk space has no arrays whose members could be looked up.
  if (found->deviceType == SPACE_DEVICE_SINGLE) return 0;
  // A JVX array without a member on a flagged disk lost that member.
  const bool flagged = found->deviceType == SPACE_DEVICE_JVX && ORVASpaceIsDiskFaultyFlagTouched(disk) == 1;
  for (const auto& node : orva::Each(found->pRaidList)) {
    if (!node.pInfo) continue;
    RAIDDisk* member = nullptr;
    // The member pointer is used only after an answer of 1; 0 means the array has no member on
    // this disk.
    const int has = RAIDDiskListSearch(node.pInfo->pDisks, disk, &member);
    if (has < 0) return FAIL("Failed to search raid info for disk [%s]", disk);
    // A missing member alone proves nothing, as a disk need not take part in every array. It
    // counts as lost only on a flagged JVX disk. One such array is enough, so the loop stops
    // there.
    if ((has == 1 && IsFailedMember(member->state)) || (has == 0 && flagged)) {
      status.status |= SPACE_DISK_FAILED_MEMBER | SPACE_DISK_IN_SPACE;
      break;
    }
  }
  return 0;
}

// Runs after DataStatus, because the check for data disks outside the system arrays reads the flag
// set there.
int SystemStatus(const char* disk, const RAIDSystem* system, SpaceDiskStatus& status) {
  const bool noDiskSystem = Setting("no_disk_system", "yes");
  // With neither system nor swap on the data disks, there are no system arrays to judge.
  if (noDiskSystem && Setting("disk_swap", "no")) return 0;
  if (OLIBCSupportDualhead() == 1) return FAIL("Failed to get AHA system disk list");
  if (!system) return 0;
  ORVADiskId id{};
  if (DiskPathParse(disk, &id) != 0) return FAIL("Bad disk path [%s]", disk);
  // Only the disks that may carry the system arrays are judged.
  const int systemContainer =
      Setting("isolated_disk_system", "yes") ? ORVA_DISK_CONTAINER_SYSTEM : ORVA_DISK_CONTAINER_INTERNAL;
  // The container is compared only when the platform reports a maximum number of disks other than
  // 0.
  if (OLIBCMaxDiskGet() != 0 && id.container != systemContainer) return 0;
  // Both states start as in sync, so one that the query leaves alone is not taken for a failure.
  uint32_t root = RAID_DISK_IN_SYNC, swap = RAID_DISK_IN_SYNC;
  const int inSystem = RAIDSystemDiskStatusGet(system, disk, &root, &swap);
  if (inSystem < 0) {
    return FAIL("Failed to get RAID disk status for disk '%s', errno=0x%X.", disk,
                static_cast<unsigned>(OLIBCErrGet()));
  }
  if (inSystem) status.status |= SPACE_DISK_IN_SYSTEM;
  if (IsFailedMember(root) || IsFailedMember(swap)) status.status |= SPACE_DISK_SYSTEM_REPAIR;
  // A data disk left out of the system arrays must join them, unless the model keeps data disks out.
  if (!noDiskSystem && (status.status & SPACE_DISK_IN_SPACE) && !(status.status & SPACE_DISK_IN_SYSTEM) &&
      OLIBCSupportSysAdjust() == 0) {
    status.status |= SPACE_DISK_SYSTEM_REPAIR;
  }
  const bool absent = root == RAID_SYSTEM_DISK_ABSENT && swap == RAID_SYSTEM_DISK_ABSENT;
  // With static swap, a disk in only one of the two arrays needs repair: root in sync and swap
  // absent sets the flag. If both are absent, this rule stays silent and the one above decides.
  if (Setting("disk_swap", "static") && !absent && (!Working(root) || !Working(swap))) {
    status.status |= SPACE_DISK_SYSTEM_REPAIR;
  }
  return 0;
}

}  // namespace

int ORVASpaceDiskStatusGet(const SpaceDiskStatusInput* pInput, SpaceDiskStatus* pStatus) try {
  if (!pInput || !pInput->szDisk || !pStatus) return FAIL("Bad parameters");
  const char* disk = pInput->szDisk;
  // The result is built in a local and copied out at the very end, so a failure leaves the
  // caller's status untouched.
  SpaceDiskStatus status{};
  // The path is cut to leave one byte for the terminator; the full path is still used for the
  // queries.
  orva::CopyText(status.szDisk, std::string_view(disk).substr(0, sizeof(status.szDisk) - 1));
  if (ORVASpaceIsDiskSysNotSupFlagTouched(disk) == 1) status.status |= SPACE_DISK_SYS_NOT_SUPPORT;
  if (RAIDDiskIsDeactivatedFlagTouched(disk) == 1) status.status |= SPACE_DISK_DEACTIVATED;
  // Without a list of spaces the data flags stay clear, and the system rule for data disks cannot
  // apply.
  if (pInput->pSpaces && DataStatus(disk, pInput->pSpaces, status) < 0) {
    return FAIL("Failed to decide data status of disk [%s]", disk);
  }
  if (SystemStatus(disk, pInput->pSystem, status) < 0) return FAIL("Failed to decide system status of disk [%s]", disk);
  *pStatus = status;
  return 0;
}
CATCH_NO_MEMORY(-1)
