// Growth into room the member disks already have: each array to the member size its disks and caps allow, then the
// physical volumes, the logical volume of a volume, LUN or unused space, and the layers over the space.
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/expand_steps.h"
#include "space/operations/operation_hook.h"
#include "util/storage_lock.h"
#include "util/sz_list.h"

namespace orva::space::expansion {

namespace {

constexpr uint64_t kKiB = 1024;
constexpr int32_t kWaitStatus = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;
constexpr uint32_t kMemberChange = RAID_SYNC_RESHAPE | RAID_SYNC_RECOVER;
constexpr uint32_t kResync = RAID_SYNC_RESYNC;
constexpr int kPvHashSize = 512;
constexpr const char* kExpansible = "1";
constexpr int kPerMember = 1;

// Waits for every array whose sync action is one of the mask.
int WaitForSyncs(const SpaceInfo& space, uint32_t syncMask) {
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    const char* md = node.pInfo->szPath;
    uint32_t state = 0;
    if (RAIDSyncStatusGet(md, &state) != 0 || !(state & syncMask)) continue;
    if (RAIDRebuildingWait(md, kWaitStatus) < 0) {
      LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", md);
      return FAIL("failed to wait RAID sync done. Stop waiting space [%s]", space.szPath);
    }
  }
  return 0;
}

int ReadSpace(const char* path, Owned<SpaceInfo>& record) {
  const int found = ORVASpaceInfoGet(path, Out(record));
  if (found < 1 || !record) {
    return FAIL("Failed to get space info: err=%d, space = [%s]", OLIBCErrGet(), path);
  }
  return 0;
}

// The caps that hold for every array of the space; nothing when the file system's cannot be had.
std::optional<GrowthCaps> CapsOf(const SpaceInfo& space) {
  GrowthCaps caps;
  uint64_t markerKiB = 0;
  const int marked = RAIDSizeLimitGet(&markerKiB);
  if (marked < 0) LOG(LOG_ERR, "Failed to get RAID limit size");
  if (marked == 1) caps.markerKiB = markerKiB;
  uint64_t fsBytes = 0;
  const int limited = CheckRAIDMaxExpansibleSizeByFsLimit(&space, &fsBytes, kPerMember);
  if (limited < 0) {
    LOG(LOG_ERR, "Failed to get RAID component max size");
    return std::nullopt;
  }
  if (limited == 1) caps.fileSystemKiB = fsBytes / kKiB;
  return caps;
}

// Grows the arrays that may grow; their md paths go into grown.
int GrowArrays(const SpaceInfo& space, std::vector<std::string>& grown) {
  const auto caps = CapsOf(space);
  if (!caps) return -1;
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    const RAIDInfo& array = *node.pInfo;
    uint64_t reachableKiB = 0;
    if (ORVASpaceIsRAIDCanDo(SPACE_TASK_EXPAND_UNALLOCATED, &array, nullptr) != 1) continue;
    if (RAIDExpansible(&array, &reachableKiB) != 1) continue;
    const auto target = ArrayGrowthTarget(reachableKiB, array.ullDevSize / kKiB, *caps);
    if (!target) {
      LOG(LOG_WARNING, "[Info] %s keeps its member size %llu KB: the capped size is not above it", array.szPath,
          static_cast<unsigned long long>(array.ullDevSize / kKiB));
      continue;
    }
    if (RAIDExpand(array.szPath, *target) != 0) {
      return FAIL("Failed to expand %s with size %llu KB", array.szPath, static_cast<unsigned long long>(*target));
    }
    grown.emplace_back(array.szPath);
  }
  return 0;
}

// Whether a physical volume of the group has room on its device. A report that cannot be had counts as none.
bool AnyPvExpansible(const LVMVgInfo& group) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(kPvHashSize);
  if (!hash) {
    LOG(LOG_ERR, "Fail to allocate pshPvExpansibleHash");
    return false;
  }
  const int reported = LVMPvExpansible(&hash, nullptr);
  const Owned<OLIBCSzHash> owner(hash);
  if (reported < 0) {
    LOG(LOG_ERR, "Fail to check pv expansible");
    return false;
  }
  bool any = false;
  for (const std::string& pv : ItemsOf(group.pPvList)) {
    const char* value = OLIBCSzHashGetValue(hash, pv.c_str());
    if (!value) {
      LOG(LOG_ERR, "Fail to get pv expansible: [%s]", pv.c_str());
      continue;
    }
    if (std::string(value) == kExpansible) any = true;
  }
  return any;
}

