// What a space record's status block, arrays and volume group say about the space.
#include <new>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/model/block_record.h"
#include "space/model/map_classify.h"
#include "space/model/space_filter.h"

namespace {

// Health bits that make a space count as crashed: all but degraded.
constexpr int32_t kCrashedHealth = SPACE_HEALTH_CRASHED | SPACE_HEALTH_VG_NOT_NORMAL | SPACE_HEALTH_DELETING |
                                   SPACE_HEALTH_COUNTED_CRASHED | SPACE_HEALTH_VG_MISSING_ARRAY;
// A pool whose volume group has no more room than this is full.
constexpr uint64_t kFullPoolFreeBytes = 10ULL << 30;
// Room for one member path found unhealthy.
constexpr std::size_t kMemberPathSize = 128;

bool IsMigratingAction(int32_t action) {
  switch (action) {
    case SPACE_TASK_TO_RAID1:
    case SPACE_TASK_RAID1_TO_RAID5:
    case SPACE_TASK_RAID5_TO_RAID6:
    case SPACE_TASK_ADD_MIRROR:
    case SPACE_TASK_JVX_TWO_DISK_REDUNDANCY:
      return true;
    default:
      return false;
  }
}

bool IsSmartUnhealthy(int status) {
  return status == ORVA_SMART_OVERVIEW_ABNORMAL || status == ORVA_SMART_OVERVIEW_FAILING;
}

bool IsCacheCrashed(const SpaceInfo& space) {
  return space.type == SPACE_TYPE_SSD_CACHE && CacheSpaceIsCrashedMode(&space) == 1;
}

}  // namespace

int ORVASpaceIsActing(const SpaceInfo* pSpace, int32_t* pAction) {
  if (!pSpace || pSpace->status.activity != SPACE_ACTIVITY_ACTING) return 0;
  if (pAction) *pAction = pSpace->status.action;
  return 1;
}

int ORVASpaceIsBuildingBackground(const SpaceInfo* pSpace) {
  return pSpace && pSpace->status.activity == SPACE_ACTIVITY_BACKGROUND ? 1 : 0;
}

int ORVASpaceIsCrashed(const SpaceInfo* pSpace) {
  if (!pSpace) return 1;
  if (pSpace->status.health > 0 && (pSpace->status.health & kCrashedHealth)) return 1;
  return IsCacheCrashed(*pSpace) ? 1 : 0;
}

int CacheSpaceIsCrashedMode(const SpaceInfo* pSpace) {
  if (!pSpace) {
    LOG(LOG_ERR, "Incorrect parameters");
    return 0;
  }
  const FlashCacheConfigQuery query{FLASHCACHE_QUERY_CACHE_PATH, nullptr, pSpace->szPath, nullptr, nullptr, nullptr};
  orva::Owned<FlashCacheConfig> config;
  const int found = ORVAFlashCacheConfigTmpGet(&query, orva::Out(config));
  if (found < 0) {
    LOG(LOG_ERR, "Fail to get cache config");
    return 0;
  }
  if (found == 0 || !config) return 0;
  // A write-back cache that bypasses or has crashed no longer serves its space.
  return config->mode == BLOCK_CACHE_MODE_BACK_BYPASS || config->mode == BLOCK_CACHE_MODE_BACK_CRASH ? 1 : 0;
}

int ORVASpaceIsDegrade(const SpaceInfo* pSpace) {
  if (!pSpace || pSpace->status.health != SPACE_HEALTH_DEGRADED) return 0;
  if (ORVASpaceIsMigrating(pSpace) == 1) return 0;
  return IsCacheCrashed(*pSpace) ? 0 : 1;
}

int ORVASpaceIsNormal(const SpaceInfo* pSpace) {
  if (!pSpace) return 0;
  if (pSpace->status.health == 0) return 1;
  return ORVASpaceIsDegrade(pSpace) != 1 && ORVASpaceIsCrashed(pSpace) != 1 ? 1 : 0;
}

int ORVASpaceIsDeleting(const SpaceInfo* pSpace) {
  if (!pSpace) {
    LOG(LOG_ERR, "Bad parameters");
    return 0;
  }
  return pSpace->status.action == SPACE_TASK_DELETE || pSpace->status.action == SPACE_TASK_DELETING ? 1 : 0;
}

