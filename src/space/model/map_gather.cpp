#include "space/model/map_gather.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/resource.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/text.h"
#include "space/model/map_classify.h"
#include "util/hash_pairs.h"

namespace orva::space {

namespace {

constexpr const char* kRootArray = "/dev/md0";
constexpr const char* kSwapArray = "/dev/md1";
constexpr std::size_t kUuidRoom = 64;
constexpr std::size_t kDeviceRoom = 64;
constexpr std::size_t kPathRoom = 128;
// The virtual-machine edition boots from its first disk; the others each carry one volume on partition 1.
constexpr std::string_view kVmSystemDisk = "/dev/sda";
constexpr const char* kVmVolumePartition = "%s1";
constexpr const char* kEunitVolumeFormat = "/volume%d";
constexpr const char* kEunitLooseVolumeFormat = "/volumeX%d";
constexpr int kEunitVolumeBase = 100;
constexpr int kHashRoom = 512;
constexpr int kRecordVolumeId = 1;

template <class T>
Owned<T> Checked(T* allocated) {
  if (!allocated) throw std::bad_alloc();
  return Owned<T>(allocated);
}

Owned<SpaceInfo> NewRecord(uint32_t type, std::string_view reference, std::string_view path) {
  auto space = Checked(ORVASpaceInfoAlloc());
  space->type = type;
  CopyText(space->szReference, reference);
  CopyText(space->szPath, path);
  CopyText(space->szParent, path);
  return space;
}

Owned<SpaceMeta> MetaOf(std::string_view path, const SpaceBlock& block) {
  auto meta = Checked(ORVASpaceMetaAlloc());
  CopyText(meta->szPath, path);
  CopyText(meta->szReuseId, block.szReuseSpaceId);
  CopyText(meta->szDesc, block.szDesc);
  CopyText(meta->szVolDesc, block.szVolDesc);
  return meta;
}

// The disk of a member partition, as a /dev path; nothing when the partition number cannot be removed.
std::optional<std::string> DiskOf(const char* member) {
  char disk[kDeviceRoom];
  if (DiskPartitionNumRemove(member, disk, sizeof(disk)) < 0) return std::nullopt;
  return DevPath(disk);
}

// The spaces whose texts the registry keeps: all but SSD caches.
bool HasRegistryEntry(uint32_t type) {
  return type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_LUN || type == SPACE_TYPE_POOL || type == SPACE_TYPE_UNUSED;
}

template <class Visit>
void EachMember(const SpaceInfo& space, Visit visit) {
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    for (const RAIDDisk& disk : Each(node.pInfo->pDisks)) visit(disk.szPath);
  }
}

class Gathering {
 public:
  explicit Gathering(GatheredSpaces& out) : out_(out) {}

  bool Run() {
    if (!StartOfModel()) return false;
    if (LVMVgSBEnum(Out(groups_)) < 0) {
      LOG(LOG_ERR, "Failed to enum LVM VG list");
      return false;
    }
    if (RAIDInfoEnum(Out(arrays_)) < 0) {
      LOG(LOG_ERR, "Failed to enum RAID list");
      return false;
    }
    for (RAIDList& node : Each(arrays_.get())) {
      if (!node.pInfo) continue;
      const std::string_view path = node.pInfo->szPath;
      if (path == kRootArray || path == kSwapArray) continue;
      if (!AddArray(*node.pInfo)) TakeOver(node.pInfo->szPath);
    }
    for (SpaceInfo& space : Each(out_.spaces.Head())) {
      if (space.pVgInfo) AddArrayPvs(*space.pVgInfo, space.pRaidList);
    }
    Classify();
    return true;
  }

 private:
  // The records that come before those of the arrays, on models that keep spaces elsewhere.
  bool StartOfModel() {
    if (OLIBCSupportRAID()) return true;
    if (OLIBCIsVKOV()) return StartOfVmEdition();
    return StartOfSingleDevice();
  }