bool CarriesLv(uint32_t type) {
  return type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_LUN || type == SPACE_TYPE_UNUSED;
}

int GrowGroup(const SpaceInfo& space, bool growLv) {
  const StorageLock lock(SPACE_LOCK_LVM_VG);
  if (!lock.Held()) return FAIL("lock 'storage manager failed, orvaerr=" ERRSLOT_FMT, ERRSLOT);
  const LVMVgInfo& group = *space.pVgInfo;
  const bool volumeLike = space.type == SPACE_TYPE_VOLUME || space.type == SPACE_TYPE_UNUSED;
  // A group that cannot be read now is judged by its record.
  if (!AnyPvExpansible(group) && GroupFreeNow(group.szPath).value_or(group.ullFree) == 0 && volumeLike) return 0;
  if (LVMPvExpand(&group) < 0) return FAIL("Failed to expand %s", group.szPath);

  if (!growLv || space.type == SPACE_TYPE_POOL || space.type == SPACE_TYPE_SSD_CACHE) return 0;
  if (!CarriesLv(space.type)) return FAIL("unknown space type %d of space [%s]", space.type, space.szPath);
  switch (GrowSpaceLv(space)) {
    case LvGrowth::kDone:
      return 0;
    case LvGrowth::kNoCap:
      return -1;
    case LvGrowth::kExtendFailed:
      return FAIL("Failed to expand %s ", SpaceLvPath(space).c_str());
  }
  return -1;
}

// A record that cannot be read fails the growth; a failed resize of the layers is only logged.
int ResizeLayers(const SpaceInfo& space, AddDiskProgressFn progress) {
  Owned<SpaceInfo> record;
  if (ReadSpace(space.szPath, record) < 0) return -1;
  const VSpaceResizeAllInput resize{record.get(), reinterpret_cast<void*>(progress)};
  if (ORVAVSpaceResizeAll(&resize, nullptr, 0) < 0) LOG(LOG_ERR, "failed to update virtual space size");
  return 0;
}

// Everything after the before action; its answer is the after action's RESULT.
int GrowAll(const AddDiskInput& input, const SpaceInfo& space) {
  std::vector<std::string> grown;
  if (GrowArrays(space, grown) < 0) return -1;
  const Owned<OLIBCSzList> paths = ListOf(grown);
  NotifyAddDiskProgressMultiDev(&input, SPACE_PROGRESS_PARITY_SYNC, paths.get());
  if (WaitForSyncs(space, kResync) < 0) return -1;

  Owned<SpaceInfo> record;
  if (ReadSpace(space.szPath, record) < 0) return -1;
  if (record->pVgInfo) {
    if (GrowGroup(*record, true) < 0) return -1;
    if (ORVASpaceMapFileDump() < 0) {
      return FAIL_WITH(OLIBC_ERR_STORAGE, "Failed to dump map file for space: '%s' ", space.szPath);
    }
    LOG(LOG_WARNING, "[Info] Success Dump map file");
  }
  return ResizeLayers(space, input.pfnProgress);
}

int RunGrowAll(const AddDiskInput& input, const SpaceInfo& space) try { return GrowAll(input, space); }
CATCH_NO_MEMORY(-1)

}  // namespace

}  // namespace orva::space::expansion

namespace expansion = orva::space::expansion;

int ORVASpaceExpandUnalloc(const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->pSpace->pRaidList) return FAIL("bad parameters");
  const SpaceInfo& given = *pInput->pSpace;
  orva::space::OperationHook hook(SpacePluginExpandUnallocatedInit);
  if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  if (expansion::WaitForSyncs(given, expansion::kMemberChange) < 0) return -1;

  orva::Owned<SpaceInfo> space;
  if (expansion::ReadSpace(given.szPath, space) < 0) return -1;
  if (SpacePluginSetSpaceArgs(hook.Handle(), space.get()) < 0) {
    return FAIL("Failed to set plugin arguments: [%s]", space->szPath);
  }
  if (hook.Before(space->szPath) != 0) return -1;
  const int result = expansion::RunGrowAll(*pInput, *space);
  hook.After(space->szPath, result);
  return result;
}
CATCH_NO_MEMORY(-1)
