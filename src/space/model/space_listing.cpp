// The listing of spaces: the map's records with their arrays read live, pools opened into their volumes, and the
// operations that build files announce.
#include "space/model/space_listing.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_filter.h"

namespace orva::space {

namespace {

// What the layer framework writes a space path into.
constexpr int kLayerSpacePathSize = 128;
// The step at which a deletion has nothing left to show.
constexpr uint32_t kDeletionDoneStep = 9;

// Takes over a status block; a health that names no trouble leaves the listed one.
void TakeStatus(SpaceInfo& into, const SpaceStatus& from) {
  const int32_t health = into.status.health;
  into.status = from;
  if (from.health < 1) into.status.health = health;
}

// Reads an array, once more when md was interrupted.
int ReadArray(const ListingSources& sources, const char* mdPath, Owned<RAIDInfo>& array) {
  int read = sources.readArray(mdPath, Out(array));
  if (read < 0 && OLIBCErrGet() == OLIBC_ERR_INTERRUPTED) {
    LOG(LOG_WARNING, "raid info get failed because of interrupt");
    read = sources.readArray(mdPath, Out(array));
  }
  return read;
}

// The running ones of the map's arrays, in the order RAIDListPush gives, and how many of them no longer run.
struct LiveArrays {
  Owned<RAIDList> list;
  int missing = 0;
};

LiveArrays ReadArrays(const RAIDList* mapped, const ListingSources& sources) {
  LiveArrays live;
  for (const auto& node : Each(mapped)) {
    if (!node.pInfo) continue;
    Owned<RAIDInfo> array;
    if (ReadArray(sources, node.pInfo->szPath, array) != 1 || !array) {
      ++live.missing;
      continue;
    }
    CopyText(array->szUUID, node.pInfo->szUUID);
    PushArray(live.list, std::move(array));
  }
  return live;
}

// A copy of the map's volume group whose logical volumes have their sizes read again from their devices.
Owned<LVMVgInfo> CopyGroup(const LVMVgInfo& mapped, const ListingSources& sources) {
  Owned<LVMVgInfo> group(LVMVgInfoAlloc());
  if (!group) return group;
  OLIBCSzList* pvs = group->pPvList;
  *group = mapped;
  group->refCount = 1;
  group->pPvList = pvs;
  group->pLvList = nullptr;
  if (mapped.pPvList) {
    for (int i = 0; i < mapped.pPvList->count; ++i) {
      if (OLIBCSzListPush(&group->pPvList, OLIBCSzListGet(mapped.pPvList, i)) < 0) return nullptr;
    }
  }
  if (mapped.pLvList) {
    group->pLvList = LVMLvDup(mapped.pLvList);
    if (!group->pLvList) return nullptr;
  }
  for (auto& lv : Each(group->pLvList)) sources.deviceSize(lv.szPath, &lv.ullSize);
  return group;
}

void SetMinimumRedundancy(SpaceInfo& space) {
  std::optional<int> fewest;
  for (const auto& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    const int parity = RAIDParityDiskCount(node.pInfo->level, node.pInfo->raidDisks);
    if (parity < 0) {
      LOG(LOG_ERR, "Failed to get parity disk count of level[%d] and disk count[%d]", node.pInfo->level,
          node.pInfo->raidDisks);
      continue;
    }
    fewest = std::min(parity, fewest.value_or(parity));
  }
  if (!fewest) {
    LOG(LOG_ERR, "Failed to get minimum redundant count");
    return;
  }
  space.minRedundancy = *fewest;
}

void SetSize(SpaceInfo& space, const ListingSources& sources) {
  if (space.pVgInfo) {
    space.ullSize = space.pVgInfo->ullTotal;
    return;
  }
  if (!IsSpaceType(space.type)) {
    LOG(LOG_ERR, "bad space type: %d", space.type);
    return;
  }
  if (space.type != SPACE_TYPE_POOL) sources.deviceSize(space.szPath, &space.ullSize);
}

// A copy of a map record that holds none of the map's lists.
Owned<SpaceInfo> Bare(const SpaceInfo& mapped) {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  if (!space) return space;
  *space = mapped;
  space->pNext = nullptr;
  space->pVgInfo = nullptr;
  space->pRaidList = nullptr;
  if (std::string_view(space->szReference) == SPACE_MAP_REFERENCE_POOL) CopyText(space->szReference, space->szParent);
  space->szSnapOriginDev[0] = '\0';
  return space;
}

// A map record with its arrays as they run now, its volume group and its status block.
Owned<SpaceInfo> Refreshed(const SpaceInfo& mapped, const ListingSources& sources) {
  Owned<SpaceInfo> space = Bare(mapped);
  if (!space) return space;
  LiveArrays arrays = ReadArrays(mapped.pRaidList, sources);
  space->pRaidList = arrays.list.release();
  if (mapped.pVgInfo) {
    space->pVgInfo = CopyGroup(*mapped.pVgInfo, sources).release();
    if (!space->pVgInfo) return nullptr;
  }
  SetSize(*space, sources);
  SetMinimumRedundancy(*space);
  if (ORVASpaceInfoRawStatusGet(space.get(), &space->status) < 0) return nullptr;
  // An array of the map that no longer runs is a member lost to the group, or the space itself.
  if (arrays.missing > 0) {
    space->status.health |= space->pVgInfo ? SPACE_HEALTH_VG_MISSING_ARRAY : SPACE_HEALTH_CRASHED;
  }
  return space;
}

// What the children of one pool hold together: one copy of its volume group and one reading of its arrays.
struct PoolShares {
  Owned<LVMVgInfo> group;
  Owned<RAIDList> arrays;
  bool made = false;

