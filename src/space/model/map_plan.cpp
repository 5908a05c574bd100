/*
 * Turns arrays, space blocks and volume groups into map records and registry entries, all
 * collected in one GatheredSpaces. An array with a block goes through AddArray, which joins it to
 * the record of its volume group or makes a new one; an old expansion unit's array first gets its
 * block from MakeEunitBlock. An array without usable data goes through TakeOverArray, which moves
 * or extends what the previous map held. Records are built completely before they are appended, so
 * a refused array leaves no half-made record behind. ListArraysAsPvs comes last, when no record
 * will gain another array.
 */
#include "space/model/map_plan.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include <orva/storage/pool_volume.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/text.h"
#include "space/model/map_format.h"
#include "space/model/space_filter.h"

namespace orva::space {

namespace {

constexpr const char* kEunitVolumeFormat = "/volume%d";
constexpr const char* kEunitLooseVolumeFormat = "/volumeX%d";
constexpr int kEunitVolumeBase = 100;

template <class T>
Owned<T> Checked(T* allocated) {
  if (!allocated) throw std::bad_alloc();
  return Owned<T>(allocated);
}

// Keeps count in step with the chain: new and moved records are all appended through here, while
// an array that joins an existing record does not raise it.
void Append(GatheredSpaces& gathered, Owned<SpaceInfo> space) {
  gathered.spaces.Append(std::move(space));
  ++gathered.count;
}

// The path comes from the caller because the texts are the block's but the entry is found by the
// path of its space.
Owned<SpaceMeta> MetaOf(std::string_view path, const SpaceBlock& block) {
  auto meta = Checked(ORVASpaceMetaAlloc());
  CopyText(meta->szPath, path);
  CopyText(meta->szReuseId, block.szReuseSpaceId);
  CopyText(meta->szDesc, block.szDesc);
  CopyText(meta->szVolDesc, block.szVolDesc);
  return meta;
}

Owned<SpaceMeta> CopyOf(const SpaceMeta& entry) {
  auto meta = Checked(ORVASpaceMetaAlloc());
  *meta = entry;
  // The assignment also copies the link to the next entry. Without this cut the copy would pull
  // the rest of the previous registry into the new chain.
  meta->pNext = nullptr;
  return meta;
}

// The spaces whose texts the registry keeps: all but SSD caches.
bool HasRegistryEntry(uint32_t type) {
  return type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_LUN || type == SPACE_TYPE_POOL || type == SPACE_TYPE_UNUSED;
}

// The result points into the record's own list, so the record must stay alive while it is used.
const RAIDInfo* ArrayOf(const SpaceInfo& space, std::string_view mdPath) {
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (node.pInfo && mdPath == node.pInfo->szPath) return node.pInfo;
  }
  return nullptr;
}

bool AnyHolds(const SpaceInfo* spaces, std::string_view mdPath) {
  return std::ranges::any_of(Each(spaces), [&](const SpaceInfo& space) { return HoldsArray(space.pRaidList, mdPath); });
}

// Adds a copy of an array to a record unless the record holds one of that path.
void JoinRecord(SpaceInfo& space, const RAIDInfo& array) {
  // Keeps an array from being listed twice in one record.
  if (HoldsArray(space.pRaidList, array.szPath)) return;
  // A duplicate is pushed because the original stays with the list it came from.
  if (!PushArray(space.pRaidList, Checked(RAIDInfoDup(&array)))) {
    LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", array.szPath);
  }
}

Owned<LVMVgInfo> NewGroup(const std::string& groupPath, SpaceBlock& block, const LVMVgSB* group,
                          const PlanSources& sources) {
  auto info = Checked(LVMVgInfoAlloc());
  CopyText(info->szPath, groupPath);
  // sizeof("/dev") counts the terminator and is 5, the length of "/dev/", so "/dev/vg1" gives
  // "vg1". The minimum keeps substr from throwing on a shorter path.
  CopyText(info->szName, std::string_view(groupPath).substr(std::min(groupPath.size(), sizeof("/dev"))));
  CopyText(info->szUUID, block.szVGUUID);
  info->designedPvCount = static_cast<int32_t>(block.designedPVCount);
  // When LVM does not report the group, the record still gets its path, name, UUID and designed
  // count from the block; sizes, volumes and the normal flag are not set.
  if (!group) return info;
  info->ullTotal = group->ullSize;
  info->ullFree = group->ullFree;
  info->ullExtentSize = group->ullExtentSize;
  info->blNormal = 1;
  // Duplicated because the loop below writes into each volume, and LVM's list is shared by all
  // arrays of the run.
  if (group->pLvList) info->pLvList = Checked(LVMLvDup(group->pLvList)).release();
  for (LVMLv& lv : Each(info->pLvList)) {
    // A volume whose name cannot be read stays in the list with the type it had.
    if (const auto kind = sources.lvKind(block, *info, lv)) lv.type = *kind;
  }
  return info;
}

// The registry entries of a new record: a pool's volumes from its metadata, then the space's own from its block.
void AddMetas(GatheredSpaces& gathered, const SpaceInfo& space, const SpaceBlock& block, const PlanSources& sources) {
  // Needs the record's type and path, so it runs after both are set. The volumes' entries come
  // before the pool's own, the same order that TakeOverArray keeps.
  if (space.type == SPACE_TYPE_POOL) {
    for (const auto& [key, value] : sources.poolMeta(space.szPath)) {
      // The metadata can hold other keys too; just those with the volume prefix become entries,
      // with the key appended to the pool's path.
      if (!StartsWith(key, POOL_LV_VOLUME_PREFIX)) continue;
      auto meta = Checked(ORVASpaceMetaAlloc());
      CopyText(meta->szPath, PathIn(space.szPath, key));
      CopyText(meta->szVolDesc, value);
      gathered.metas.Append(std::move(meta));
    }
  }
  if (HasRegistryEntry(space.type)) gathered.metas.Append(MetaOf(space.szPath, block));
}

bool AddRecord(GatheredSpaces& gathered, const RAIDInfo& array, SpaceBlock& block, const LVMVgSB* group,
               const PlanSources& sources) {
  auto space = Checked(ORVASpaceInfoAlloc());
  space->type = block.spaceType;
  // The map writes the words of pools, unused spaces and SSD caches itself; an SSD cache keeps the served UUID.
  const std::string_view reference = block.szReference;
  CopyText(space->szReference, block.spaceType == SPACE_TYPE_SSD_CACHE ? SsdCacheServed(reference) : reference);
  // Failing here is harmless to the result, since nothing has been added to the gathered chains
  // yet; the same goes for the return on missing paths below.
  if (!PushArray(space->pRaidList, Checked(RAIDInfoDup(&array)))) {
    LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", array.szPath);
    return false;
  }

  // Without LVM the space lies directly on the array, so the array is both its path and its
  // parent.
  if (!block.blHasLVM) {
    CopyText(space->szPath, array.szPath);
    CopyText(space->szParent, array.szPath);
  } else {
    const std::string groupPath = DevPath(block.szVGName);
    const auto paths = GroupPathsOf(block.spaceType, groupPath);
    if (!paths) return false;
    // The record holds a plain pointer, so ownership passes to it here.
    space->pVgInfo = NewGroup(groupPath, block, group, sources).release();
    CopyText(space->szPath, paths->path);
    CopyText(space->szParent, paths->parent);
  }
  space->raidGroupLimit = RaidGroupLimitOf(block.szRaidGroupLimit);
  // Comes after the last step that can refuse the array, so that no registry entry is left without
  // its record.
  AddMetas(gathered, *space, block, sources);
  Append(gathered, std::move(space));
  return true;
}

}  // namespace

