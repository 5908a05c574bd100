// A new array in a space's volume group: made over new partitions, turned into a physical volume of the group and
// recorded in the space block; a volume's or LUN's "lv" then grows over it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_expand.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/model/space_device.h"
#include "space/operations/create_steps.h"
#include "space/operations/expand_steps.h"
#include "util/sz_list.h"

namespace orva::space::expansion {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kMdPathSize = 64;
constexpr int kRecordAcquired = 1;
constexpr int kNoSpares = 0;
constexpr uint64_t kWholeMembers = 0;
constexpr int32_t kResync = 1;
constexpr uint64_t kWholeGroup = 0;
constexpr const char* kSpaceLv = "lv";

// The disks of the partitions, each once, in their order. A partition whose disk cannot be named is logged and left
// out: its disk gets no block.
std::vector<std::string> DisksOf(const OLIBCSzList& partitions) {
  std::vector<std::string> disks;
  for (const std::string& partition : ItemsOf(&partitions)) {
    const auto disk = raid::WholeDiskOf(partition.c_str());
    if (!disk) {
      LOG(LOG_ERR, "Failed to get disk path: [%s]", partition.c_str());
      continue;
    }
    if (std::find(disks.begin(), disks.end(), *disk) == disks.end()) disks.push_back(*disk);
  }
  return disks;
}

// Members of a RAID Q4 go worst disk first.
Owned<OLIBCSzList> MembersInOrder(const RAIDInfo& first, const OLIBCSzList& partitions) {
  if (first.level != RAID_LEVEL_RAIDQ4) return ListOf(ItemsOf(&partitions));
  Owned<OLIBCSzList> sorted = ListOf({});
  OLIBCSzList* raw = sorted.release();
  const int reordered = ReorderDevListByLife(&partitions, &raw);
  sorted.reset(raw);
  if (reordered < 0) {
    LOG(LOG_ERR, "Failed to sort worst device");
    return nullptr;
  }
  return sorted;
}

// Stops an array that did not come up running.
void RemoveBrokenArray(const char* mdPath) {
  Owned<RAIDInfo> info;
  const int read = ReadArray(mdPath, info);
  if (read != 1 || !info) {
    LOG(LOG_ERR, "Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", mdPath, read, OLIBCErrGet());
    return;
  }
  if (RAIDRemove(info.get()) < 0) LOG(LOG_ERR, "Fail to remove RAID [%s]. (0x%X)", mdPath, OLIBCErrGet());
}

int MakeArray(const char* mdPath, const RAIDInfo& first, RAIDLevelMask level, const OLIBCSzList& members) {
  const RAIDMetaVersion version{first.sbMajor, first.sbMinor};
  const RAIDCreateArgs args{mdPath, &version, level, kNoSpares, members.count, kWholeMembers, &members, kResync};
  if (RAIDCreate(&args) < 0) return FAIL("Failed to create RAID on '%s'. Device count=%d", mdPath, members.count);
  const int active = OLIBRaidCheckActive(mdPath);
  if (active == 1) return 0;
  LOG(LOG_ERR, "Check RAID state failed [%d], stop it. " ERRSLOT_FMT, active, ERRSLOT);
  RemoveBrokenArray(mdPath);
  return -1;
}

// The members learn of the new array, and the new disks get the block that makes them members.
int RecordArray(const SpaceInfo& space, const char* mdPath, const OLIBCSzList& partitions) {
  const Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return FAIL("Failed to alloc space block");
  SpaceBlockInitInput init{};
  init.kind = SPACE_BLOCK_INIT_SPACE;
  init.pSpace = &space;
  init.szRAIDPath = mdPath;
  if (ORVASpaceBlockInit(&init, block.get()) < 0) return FAIL("Failed to init orva block of [%s]", space.szPath);
  if (ORVASpaceBlockSet(&space, block.get()) < 0) return FAIL("Failed to set orva block");
  const Owned<OLIBCSzList> disks = ListOf(DisksOf(partitions));
  if (ORVASpaceDiskBlockSet(disks.get(), block.get()) < 0) return FAIL("Failed to set orva block");
  return 0;
}

}  // namespace