  void Make(const SpaceInfo& mapped, const ListingSources& sources) {
    made = true;
    if (mapped.pVgInfo) group = CopyGroup(*mapped.pVgInfo, sources);
    if (!group) LOG(LOG_ERR, "failed to get LVMInfo");
    arrays = std::move(ReadArrays(mapped.pRaidList, sources).list);
    if (!arrays) LOG(LOG_ERR, "failed to get RAIDInfo");
  }

  void Lend(SpaceInfo& child) {
    if (group) {
      ++group->refCount;
      child.pVgInfo = group.get();
    }
    if (arrays) {
      ++arrays->refCount;
      child.pRaidList = arrays.get();
    }
  }
};

// The record of one logical volume of a pool.
Owned<SpaceInfo> Child(const SpaceInfo& mapped, const SpaceInfo& pool, const LVMLv& lv) {
  Owned<SpaceInfo> child = Bare(mapped);
  if (!child) return child;
  child->type = static_cast<uint32_t>(lv.type) & SPACE_TYPES_VOLUME_LUN;
  child->ullSize = lv.ullSize;
  if (!CopyText(child->szReference, lv.szReference) || !CopyText(child->szPath, lv.szPath) ||
      !CopyText(child->szUUID, lv.szUUID)) {
    LOG(LOG_ERR, "logical volume too long to list: %s", lv.szPath);
    return nullptr;
  }
  CopyText(child->szParent, pool.szPath);
  return child;
}

void TakePoolState(SpaceInfo& child, const SpaceInfo& pool) {
  child.deviceType = pool.deviceType;
  child.minRedundancy = pool.minRedundancy;
  child.status = pool.status;
  child.containerType = pool.containerType;
}

// A pool's volumes and LUNs that the filter keeps, then the pool itself when it keeps it.
void AddPool(const SpaceInfo& mapped, const SpaceFilter& filter, const ListingSources& sources, Records& listed) {
  Owned<SpaceInfo> pool = Refreshed(mapped, sources);
  if (!pool || !pool->pVgInfo || !pool->pRaidList) return;
  PoolShares shares;
  for (const auto& lv : Each(pool->pVgInfo->pLvList)) {
    Owned<SpaceInfo> child = Child(mapped, *pool, lv);
    if (!child) continue;
    if (!shares.made) shares.Make(mapped, sources);
    shares.Lend(*child);
    if (ORVASpaceFilterMatch(&filter, child.get()) != 1) continue;
    TakePoolState(*child, *pool);
    listed.push_back(std::move(child));
  }
  if (ORVASpaceFilterMatch(&filter, pool.get()) == 1) listed.push_back(std::move(pool));
}

// The records of the map that the filter keeps, in file order.
std::optional<Records> MappedSpaces(const SpaceFilter& filter, const ListingSources& sources) {
  Owned<SpaceInfo> raw;
  if (ORVASpaceMapFileParse(SPACE_MAP_FILE, Out(raw)) < 0) {
    LOG(LOG_ERR, "failed to parse spaces of %s", SPACE_MAP_FILE);
    LOG(LOG_ERR, "Failed to enum spaces from mapping file");
    return std::nullopt;
  }
  Records listed;
  for (const auto& mapped : Each(raw.get())) {
    if (!IsSpaceType(mapped.type)) {
      LOG(LOG_ERR, "bad space type: %s(%d) ", mapped.szPath, mapped.type);
      continue;
    }
    if (mapped.type == SPACE_TYPE_POOL) {
      AddPool(mapped, filter, sources, listed);
      continue;
    }
    Owned<SpaceInfo> space = Refreshed(mapped, sources);
    if (space && ORVASpaceFilterMatch(&filter, space.get()) == 1) listed.push_back(std::move(space));
  }
  return listed;
}

std::optional<Records> SpacesUnderConstruction(const ProgressSources& sources) {
  Owned<SpaceBuildFileObj> builds;
  if (ORVASpaceBuildFileGet(Out(builds)) < 0) {
    LOG(LOG_ERR, "failed to parse building space file");
    LOG(LOG_ERR, "Failed to enum spaces from building file");
    return std::nullopt;
  }
  Records building;
  for (const auto& build : Each(builds.get())) {
    if (Owned<SpaceInfo> space = UnderConstruction(build, sources)) building.push_back(std::move(space));
  }
  return building;
}

SpaceInfo* NamedBy(Records& listed, const SpaceInfo& building) {
  const bool byReference = building.type == SPACE_TYPE_VOLUME || building.type == SPACE_TYPE_LUN;
  const bool byPath =
      building.type == SPACE_TYPE_POOL || building.type == SPACE_TYPE_SSD_CACHE || building.type == SPACE_TYPE_UNUSED;
  for (auto& space : listed) {
    if (byReference && std::string_view(space->szReference) == building.szReference) return space.get();
    if (byPath && std::string_view(space->szPath) == building.szPath) return space.get();
  }
  return nullptr;
}

void CheckLayers(SpaceInfo& space) {
  if (ORVAVSpaceInfoCheck(&space) < 0) LOG(LOG_ERR, "failed to check virtual space. " ERRSLOT_FMT, ERRSLOT);
}

}  // namespace

void MergeUnderConstruction(Records& listed, Records building) {
  for (auto& space : building) {
    if (ORVASpaceIsDeleting(space.get()) == 1 && space->status.step == kDeletionDoneStep) continue;
    if (SpaceInfo* named = NamedBy(listed, *space)) {
      TakeStatus(*named, space->status);
      continue;
    }
    if (ORVASpaceIsTransientState(space.get()) == 1) listed.push_back(std::move(space));
  }
}

void PassDeletionToCaches(Records& listed) {
  for (const auto& space : listed) {
    if (!(space->type & SPACE_TYPES_VOLUME_LUN) || ORVASpaceIsDeleting(space.get()) != 1) continue;
    const auto cache = std::find_if(listed.begin(), listed.end(), [&](const Owned<SpaceInfo>& other) {
      return (other->type & SPACE_TYPE_SSD_CACHE) && std::string_view(other->szReference) == space->szUUID;
    });
    if (cache != listed.end()) TakeStatus(**cache, space->status);
  }
}

SpaceInfo* Link(Records records) {
  SpaceInfo* head = nullptr;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    SpaceInfo* space = it->release();
    space->pNext = head;
    head = space;
  }
  return head;
}