// The device serves as both path and parent, and the record gets neither arrays nor a group, so
// the later steps on groups pass it by.
void AddDeviceVolume(GatheredSpaces& gathered, std::string_view reference, std::string_view device,
                     const SpaceBlock& block) {
  auto space = Checked(ORVASpaceInfoAlloc());
  space->type = SPACE_TYPE_VOLUME;
  CopyText(space->szReference, reference);
  CopyText(space->szPath, device);
  CopyText(space->szParent, device);
  Append(gathered, std::move(space));
  gathered.metas.Append(MetaOf(device, block));
}

bool MakeEunitBlock(const RAIDInfo& array, int number, const LVMVgSBList* groups, SpaceBlock& block) {
  block.spaceType = SPACE_TYPE_VOLUME;
  // The array's UUID must be filled in before the call; AddRunningArray does so.
  if (OLIBCSzListPush(&block.pslRAIDUUIDs, array.szUUID) < 0) throw std::bad_alloc();
  LVMVgSB* found = nullptr;
  const LVMVgSBFilter byPv{nullptr, array.szPath};
  const int searched = LVMVgSBListSearch(groups, &byPv, &found);
  // Three outcomes: negative is a failed search and refuses the array, zero means that no group
  // lists it, and otherwise found is the group.
  if (searched < 0) {
    LOG(LOG_ERR, "Failed to search LVM sb of '%s'", array.szPath);
    return false;
  }
  if (searched == 0) {
    // Array number 102 gives "/volumeX2".
    CopyText(block.szReference, Format(kEunitLooseVolumeFormat, number - kEunitVolumeBase));
    return true;
  }
  const auto volume = VgNumberOf(found->szPath);
  if (!volume) {
    LOG(LOG_ERR, "bad vg path: '%s'", found->szPath);
    return false;
  }
  block.blHasLVM = 1;
  CopyText(block.szVGName, found->szPath);
  CopyText(block.szVGUUID, found->szUUID);
  // With no stored block to tell the designed count, the number of physical volumes that LVM lists
  // now stands in for it, 0 when there is no list.
  block.designedPVCount = found->pPvList ? static_cast<uint32_t>(found->pPvList->count) : 0;
  // Numbered after the group, not the array: "/dev/vg3" gives "/volume3".
  CopyText(block.szReference, Format(kEunitVolumeFormat, *volume));
  return true;
}

