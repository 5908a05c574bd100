// Shared steps of the operations that add disks: preparing the disks by space type, the space block written to new
// members, the size limits that the file system sets, the volumes of a pool, the memory figures and a new pool id.
#include <cstdint>

#include <orva/platform/containers.h>
#include <orva/platform/system.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/space_device.h"
#include "util/sz_list.h"

namespace {

constexpr uint64_t kBytesPerKiB = 1024;
// ORVAVolMaxSizeGet: ask the file system itself, or let the facts cache answer.
constexpr int kNoCache = 0;
constexpr int kUseCache = 1;

// Data partitions of the space's own layout for volumes, LUNs, pools and unused spaces.
int InitDataDisks(const SpaceInfo& space, const RAIDInfo* raid, const OLIBCSzList& disks, OLIBCSzList** parts) {
  // The planner takes a list it may keep pointers into; it gets a copy of the caller's.
  const auto copy = orva::ListOf(orva::ItemsOf(&disks));
  SpaceDataPartitionPlanIn plan{};
  plan.devType = space.deviceType;
  plan.pslDisks = copy.get();
  plan.pSpace = &space;
  plan.pRAIDInfo = raid;
  return ORVASpaceDiskInit(&plan, parts, nullptr);
}

}  // namespace

int InitDisks(const SpaceInfo* pSpace, const RAIDInfo* pRAID, const OLIBCSzList* pslDisks, OLIBCSzList** ppParts) try {
  if (!pSpace || !pslDisks || !ppParts) return FAIL("bad parameters");
  orva::Owned<OLIBCSzList> parts;
  int result = 0;
  switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
      result = InitDataDisks(*pSpace, pRAID, *pslDisks, orva::Out(parts));
      break;
    case SPACE_TYPE_SSD_CACHE:
      result = ORVASpaceSSDCacheDiskInit(pslDisks, orva::Out(parts));
      break;
    default:
      break;
  }
  if (result < 0) return FAIL("failed to init disks");
  *ppParts = parts.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int UpdateSpaceBlock(const SpaceInfo* pSpace, const OLIBCSzList* pslNewDisks) {
  if (!pSpace) return FAIL("Bad parameters");
  SpaceBlockUpdateInput update{};
  update.pSpace = pSpace;
  update.pslNewDisks = pslNewDisks;
  if (ORVASpaceBlockUpdate(&update) < 0) return FAIL("Failed to update orva-block of [%s]", pSpace->szPath);
  return 0;
}

// The model keeps no disk out of a space: there is nothing to choose.
int SysAdjustSelectDisks(void) { return -1; }

int GetLvExpandedSize(const char* szVgPath, const char* szVolumePath, uint64_t* pullSize) try {
  if (!szVgPath || !szVolumePath || !pullSize) return FAIL("Bad parameters");
  orva::Owned<LVMVgSB> group;
  if (LVMVgSBGet(szVgPath, orva::Out(group)) < 1) {
    return FAIL("Failed to get VG superblock: [%s]", szVgPath);
  }
  uint64_t largest = 0;
  if (ORVAVolMaxSizeGet(szVolumePath, &largest, kNoCache) < 0) {
    return FAIL("Failed to get max volume size: [%s]", szVolumePath);
  }
  *pullSize = group->ullSize > largest ? largest : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

// The file system's limit is shared among the data members of the first array, the one whose members every later
// array of a volume space must match.
int CheckRAIDMaxExpansibleSizeByFsLimit(const SpaceInfo* pSpace, uint64_t* pullSize, int blPerMember) {
  if (!pSpace || !pSpace->pRaidList || !pSpace->pRaidList->pInfo || !pullSize) return FAIL("Bad parameter");
  if (pSpace->type != SPACE_TYPE_VOLUME || pSpace->deviceType == SPACE_DEVICE_JVX) return 0;
  const char* device = orva::space::DeviceOf(*pSpace);
  uint64_t largest = 0;
  if (ORVAVolMaxSizeGet(device, &largest, kUseCache) < 0) return FAIL("Failed to get max volume size: [%s]", device);
  const RAIDInfo& first = *pSpace->pRaidList->pInfo;
  const int parity = RAIDParityDiskCount(first.level, first.raidDisks);
  const int dataDisks = first.raidDisks - parity;
  if (parity < 0 || dataDisks < 1) return FAIL("No data disks in [%s]", first.szPath);
  const uint64_t perMember = largest / static_cast<uint64_t>(dataDisks);
  *pullSize = blPerMember ? perMember : perMember * static_cast<uint64_t>(dataDisks);
  return 1;
}

int GetVolumesOnPool(const SpaceInfo* pSpace, SpaceInfo** ppList) try {
  if (!ppList) return FAIL("Bad parameters");
  orva::Owned<SpaceInfo> list(*ppList);
  *ppList = nullptr;
  if (!pSpace || list) return FAIL("Bad parameters");

  const uint32_t volumes = SPACE_TYPE_VOLUME;
  SpaceFilter filter{};
  filter.szParent = pSpace->szPath;
  filter.pTypeMask = &volumes;
  if (ORVASpaceInfoFilter(&filter, orva::Out(list)) < 0) return FAIL("Failed to list volumes of [%s]", pSpace->szPath);
  // A volume built straight on its own volume group is the only volume there is.
  if (!list && pSpace->type == SPACE_TYPE_VOLUME && ORVASpaceInfoGet(pSpace->szPath, orva::Out(list)) != 1) {
    return FAIL("Failed to get space info of [%s]", pSpace->szPath);
  }
  *ppList = list.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int GetSysMemInfo(uint64_t* pullTotal, uint64_t* pullAvailable) {
  if (!pullTotal || !pullAvailable) return FAIL("NULL pointer when getting system memory info");
  ORVASysMemInfo memory{};
  if (ORVASysMemInfoGet(&memory) < 0) return FAIL("Fail to get system memory info");
  *pullTotal = memory.total * kBytesPerKiB;
  *pullAvailable = (memory.free + memory.buffers + memory.cached) * kBytesPerKiB;
  return 0;
}

// A pool's reuse id is a registry entry of its own.
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer) {
  if (!szBuffer || cbBuffer < 1) return FAIL("Bad parameters");
  if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_POOL, 0, nullptr, szBuffer, static_cast<size_t>(cbBuffer)) < 0) {
    return FAIL("failed to find unused space path");
  }
  return 0;
}