  bool StartOfVmEdition() {
    Owned<ORVADiskInfo> disks;
    if (DiskInfoEnum(ORVA_DISK_CONTAINER_INTERNAL, Out(disks)) < 0) {
      LOG(LOG_ERR, "Failed to enum disks");
      return false;
    }
    for (const ORVADiskInfo& disk : Each(disks.get())) {
      if (StartsWith(disk.path, kVmSystemDisk)) continue;
      const std::string partition = Format(kVmVolumePartition, disk.path);
      auto block = Checked(ORVASpaceBlockAlloc());
      if (ORVASpaceDiskBlockGet(partition.c_str(), block.get()) < 1) {
        LOG(LOG_ERR, "Failed to get orvablock of [%s] or the volume has been deleted", partition.c_str());
        continue;
      }
      Append(NewRecord(SPACE_TYPE_VOLUME, block->szReference, partition));
      out_.metas.Append(MetaOf(partition, *block));
    }
    return true;
  }

  bool StartOfSingleDevice() {
    char device[kDeviceRoom] = "";
    if (ORVADiskFirstDataDevicePathGet(device, sizeof(device)) < 0) {
      LOG(LOG_ERR, "unable to get data partition");
      return false;
    }
    if (!DiskIsExist(device) || ORVAFSTypeGetFromDisk(device) < 0) {
      LOG(LOG_DEBUG, "%s not exist or orva block not found", device);
      return true;
    }
    char volume[kPathRoom] = "";
    if (ORVAStgCoreResourceAcquireVolume(kRecordVolumeId, device, volume, sizeof(volume)) < 0) {
      LOG(LOG_ERR, "Failed to get vol path from %s", device);
      return false;
    }
    auto block = Checked(ORVASpaceBlockAlloc());
    if (ORVASpaceDiskBlockGet(device, block.get()) < 0) {
      LOG(LOG_ERR, "Failed to get orvablock of [%s]", device);
      return false;
    }
    Append(NewRecord(SPACE_TYPE_VOLUME, volume, device));
    out_.metas.Append(MetaOf(device, *block));
    return true;
  }

  // Adds an array to the record of its space, made when it is the space's first; false when the array must be taken
  // over from the previous map.
  bool AddArray(RAIDInfo& array) {
    char uuid[kUuidRoom] = "";
    if (!array.pDisks || RAIDUUIDGet(array.szPath, uuid, sizeof(uuid)) != 1) return false;
    CopyText(array.szUUID, uuid);
    const auto number = MdNumberOf(array.szPath);
    if (!number) {
      LOG(LOG_ERR, "Failed to get mdId: %s", array.szPath);
      return false;
    }

    auto block = Checked(ORVASpaceBlockAlloc());
    if (*number < kEunitMdNumberMin) {
      if (const int read = ORVASpaceRAIDBlockGet(&array, block.get()); read < 1) {
        LOG(LOG_ERR, "Failed to get ORVA-block of '%s', ret=%d", array.szPath, read);
        LOG(LOG_ERR, "Failed to get orva block: %s", array.szPath);
        return false;
      }
    } else if (!MakeEunitBlock(array, *number, *block)) {
      return false;
    }

    const LVMVgSB* group = nullptr;
    if (block->blHasLVM) {
      for (SpaceInfo& space : Each(out_.spaces.Head())) {
        if (space.pVgInfo && std::string_view(space.pVgInfo->szUUID) == block->szVGUUID)
          return JoinRecord(space, array);
      }
      LVMVgSB* found = nullptr;
      const LVMVgSBFilter byUuid{block->szVGUUID, nullptr};
      if (LVMVgSBListSearch(groups_.get(), &byUuid, &found) == 1) group = found;
    }
    return AddRecord(array, *block, group);
  }