// For a group on two arrays, the first array makes the record and the second finds it by the
// group's UUID and joins it, so one space gets one record. Blocks without LVM always make their
// own.
bool AddArray(GatheredSpaces& gathered, const RAIDInfo& array, SpaceBlock& block, const LVMVgSBList* groups,
              const PlanSources& sources) {
  const LVMVgSB* group = nullptr;
  if (block.blHasLVM) {
    for (SpaceInfo& space : Each(gathered.spaces.Head())) {
      if (space.pVgInfo && std::string_view(space.pVgInfo->szUUID) == block.szVGUUID) {
        JoinRecord(space, array);
        return true;
      }
    }
    LVMVgSB* found = nullptr;
    const LVMVgSBFilter byUuid{block.szVGUUID, nullptr};
    // Not finding the group is no failure: group stays null and the record is made from the block
    // alone.
    if (LVMVgSBListSearch(groups, &byUuid, &found) == 1) group = found;
  }
  return AddRecord(gathered, array, block, group, sources);
}

// Pools are searched to the end before the volumes, so a pool wins when both hold the array. The
// result still belongs to its listing.
SpaceInfo* PreviousRecordOf(std::string_view mdPath, SpaceInfo* pools, SpaceInfo* volumes) {
  for (SpaceInfo& space : Each(pools)) {
    if (HoldsArray(space.pRaidList, mdPath)) return &space;
  }
  for (SpaceInfo& space : Each(volumes)) {
    if (IsTopLevel(space) && HoldsArray(space.pRaidList, mdPath)) return &space;
  }
  return nullptr;
}

TakeOver TakeOverArray(GatheredSpaces& gathered, std::string_view mdPath, PreviousMap& previous) {
  // Covers a record moved over earlier with all its arrays: if it held md2 and md3 and came over
  // for md2, md3 is found here and nothing is left to do.
  if (AnyHolds(gathered.spaces.Head(), mdPath)) return TakeOver::kJoined;
  // The raw records serve only to prove absence. If the file could not be read, or one of them
  // holds the array, the answer is kUnknown and the run ends.
  if (!previous.listed) {
    // Without a listing the map file alone tells whether the array had a space.
    return previous.mapRead && !AnyHolds(previous.mapped.get(), mdPath) ? TakeOver::kLeftOut : TakeOver::kUnknown;
  }
  SpaceInfo* found = PreviousRecordOf(mdPath, previous.pools.get(), previous.volumes.get());
  if (!found) return TakeOver::kLeftOut;
  for (SpaceInfo& space : Each(gathered.spaces.Head())) {
    // A record of the same path already made from a running array is extended rather than doubled.
    if (std::string_view(space.szPath) != found->szPath) continue;
    // ArrayOf cannot come back null here, because PreviousRecordOf chose this record for holding
    // the array.
    JoinRecord(space, *ArrayOf(*found, mdPath));
    return TakeOver::kJoined;
  }

  // Compared by address to learn which listing the record is in, since splitting needs the head of
  // that very list.
  const bool pool =
      std::ranges::any_of(Each(previous.pools.get()), [&](const SpaceInfo& space) { return &space == found; });
  Owned<SpaceInfo>& listing = pool ? previous.pools : previous.volumes;
  // The record may be the first of its list, so splitting can change the head. The listing lets go
  // of it before and takes back what remains after.
  SpaceInfo* head = listing.release();
  Owned<SpaceInfo> space(ORVASpaceSplitFromList(&head, found));
  listing.reset(head);
  if (!space) return TakeOver::kLeftOut;
  // A view into the record's own buffer. It stays valid through the registry loops below, and the
  // record is handed on only after its last use.
  const std::string_view path = space->szPath;
  if (space->type == SPACE_TYPE_POOL) {
    const std::string volumes = PathIn(path, POOL_LV_VOLUME_PREFIX);
    // Goes through the whole registry because a pool can have many volumes, whereas the search for
    // the space's own entry stops at the first match.
    for (const SpaceMeta& meta : Each(previous.registry.get())) {
      if (StartsWith(meta.szPath, volumes)) gathered.metas.Append(CopyOf(meta));
    }
  }
  for (const SpaceMeta& meta : Each(previous.registry.get())) {
    if (path == meta.szPath) {
      gathered.metas.Append(CopyOf(meta));
      break;
    }
  }
  Append(gathered, std::move(space));
  return TakeOver::kTaken;
}

void ListArraysAsPvs(GatheredSpaces& gathered) {
  for (SpaceInfo& space : Each(gathered.spaces.Head())) {
    // Records without a volume group have no list of physical volumes to complete.
    if (space.pVgInfo) AddArrayPvs(*space.pVgInfo, space.pRaidList);
  }
}

}  // namespace orva::space