int ORVASpaceIsTransientState(const SpaceInfo* pSpace) {
  if (!pSpace) return 0;
  switch (pSpace->status.action) {
    case SPACE_TASK_CREATE:
    case SPACE_TASK_TRANSIENT:
    case SPACE_TASK_TRANSIENT_DELETE:
    case SPACE_TASK_TRANSIENT_OTHER:
      return 1;
    default:
      return 0;
  }
}

int ORVASpaceIsMigrating(const SpaceInfo* pSpace) {
  if (!pSpace) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  if (std::string_view(pSpace->szPath) == pSpace->szParent) return IsMigratingAction(pSpace->status.action) ? 1 : 0;
  // A pool's logical volume migrates with its pool.
  orva::Owned<SpaceInfo> pool;
  const int found = ORVASpaceInfoGet(pSpace->szParent, orva::Out(pool));
  if (found != 1 || !pool) return 0;
  return IsMigratingAction(pool->status.action) ? 1 : 0;
}

int ORVASpaceIsRaid5PlusSpare(const SpaceInfo* pSpace) {
  if (!pSpace) {
    LOG(LOG_ERR, "Bad parameter");
    return 0;
  }
  if (pSpace->deviceType != SPACE_DEVICE_RAID_GROUP || !pSpace->pRaidList || !pSpace->pRaidList->pInfo) return 0;
  const RAIDInfo& first = *pSpace->pRaidList->pInfo;
  return first.level == RAID_LEVEL_RAID5 && first.status == RAID_STATUS_NORMAL && first.spareDisks > 0 &&
                 pSpace->status.action != SPACE_TASK_DISK_REPLACE
             ? 1
             : 0;
}

int ORVASpaceIsCrossEBox(const SpaceInfo* pSpace) try {
  if (!pSpace) return 0;
  const orva::Owned<OLIBCSzList> members = orva::space::MemberPaths(*pSpace);
  return static_cast<int>(orva::space::block::CrossEUnitOf(members.get()));
} catch (const std::bad_alloc&) {
  return 0;
}

int ORVASpaceIsWithDiskUnhealthy(const SpaceInfo* pSpace) {
  if (!pSpace) return 0;
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    char member[kMemberPathSize] = "";
    int worst = 0;
    if (node.pInfo && ORVASpaceRaidDiskUnhealthyGet(node.pInfo, member, sizeof member, &worst) > 0) return 1;
  }
  return 0;
}

int ORVASpaceHasFullChildVolume(const SpaceInfo* pSpace) {
  if (!pSpace || pSpace->type != SPACE_TYPE_POOL || !pSpace->pVgInfo) return 0;
  if (pSpace->pVgInfo->ullFree > kFullPoolFreeBytes) return 0;
  int volumes = 0;
  for (const auto& lv : orva::Each(pSpace->pVgInfo->pLvList)) {
    if (lv.type == SPACE_TYPE_LUN) return 0;
    if (lv.type == SPACE_TYPE_VOLUME) ++volumes;
  }
  return volumes == 1 ? 1 : 0;
}

int RAIDBuildStatusAllNormal(void) {
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_VOLUME_LUN_POOL, orva::Out(spaces)) < 0) return -1;
  for (const auto& space : orva::Each(spaces.get())) {
    if (space.status.activity != SPACE_ACTIVITY_IDLE) return 1;
  }
  return 0;
}

int ORVASpaceRaidDiskUnhealthyGet(const RAIDInfo* pInfo, char* szBuffer, int cbBuffer, int* pWorstStatus) {
  if (!pInfo || !szBuffer || cbBuffer < 1 || !pWorstStatus) return -1;
  int unhealthy = 0;
  for (const auto& member : orva::Each(pInfo->pDisks)) {
    const std::string disk = orva::raid::WholeDiskOf(member.szPath).value_or("");
    int status = 0;
    if (disk.empty() || SmartOverviewStatusCacheGet(disk.c_str(), &status) != 1 || !IsSmartUnhealthy(status)) continue;
    ++unhealthy;
    if (status > *pWorstStatus) {
      *pWorstStatus = status;
      orva::CopyText(szBuffer, static_cast<std::size_t>(cbBuffer), member.szPath);
    }
  }
  return unhealthy;
}