  // The block an old expansion unit's array stands for: a volume, on the volume group that holds the array, if any.
  bool MakeEunitBlock(const RAIDInfo& array, int number, SpaceBlock& block) {
    block.spaceType = SPACE_TYPE_VOLUME;
    if (OLIBCSzListPush(&block.pslRAIDUUIDs, array.szUUID) < 0) throw std::bad_alloc();
    LVMVgSB* found = nullptr;
    const LVMVgSBFilter byPv{nullptr, array.szPath};
    const int searched = LVMVgSBListSearch(groups_.get(), &byPv, &found);
    if (searched < 0) {
      LOG(LOG_ERR, "Failed to search LVM sb of '%s'", array.szPath);
      return false;
    }
    if (searched == 0) {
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
    block.designedPVCount = found->pPvList ? static_cast<uint32_t>(found->pPvList->count) : 0;
    CopyText(block.szReference, Format(kEunitVolumeFormat, *volume));
    return true;
  }

  static bool JoinRecord(SpaceInfo& space, const RAIDInfo& array) {
    if (HoldsArray(space.pRaidList, array.szPath)) return true;
    if (!PushArray(space.pRaidList, Checked(RAIDInfoDup(&array)))) {
      LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", array.szPath);
    }
    return true;
  }

  bool AddRecord(const RAIDInfo& array, SpaceBlock& block, const LVMVgSB* group) {
    auto space = Checked(ORVASpaceInfoAlloc());
    space->type = block.spaceType;
    switch (block.spaceType) {
      case SPACE_TYPE_SSD_CACHE: {
        // The record keeps the served space's UUID, as a listing does; the map puts the prefix back.
        std::string_view served = block.szReference;
        if (StartsWith(served, SPACE_MAP_REFERENCE_SSD_CACHE)) {
          served.remove_prefix(std::min(served.size(), sizeof(SPACE_MAP_REFERENCE_SSD_CACHE)));
        }
        CopyText(space->szReference, served);
        break;
      }
      case SPACE_TYPE_UNUSED:
        CopyText(space->szReference, SPACE_MAP_REFERENCE_UNUSED);
        break;
      case SPACE_TYPE_POOL:
        CopyText(space->szReference, SPACE_MAP_REFERENCE_POOL);
        break;
      default:
        CopyText(space->szReference, block.szReference);
    }
    if (!PushArray(space->pRaidList, Checked(RAIDInfoDup(&array)))) {
      LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", array.szPath);
      return false;
    }

    if (!block.blHasLVM) {
      CopyText(space->szPath, array.szPath);
      CopyText(space->szParent, array.szPath);
    } else {
      const std::string groupPath = DevPath(block.szVGName);
      const auto paths = GroupPathsOf(block.spaceType, groupPath);
      if (!paths) return false;
      space->pVgInfo = NewGroup(groupPath, block, group).release();
      CopyText(space->szPath, paths->path);
      CopyText(space->szParent, paths->parent);
    }
    space->raidGroupLimit = RaidGroupLimitOf(block.szRaidGroupLimit);
    AddMetas(*space, block);
    Append(std::move(space));
    return true;
  }

  static Owned<LVMVgInfo> NewGroup(const std::string& groupPath, SpaceBlock& block, const LVMVgSB* group) {
    auto info = Checked(LVMVgInfoAlloc());
    CopyText(info->szPath, groupPath);
    CopyText(info->szName, std::string_view(groupPath).substr(std::min(groupPath.size(), sizeof("/dev"))));
    CopyText(info->szUUID, block.szVGUUID);
    info->designedPvCount = static_cast<int32_t>(block.designedPVCount);
    if (!group) return info;
    info->ullTotal = group->ullSize;
    info->ullFree = group->ullFree;
    info->ullExtentSize = group->ullExtentSize;
    info->blNormal = 1;
    if (group->pLvList) info->pLvList = Checked(LVMLvDup(group->pLvList)).release();
    for (LVMLv& lv : Each(info->pLvList)) {
      const SpacePoolLvParseInput input{&block, lv.szName, info->szPath};
      int kind = 0;
      if (ORVASpacePoolLvNameParse(&input, lv.szReference, sizeof(lv.szReference), &kind) == 0) lv.type = kind;
    }
    return info;
  }

  void AddMetas(const SpaceInfo& space, const SpaceBlock& block) {
    if (space.type == SPACE_TYPE_POOL) AddPoolVolumeMetas(space);
    if (HasRegistryEntry(space.type)) out_.metas.Append(MetaOf(space.szPath, block));
  }

  void AddPoolVolumeMetas(const SpaceInfo& space) {
    Owned<OLIBCSzHash> records(OLIBCSzHashAlloc(kHashRoom));
    if (!records) return (void)LOG(LOG_ERR, "failed to alloc hash");
    OLIBCSzHash* raw = records.release();
    const int enumerated = ORVASpacePoolMetaEnum(space.szPath, &raw);
    records.reset(raw);
    if (enumerated < 0) return (void)LOG(LOG_ERR, "failed to enum pool meta of '%s'", space.szPath);
    ForEachPair(records.get(), [&](const char* key, const char* value) {
      if (!StartsWith(key, POOL_LV_VOLUME_PREFIX)) return;
      auto meta = Checked(ORVASpaceMetaAlloc());
      CopyText(meta->szPath, Format("%s/%s", space.szPath, key));
      CopyText(meta->szVolDesc, value ? value : "");
      out_.metas.Append(std::move(meta));
    });
  }

  // Keeps the record that the previous map gave an array whose own record cannot be made now.
  void TakeOver(const char* mdPath) {
    if (!listed_) {
      listed_ = true;
      if (ORVASpaceInfoEnum(SPACE_TYPES_POOL_CACHE_UNUSED, Out(previous_.pools)) < 0) {
        LOG(LOG_ERR, "failed to enum pool. " ERRSLOT_FMT, ERRSLOT);
      }
      if (ORVASpaceInfoEnum(SPACE_TYPES_VOLUME_LUN, Out(previous_.volumes)) < 0) {
        LOG(LOG_ERR, "failed to enum volume/Lun. " ERRSLOT_FMT, ERRSLOT);
      }
    }
    const auto registered = [](const char* path) {
      Owned<SpaceMeta> meta;
      if (ORVASpaceMetaGet(path, Out(meta)) < 0) meta.reset();
      return meta;
    };
    if (TakeOverArray(mdPath, previous_, out_.spaces, out_.metas, registered)) {
      ++out_.count;
    } else {
      LOG(LOG_WARNING, "RAID %s is in no space, left out", mdPath);
    }
  }

  void Append(Owned<SpaceInfo> space) {
    out_.spaces.Append(std::move(space));
    ++out_.count;
  }

  void Classify();

  GatheredSpaces& out_;
  Owned<LVMVgSBList> groups_;
  Owned<RAIDList> arrays_;
  // The previous map's listing, read the first time an array is taken over from it.
  bool listed_ = false;
  PreviousMap previous_;
};

// The lowest-numbered member partition on a disk of the system's layout lies where the hybrid RAID's arrays start.
bool HasJvxLayout(const SpaceInfo& space, int raidFlag) {
  int bestPartition = kPartitionNumberEnd;
  int bestVersion = 0;
  std::string bestDisk;
  EachMember(space, [&](const char* member) {
    char name[kDeviceRoom] = "";
    const int partition = ORVADiskPartitionNumGet(member, name, sizeof(name));
    if (partition < 0) return (void)LOG(LOG_ERR, "Fail to remove partition number of [%s]", member);
    if (partition >= bestPartition) return;
    int version = 0;
    if (BlORVACheckPartitionLayout(name, raidFlag, &version) != 1) {
      return (void)LOG(LOG_ERR, "Fail to check partition layout of [%s]", name);
    }
    bestPartition = partition;
    bestVersion = version;
    bestDisk = name;
  });
  if (bestDisk.empty()) return false;
  uint64_t start = 0;
  uint64_t size = 0;
  if (ORVAStgCorePartitionStartSizeGet(bestDisk.c_str(), bestPartition, &start, &size) < 1) {
    LOG(LOG_ERR, "Fail to get [%d] partition config of [%s]", bestPartition, bestDisk.c_str());
    return false;
  }
  return IsJvxStart(bestPartition, bestVersion, start);
}

bool HasMemberOnPartition3(const SpaceInfo& space) {
  bool found = false;
  EachMember(space, [&](const char* member) {
    found = found || ORVADiskPartitionNumGet(member, nullptr, 0) == kDataPartition;
  });
  return found;
}

int32_t DriveTypeOfMembers(const SpaceInfo& space) {
  if (space.deviceType == SPACE_DEVICE_SINGLE) {
    const auto disk = DiskOf(space.szPath);
    if (!disk) return DriveTypeOf(0, 0);
    const bool ssd = ORVADiskIsSSD(disk->c_str()) == 1;
    return DriveTypeOf(ssd ? 1 : 0, ssd ? 0 : 1);
  }
  int ssds = 0;
  int others = 0;
  EachMember(space, [&](const char* member) {
    const auto disk = DiskOf(member);
    if (!disk) return;
    ++(ORVADiskIsSSD(disk->c_str()) == 1 ? ssds : others);
  });
  return DriveTypeOf(ssds, others);
}

void SetContainerType(SpaceInfo& space) {
  if (space.deviceType == SPACE_DEVICE_SINGLE) {
    space.containerType = SPACE_CONTAINER_INTERNAL;
    return;
  }
  Owned<OLIBCSzList> members(OLIBCSzListAlloc(kHashRoom));
  if (!members) throw std::bad_alloc();
  EachMember(space, [&](const char* member) {
    OLIBCSzList* raw = members.get();
    if (OLIBCSzListPush(&raw, member) < 0) throw std::bad_alloc();
  });
  SpaceDiskContainerInfo info{};
  if (ORVASpaceDiskListContainerType(members.get(), &info) < 0) {
    return (void)LOG(LOG_ERR, "Fail to get space container type");
  }
  space.containerType = info.type;
}

void Gathering::Classify() {
  if (!out_.spaces.Head()) return;
  const int raidFlag = OLIBCSupportRAID();
  OLIBCSzHash* rawUuids = nullptr;
  if (LVMLvUUIDGet(&rawUuids) < 0) LOG(LOG_ERR, "Fail to get lv UUID");
  const Owned<OLIBCSzHash> lvUuids(rawUuids);
  OLIBCSzHash* rawExpansible = nullptr;
  OLIBCSzHash* rawSizes = nullptr;
  const bool growthRead = LVMPvExpansible(&rawExpansible, &rawSizes) == 0;
  const Owned<OLIBCSzHash> expansible(rawExpansible);
  const Owned<OLIBCSzHash> sizes(rawSizes);
  if (!growthRead) LOG(LOG_ERR, "Fail to check pv expansible");

  for (SpaceInfo& space : Each(out_.spaces.Head())) {
    const DeviceProbe probe{[&] { return HasJvxLayout(space, raidFlag); }, [&] { return HasMemberOnPartition3(space); },
                            [&] { return ORVADiskPortCheck(space.szPath); }};
    if (const auto deviceType = DeviceTypeOf(space, probe)) space.deviceType = *deviceType;
    space.driveType = DriveTypeOfMembers(space);
    const auto uuid = SpaceUuidOf(space, [&](const char* path) { return OLIBCSzHashGetValue(lvUuids.get(), path); });
    if (uuid) CopyText(space.szUUID, *uuid);
    if (space.pVgInfo && growthRead) {
      const Growth growth = GrowthOf(space.pVgInfo->pPvList, expansible.get(), sizes.get());
      space.pVgInfo->blExpansible = growth.expansible ? 1 : 0;
      space.pVgInfo->ullExpansibleKB = growth.maxKiB;
    }
    SetContainerType(space);
  }
}

}  // namespace

bool GatherSpaces(GatheredSpaces& gathered) { return Gathering(gathered).Run(); }

}  // namespace orva::space
