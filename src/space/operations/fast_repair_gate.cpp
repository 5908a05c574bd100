// Whether feeding unused-block hints to a pool's rebuild is worth it: an array must take hints, and the pool must
// have room to report, either free room in its volume group or a volume that is not too full. A crashed volume or
// one whose file system needs attention stops it, since its free space cannot be trusted.
#include <cstdint>
#include <string_view>

#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_fast_repair.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// The volume group's free room is worth hinting above this, or above the minimum hint size when that is larger.
constexpr uint64_t kFreeRoomThreshold = 1024 * kMiB;
constexpr int kLargeHintSizeMiB = 1023;
constexpr double kFullPercent = 100.0;

uint64_t FreeRoomThreshold() {
  const int hintMiB = ORVAFastRepairConfigMinHintSizeMBGet();
  if (hintMiB > kLargeHintSizeMiB) return static_cast<uint64_t>(hintMiB) * kMiB;
  return kFreeRoomThreshold;
}

double UsagePercent(const FSInfo& info) {
  if (info.ullTotalBytes == 0 || info.ullTotalBytes <= info.ullFreeBytes) return kFullPercent;
  return (1.0 - static_cast<double>(info.ullFreeBytes) / static_cast<double>(info.ullTotalBytes)) * kFullPercent;
}

int Refuse(FastRepairCheckResult& result, int reason, int volume = 0) {
  result.reason = reason;
  result.volumeNumber = volume;
  return -1;
}

}  // namespace

int ORVAFeedHintCheck(const SpaceInfo* pSpace, FastRepairCheckResult* pResult) try {
  if (!pSpace || !pResult) return FAIL("NULL argument");
  FastRepairCheckResult& result = *pResult;
  result = {FAST_REPAIR_ERROR, 0};
  if (!pSpace->pRaidList) return FAIL("RAID not found");
  if (std::string_view(pSpace->szPath) != pSpace->szParent) {
    return FAIL("Path [%s] cannot be pool child", pSpace->szPath);
  }
  const uint64_t threshold = FreeRoomThreshold();
  if (pSpace->type == SPACE_TYPE_UNUSED) return Refuse(result, FAST_REPAIR_UNUSED_SPACE);
  const bool roomy = pSpace->pVgInfo && pSpace->pVgInfo->ullFree > threshold;

  orva::Owned<SpaceInfo> volumes;
  if (GetVolumesOnPool(pSpace, orva::Out(volumes)) < 0) {
    LOG(LOG_ERR, "failed to get volumes on storage pool");
    return Refuse(result, FAST_REPAIR_ERROR);
  }
  if (!volumes) {
    if (!roomy) return Refuse(result, FAST_REPAIR_NO_VOLUME);
    result.reason = FAST_REPAIR_ALLOWED;
    return 0;
  }

  const int maxUsage = ORVAFastRepairConfigMaxUsageGet();
  result.reason = FAST_REPAIR_VOLUMES_FULL;
  for (const SpaceInfo& volume : orva::Each(volumes.get())) {
    const int number = ORVAVolIDParse(volume.szReference);
    if (number < 1) {
      LOG(LOG_ERR, "failed to parse volume id %s", volume.szReference);
      return Refuse(result, FAST_REPAIR_ERROR);
    }
    if (ORVASpaceIsCrashed(&volume)) return Refuse(result, FAST_REPAIR_VOLUME_CRASHED, number);
    orva::Owned<FSInfo> info;
    if (FSInfoGet(volume.szReference, orva::Out(info)) < 0) {
      LOG(LOG_ERR, "failed to get fs info on %s", volume.szReference);
      return Refuse(result, FAST_REPAIR_ERROR, number);
    }
    if (!info || info->state == ORVA_FS_STATE_ERROR) return Refuse(result, FAST_REPAIR_VOLUME_CRASHED, number);
    if (UsagePercent(*info) <= maxUsage) result.reason = FAST_REPAIR_ALLOWED;
  }
  if (result.reason == FAST_REPAIR_VOLUMES_FULL && roomy) result.reason = FAST_REPAIR_ALLOWED;
  return result.reason == FAST_REPAIR_ALLOWED ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int ORVAFastRepairCheck(const SpaceInfo* pSpace, FastRepairCheckResult* pResult) try {
  if (!pSpace || !pResult) return FAIL("NULL argument");
  *pResult = {FAST_REPAIR_ERROR, 0};
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo || RAIDFastRepairHintLimitGet(node.pInfo->szPath) <= 0) continue;
    if (ORVAFastRepairConfigEnableGet() != 1) return Refuse(*pResult, FAST_REPAIR_DISABLED);
    return ORVAFeedHintCheck(pSpace, pResult);
  }
  return Refuse(*pResult, FAST_REPAIR_NO_HINT_ARRAY);
}
CATCH_NO_MEMORY(-1)