int ListSpaces(const SpaceFilter* filter, SpaceInfo** list, const ListingSources& sources) {
  if (!list || *list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (Exists(SPACE_NO_VOLUME_MARKER)) return 0;

  // The activity is known only once the build files are read, so the first pass keeps every activity.
  SpaceFilter wanted = filter ? *filter : SpaceFilter{};
  char layerSpace[kLayerSpacePathSize] = "";
  if (wanted.szPath && sources.layerSpacePath(wanted.szPath, layerSpace, sizeof layerSpace) == 0) {
    wanted.szPath = layerSpace;
  }
  SpaceFilter anyActivity = wanted;
  anyActivity.pActivity = nullptr;

  std::optional<Records> listed = MappedSpaces(anyActivity, sources);
  if (!listed) return -1;
  std::optional<Records> building = SpacesUnderConstruction(sources.progress);
  if (!building) return -1;
  MergeUnderConstruction(*listed, std::move(*building));
  PassDeletionToCaches(*listed);
  std::erase_if(*listed,
                [&](const Owned<SpaceInfo>& space) { return ORVASpaceFilterMatch(&wanted, space.get()) != 1; });

  for (auto& space : *listed) CheckLayers(*space);
  const int count = static_cast<int>(listed->size());
  *list = Link(std::move(*listed));
  return count;
}

}  // namespace orva::space