std::string SpaceLvPath(const SpaceInfo& space) {
  return Format("%s/%s", space.pVgInfo ? space.pVgInfo->szPath : space.szPath, kSpaceLv);
}

std::optional<uint64_t> GroupFreeNow(const char* vgPath) {
  Owned<LVMVgSB> group;
  const int read = LVMVgSBGet(vgPath, Out(group));
  if (read != 1 || !group) {
    LOG(LOG_ERR, "Failed to get VG superblock: [%s]", vgPath);
    return std::nullopt;
  }
  const uint64_t extent = group->ullExtentSize ? group->ullExtentSize : 1;
  return group->ullFree / extent * extent;
}

LvGrowth GrowSpaceLv(const SpaceInfo& space) {
  const char* vgPath = space.pVgInfo->szPath;
  uint64_t capBytes = 0;
  if (GetLvExpandedSize(vgPath, space::DeviceOf(space), &capBytes) < 0) {
    LOG(LOG_ERR, "Failed to get lv expanded size: [%s]", space.szPath);
    return LvGrowth::kNoCap;
  }
  // lvextend takes whole MiB and 0 means no cap: the largest size is rounded down, and one under 1 MiB leaves
  // nothing to add.
  if (capBytes != 0 && capBytes < kMiB) {
    LOG(LOG_WARNING, "[Info] %s may not grow past %llu bytes, it keeps its size", SpaceLvPath(space).c_str(),
        static_cast<unsigned long long>(capBytes));
    return LvGrowth::kDone;
  }
  // A group that cannot be read is left to lvextend to judge.
  const auto freeBytes = GroupFreeNow(vgPath);
  if (freeBytes && *freeBytes == 0) {
    LOG(LOG_WARNING, "[Info] No free extent left in %s, %s keeps its size", vgPath, SpaceLvPath(space).c_str());
    return LvGrowth::kDone;
  }
  const uint64_t capMiB = capBytes ? capBytes / kMiB : kWholeGroup;
  return LVMLvExpand(vgPath, kSpaceLv, capMiB) < 0 ? LvGrowth::kExtendFailed : LvGrowth::kDone;
}

}  // namespace orva::space::expansion

namespace expansion = orva::space::expansion;

int ORVASpaceExpandByCreateRAID(const SpaceInfo* pSpace, RAIDLevelMask level, const OLIBCSzList* pslParts) try {
  if (!pSpace || !pSpace->pVgInfo || !pSpace->pRaidList || !pSpace->pRaidList->pInfo || !pslParts ||
      pslParts->count < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters type");
  }
  const SpaceInfo& space = *pSpace;
  const RAIDInfo& first = *space.pRaidList->pInfo;
  const orva::Owned<OLIBCSzList> members = expansion::MembersInOrder(first, *pslParts);
  if (!members) return -1;

  char mdPath[expansion::kMdPathSize] = {};
  if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_MD, expansion::kRecordAcquired, nullptr, mdPath, sizeof mdPath) < 0) {
    return FAIL("failed to acquire RAID path");
  }
  // Until the array stands, the id is held as "acquired" by no owner; creation records it for the array's UUID.
  orva::Guard releaseId([&] {
    if (ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, mdPath, nullptr) < 0) {
      LOG(LOG_ERR, "Failed to release raid path %s", mdPath);
    }
  });
  if (expansion::MakeArray(mdPath, first, level, *members) < 0) return -1;
  releaseId.Dismiss();

  if (LVMPvCreate(mdPath) < 0) return FAIL("Failed to create pv on %s ", mdPath);
  if (LVMVgExpand(space.pVgInfo->szPath, mdPath) < 0) {
    return FAIL("Failed to add %s into %s ", mdPath, space.pVgInfo->szPath);
  }
  if (expansion::RecordArray(space, mdPath, *pslParts) < 0) return -1;

  if (space.type == SPACE_TYPE_POOL) return 0;
  switch (expansion::GrowSpaceLv(space)) {
    case expansion::LvGrowth::kDone:
      return 0;
    case expansion::LvGrowth::kNoCap:
      return -1;
    case expansion::LvGrowth::kExtendFailed:
      return FAIL("Failed to expand %s", expansion::SpaceLvPath(space).c_str());
  }
  return -1;
}
CATCH_NO_MEMORY(-1)
