// Which system arrays one data disk joins.
#include "space/operations/system_join.h"

#include <orva/platform/disk.h>
#include <orva/platform/files.h>

#include "base/log.h"
#include "raid/raid_common.h"

namespace orva::space {

namespace {

// Only an answer of 1 counts as a match, so any other result, an error included, reads as the
// setting being off.
bool Setting(const char* key, const char* value) {
  return OLIBCFileCheckKeyValue(orva::raid::kModelDefaults, key, value, 0) == 1;
}

// A member that is missing or has failed is added (again).
bool NeedsMember(uint32_t state) { return state == RAID_DISK_FAULTY || state == RAID_SYSTEM_DISK_ABSENT; }

}  // namespace

SystemSettings ReadSystemSettings() { return SystemSettings{.isolated = Setting("isolated_disk_system", "yes")}; }

int SystemContainer(const SystemSettings& settings) {
  return settings.isolated ? ORVA_DISK_CONTAINER_SYSTEM : ORVA_DISK_CONTAINER_INTERNAL;
}

std::optional<SystemJoinPlan> PlanSystemJoin(const SystemSettings& settings, bool dualHead, const RAIDSystem& system,
                                             const char* disk, int container) {
  SystemJoinPlan plan;
  // Tested before the status is read, so a disk that carries no system is skipped and not reported
  // as a failure.
  if (!dualHead && container != SystemContainer(settings)) {
    plan.skipped = true;
    return plan;
  }
  uint32_t root = 0, swap = 0;
  if (RAIDSystemDiskStatusGet(&system, disk, &root, &swap) < 0) {
    LOG(LOG_ERR, "Failed to get system disk status of [%s]", disk);
    return std::nullopt;
  }
  // The steps borrow the array pointers of the system, so a plan must be used before that is
  // freed. With root faulty and swap in sync, the plan is the single step {pRoot, 1}; with both in
  // sync it is empty but not skipped.
  if (NeedsMember(root)) plan.steps.push_back({system.pRoot, kSystemRootPartition});
  if (system.pSwap && NeedsMember(swap)) plan.steps.push_back({system.pSwap, kSystemSwapPartition});
  return plan;
}

}  // namespace orva::space
