// The record of a space under construction, from the build file of the operation that makes or changes it.
#include <algorithm>
#include <iterator>
#include <string>

#include <orva/platform/disk.h>
#include <orva/storage/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_map.h>

#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_listing.h"

namespace orva::space {

namespace {

// Steps of the operations that build files announce, by the source of their progress.
constexpr int32_t kStepFullDevicePass = 2;
constexpr int32_t kStepMkfs = 6;
constexpr int32_t kStepFsExpand = 7;
constexpr uint64_t kFsExpandTotal = 100;

bool IsRebuildStep(int32_t step) {
  constexpr int32_t kRebuildSteps[] = {3, 4, 5, 19};
  return std::find(std::begin(kRebuildSteps), std::end(kRebuildSteps), step) != std::end(kRebuildSteps);
}

// Steps that count as one unit done while they run.
bool IsMarkedStep(int32_t step) {
  constexpr int32_t kFirstMarked = 8;
  constexpr int32_t kLastMarked = 13;
  constexpr int32_t kAlsoMarked = 18;
  return (step >= kFirstMarked && step <= kLastMarked) || step == kAlsoMarked;
}

void StatusFromFile(const SpaceBuildFileObj& build, SpaceStatus& status) {
  status.activity = SPACE_ACTIVITY_ACTING;
  status.health = build.build_task == SPACE_TASK_DELETE || build.build_task == SPACE_TASK_TRANSIENT_DELETE
                      ? SPACE_HEALTH_DELETING
                      : 0;
  status.action = build.build_task;
  status.step = static_cast<uint32_t>(build.step);
  status.builderPid = static_cast<uint32_t>(build.pid);
  status.currentStep = static_cast<uint32_t>(build.cur_step_count);
  status.totalSteps = static_cast<uint32_t>(build.total_step_count);
}

void NamesFromFile(const SpaceBuildFileObj& build, SpaceInfo& space) {
  switch (build.space_type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
      CopyText(space.szReference, build.path);
      CopyText(space.szParent, build.pool_path);
      break;
    case SPACE_TYPE_POOL:
      CopyText(space.szReference, SPACE_MAP_REFERENCE_POOL);
      CopyText(space.szPath, build.path);
      CopyText(space.szParent, build.path);
      break;
    case SPACE_TYPE_SSD_CACHE:
      CopyText(space.szPath, build.path);
      break;
    case SPACE_TYPE_UNUSED:
      CopyText(space.szReference, SPACE_MAP_REFERENCE_UNUSED);
      CopyText(space.szPath, build.path);
      CopyText(space.szParent, build.path);
      break;
    default:
      break;
  }
}

// The progress of the step that the build file announces, from the devices it builds.
void ProgressFromFile(const SpaceBuildFileObj& build, const ProgressSources& sources, SpaceStatus& status) {
  const OLIBCSzList* devices = build.building_devices;
  if (!devices || devices->count < 1) return;
  const char* first = OLIBCSzListGet(devices, 0);
  if (build.step == kStepFullDevicePass) {
    // The first entry lists every device of the pass, separated by blanks.
    for (const std::string& device : Fields(first)) {
      const Progress pass = sources.fullDevicePass(device.c_str());
      status.ullDone += pass.done;
      status.ullTotal += pass.total;
    }
  } else if (IsRebuildStep(build.step)) {
    RAIDRebuildStatus sum{};
    if (sources.rebuild(devices, &sum) < 0) {
      LOG(LOG_ERR, "Failed to get RAID building status");
      return;
    }
    status.ullDone = sum.ullDone;
    status.ullTotal = sum.ullTotal;
    status.ullSecondsLeft = sum.ullSecondsLeft;
  } else if (build.step == kStepMkfs) {
    uint64_t done = 0;
    uint64_t total = 0;
    sources.mkfs(first, &done, &total);
    status.ullDone = done;
    status.ullTotal = total;
  } else if (build.step == kStepFsExpand) {
    float percent = 0;
    if (sources.expand(first, &percent) == 0) {
      status.ullDone = static_cast<uint64_t>(percent);
      status.ullTotal = kFsExpandTotal;
    }
  } else if (IsMarkedStep(build.step)) {
    status.ullDone = 1;
  }
}

// The array that a creation plans: the file's level over all its disks, every member in sync.
void AttachPlannedArray(const SpaceBuildFileObj& build, SpaceInfo& space) {
  Owned<RAIDInfo> planned(RAIDInfoAlloc());
  if (!planned) {
    LOG(LOG_ERR, "failed to alloc RAID info");
    return;
  }
  planned->level = static_cast<uint32_t>(build.raid_level);
  planned->raidDisks = build.disks ? build.disks->count : 0;
  for (int i = 0; i < planned->raidDisks; ++i) {
    RAIDDisk* member = RAIDDiskListAlloc();
    if (!member) {
      LOG(LOG_ERR, "failed to alloc, errno=%m");
      continue;
    }
    CopyText(member->szPath, OLIBCSzListGet(build.disks, i));
    member->state = RAID_DISK_IN_SYNC;
    RAIDDiskListPush(&planned->pDisks, member);
  }
  Owned<RAIDList> arrays;
  if (PushArray(arrays, std::move(planned))) space.pRaidList = arrays.release();
}

}  // namespace

Progress FullDevicePass(const char* device) {
  unsigned long long done = 0;
  unsigned long long total = 0;
  if (DiskDDStatusGet(device, &done, &total) < 0) return {};
  return {done, total};
}

Owned<SpaceInfo> UnderConstruction(const SpaceBuildFileObj& build, const ProgressSources& sources) {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  if (!space) {
    LOG(LOG_ERR, "Failed to alloc for space '%s'(type: '%d'). errno=%m", build.path, build.space_type);
    return space;
  }
  space->type = static_cast<uint32_t>(build.space_type);
  space->deviceType = static_cast<uint32_t>(build.device_type);
  NamesFromFile(build, *space);
  StatusFromFile(build, space->status);
  ProgressFromFile(build, sources, space->status);
  if (build.build_task == SPACE_TASK_CREATE) {
    switch (build.device_type) {
      case SPACE_DEVICE_JVX:
      case SPACE_DEVICE_RAID_GROUP:
      case SPACE_DEVICE_RAID_GROUPS:
        AttachPlannedArray(build, *space);
        break;
      case SPACE_DEVICE_SINGLE:
        space->containerType = SPACE_CONTAINER_INTERNAL;
        break;
      default:
        break;
    }
  }
  return space;
}

}  // namespace orva::space
