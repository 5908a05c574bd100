/*
 * Builds the records of the space map and the registry's entries from the live devices. Run first
 * adds the volumes of models without RAID support, then reads the volume groups and the arrays and
 * turns each array except root and swap into a record or part of one. An array whose own data
 * cannot be read falls back on the previous map, which is read once, on first need. When all
 * arrays are placed, their paths are added to the groups, and Classify then fills in device type,
 * drive type, UUID, growth and container type. That order matters: growth is worked out from the
 * completed lists of physical volumes.
 */
#include "space/model/map_gather.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "space/model/block_codec.h"
#include "space/model/map_classify.h"
#include "util/hash_pairs.h"

namespace orva::space {

namespace {

using raid::kRootArray;
using raid::kSwapArray;
constexpr std::size_t kUuidRoom = 64;
constexpr std::size_t kDeviceRoom = 64;
constexpr std::size_t kPathRoom = 128;
// The virtual-machine edition boots from its first disk; the others each carry one volume on partition 1.
constexpr std::string_view kVmSystemDisk = "/dev/sda";
// Filled with the disk's path, so "/dev/sdb" gives "/dev/sdb1".
constexpr const char* kVmVolumePartition = "%s1";
constexpr int kHashRoom = 512;
// The volume id is recorded as the device's, not only handed out.
constexpr int kRecordTheId = 1;

// Turns a null from the C allocators into std::bad_alloc, so that callers can use the result
// without a check.
template <class T>
Owned<T> Checked(T* allocated) {
  if (!allocated) throw std::bad_alloc();
  return Owned<T>(allocated);
}

// Two results come back: the served path is written into lv.szReference in place, and the kind is
// returned. A name that cannot be parsed gives nothing, which differs from kind 0.
std::optional<int32_t> PoolLvKindOf(SpaceBlock& block, LVMVgInfo& group, LVMLv& lv) {
  const SpacePoolLvParseInput input{&block, lv.szName, group.szPath};
  int kind = 0;
  if (ORVASpacePoolLvNameParse(&input, lv.szReference, sizeof(lv.szReference), &kind) < 0) return std::nullopt;
  return kind;
}

// A failed read is logged and gives an empty list, so a pool without readable metadata still gets
// its record.
std::vector<std::pair<std::string, std::string>> PoolMetaOf(const char* poolPath) {
  std::vector<std::pair<std::string, std::string>> pairs;
  Owned<OLIBCSzHash> records(OLIBCSzHashAlloc(kHashRoom));
  if (!records) {
    LOG(LOG_ERR, "failed to alloc hash");
    return pairs;
  }
  // The enumeration takes the pointer's address and can change it. Ownership is given up before
  // the call and taken back right after, ahead of the error check, so that the table is freed on
  // both ways out.
  OLIBCSzHash* raw = records.release();
  const int enumerated = ORVASpacePoolMetaEnum(poolPath, &raw);
  records.reset(raw);
  if (enumerated < 0) {
    LOG(LOG_ERR, "failed to enum pool meta of '%s'", poolPath);
    return pairs;
  }
  // A key without a value is kept with an empty text, since a std::string cannot be made from
  // null.
  ForEachPair(records.get(), [&](const char* key, const char* value) { pairs.emplace_back(key, value ? value : ""); });
  return pairs;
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
    // An array that cannot be added from its own data is tried against the previous map, and only
    // when that fails too does the whole run end.
    for (RAIDList& node : Each(arrays_.get())) {
      if (!node.pInfo) continue;
      const std::string_view path = node.pInfo->szPath;
      if (path == kRootArray || path == kSwapArray) continue;
      if (!AddRunningArray(*node.pInfo) && !TakeOver(node.pInfo->szPath)) return false;
    }
    // Has to wait until the last array is placed, as a record can gain arrays up to then, and has
    // to precede Classify, which reads these lists for growth.
    ListArraysAsPvs(out_);
    Classify();
    return true;
  }

 private:
  // The records that come before those of the arrays, on models that keep spaces elsewhere.
  bool StartOfModel() {
    // With RAID support nothing is added here; the records then come from the arrays alone.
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
      // A disk without a readable block is passed over and the other disks still get their
      // records.
      if (ORVASpaceDiskBlockGet(partition.c_str(), block.get()) < 1) {
        LOG(LOG_ERR, "Failed to get orvablock of [%s] or the volume has been deleted", partition.c_str());
        continue;
      }
      AddDeviceVolume(out_, block->szReference, partition, *block);
    }
    return true;
  }

  bool StartOfSingleDevice() {
    char device[kDeviceRoom] = "";
    if (ORVADiskFirstDataDevicePathGet(device, sizeof(device)) < 0) {
      LOG(LOG_ERR, "unable to get data partition");
      return false;
    }
    // A missing device or one without a file system is a valid empty result, so the run goes on
    // without a record. The failures further down end it.
    if (!DiskIsExist(device) || ORVAFSTypeGetFromDisk(device) < 0) {
      LOG(LOG_DEBUG, "%s not exist or orva block not found", device);
      return true;
    }
    char volume[kPathRoom] = "";
    // The reference comes from this call, not from the space block as in the virtual-machine
    // edition.
    if (ORVAStgCoreResourceAcquireVolume(kRecordTheId, device, volume, sizeof(volume)) < 0) {
      LOG(LOG_ERR, "Failed to get vol path from %s", device);
      return false;
    }
    auto block = Checked(ORVASpaceBlockAlloc());
    if (ORVASpaceDiskBlockGet(device, block.get()) < 0) {
      LOG(LOG_ERR, "Failed to get orvablock of [%s]", device);
      return false;
    }
    AddDeviceVolume(out_, volume, device, *block);
    return true;
  }

  // Reads an array's UUID, number and space block and adds it to the records; false when it must be taken over
  // from the previous map.
  bool AddRunningArray(RAIDInfo& array) {
    char uuid[kUuidRoom] = "";
    // An array without a member list or a UUID cannot be described from its own data and goes to
    // the previous map.
    if (!array.pDisks || RAIDUUIDGet(array.szPath, uuid, sizeof(uuid)) != 1) return false;
    // Stored in the array itself because MakeEunitBlock reads it from there and the record later
    // receives a copy of the whole array.
    CopyText(array.szUUID, uuid);
    const auto number = MdNumberOf(array.szPath);
    if (!number) {
      LOG(LOG_ERR, "Failed to get mdId: %s", array.szPath);
      return false;
    }
    auto block = Checked(ORVASpaceBlockAlloc());
    // Arrays numbered below kEunitMdNumberMin carry a space block that can be read. From that
    // number on the block is made up from the array and its volume group.
    if (*number < kEunitMdNumberMin) {
      if (const int read = ORVASpaceRAIDBlockGet(&array, block.get()); read < 1) {
        LOG(LOG_ERR, "Failed to get ORVA-block of '%s', ret=%d", array.szPath, read);
        LOG(LOG_ERR, "Failed to get orva block: %s", array.szPath);
        return false;
      }
    } else if (!MakeEunitBlock(array, *number, groups_.get(), *block)) {
      return false;
    }
    return AddArray(out_, array, *block, groups_.get(), sources_);
  }

  // Keeps what the previous map gave an array; false when the previous map cannot tell.
  bool TakeOver(const char* mdPath) {
    // Read once and then shared by later arrays. TakeOverArray moves records out of it, so reading
    // it again would bring back records that are already gathered.
    if (!previous_) previous_ = ReadPreviousMap();
    switch (TakeOverArray(out_, mdPath, *previous_)) {
      // The method of the same name does not get in the way: before "::" the language looks up
      // only types and namespaces, so this is the enumeration.
      case TakeOver::kTaken:
      case TakeOver::kJoined:
        return true;
      // The previous map is certain that no space held the array, so dropping it loses nothing and
      // the run goes on.
      case TakeOver::kLeftOut:
        LOG(LOG_WARNING, "RAID %s is in no space, left out", mdPath);
        return true;
      case TakeOver::kUnknown:
        break;
    }
    LOG(LOG_ERR, "Cannot tell the space of %s: the previous map cannot be listed", mdPath);
    return false;
  }

  void Classify();

  GatheredSpaces& out_;
  const PlanSources sources_{PoolLvKindOf, PoolMetaOf};
  Owned<LVMVgSBList> groups_;
  Owned<RAIDList> arrays_;
  // Read the first time an array is taken over.
  std::optional<PreviousMap> previous_;
};

// The lowest-numbered member partition on a disk of the system's layout lies where the hybrid RAID's arrays start.
bool HasJvxLayout(const SpaceInfo& space, int raidFlag) {
  // Starts at the end value so that the first usable member below it is taken.
  int bestPartition = kPartitionNumberEnd;
  int bestVersion = 0;
  std::string bestDisk;
  EachMember(space, [&](const char* member) {
    char name[kDeviceRoom] = "";
    const int partition = ORVADiskPartitionNumGet(member, name, sizeof(name));
    if (partition < 0) return (void)LOG(LOG_ERR, "Fail to remove partition number of [%s]", member);
    // With 5 as the best so far, a member on partition 3 replaces it, and a second member on 3 is
    // skipped, so the first of equals stays. The layout check below therefore runs only for a
    // member that would improve the result.
    if (partition >= bestPartition) return;
    int version = 0;
    // A disk that fails this check leaves the best values untouched, so a member with a higher
    // partition number can still be chosen.
    if (BlORVACheckPartitionLayout(name, raidFlag, &version) != 1) {
      return (void)LOG(LOG_ERR, "Fail to check partition layout of [%s]", name);
    }
    bestPartition = partition;
    bestVersion = version;
    bestDisk = name;
  });
  // No member passed, so there is no start sector to judge and the answer is no.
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
    // Once a match is found the short circuit spares the remaining members their lookup. The
    // disk's name is not wanted here, hence the null buffer.
    found = found || ORVADiskPartitionNumGet(member, nullptr, 0) == kDataPartition;
  });
  return found;
}

// Depends on deviceType, so it must run after that has been decided. When the members' container
// cannot be found, containerType keeps the value it had.
void SetContainerType(SpaceInfo& space) {
  if (space.deviceType == SPACE_DEVICE_SINGLE) {
    space.containerType = SPACE_CONTAINER_INTERNAL;
    return;
  }
  const Owned<OLIBCSzList> members = MemberPaths(space);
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
  // A failure here is logged and does not end the run; the same holds for the growth data below.
  if (LVMLvUUIDGet(&rawUuids) < 0) LOG(LOG_ERR, "Fail to get lv UUID");
  const Owned<OLIBCSzHash> lvUuids(rawUuids);
  OLIBCSzHash* rawExpansible = nullptr;
  OLIBCSzHash* rawSizes = nullptr;
  // Remembered because a failed read must not be taken for "cannot grow": without it the growth
  // fields of the groups are left as they are.
  const bool growthRead = LVMPvExpansible(&rawExpansible, &rawSizes) == 0;
  const Owned<OLIBCSzHash> expansible(rawExpansible);
  const Owned<OLIBCSzHash> sizes(rawSizes);
  if (!growthRead) LOG(LOG_ERR, "Fail to check pv expansible");

  for (SpaceInfo& space : Each(out_.spaces.Head())) {
    // Passed as callables so that DeviceTypeOf can ask for just the probes it needs. They refer to
    // this turn's space and must not outlive it.
    const DeviceProbe probe{[&] { return HasJvxLayout(space, raidFlag); }, [&] { return HasMemberOnPartition3(space); },
                            [&] { return ORVADiskPortCheck(space.szPath); }};
    // Without an answer the record keeps the type it came with, which matters for records moved
    // over from the previous map.
    if (const auto deviceType = DeviceTypeOf(space, probe)) space.deviceType = *deviceType;
    // Nothing means that the whole disk behind the device could not be found, as distinct from a
    // disk that is not an SSD.
    space.driveType = DriveTypeOfSpace(space, [](const char* device) -> std::optional<bool> {
      const auto disk = block::WholeDiskOf(device);
      if (!disk) return std::nullopt;
      return ORVADiskIsSSD(disk->c_str()) == 1;
    });
    const auto uuid = SpaceUuidOf(space, [&](const char* path) { return OLIBCSzHashGetValue(lvUuids.get(), path); });
    if (uuid) CopyText(space.szUUID, *uuid);
    if (space.pVgInfo && growthRead) {
      const Growth growth = GrowthOf(space.pVgInfo->pPvList, expansible.get(), sizes.get());
      space.pVgInfo->blExpansible = growth.expansible ? 1 : 0;
      space.pVgInfo->ullExpansibleKB = growth.maxKiB;
    }
    // Last, because it reads the deviceType set at the top of this loop.
    SetContainerType(space);
  }
}

}  // namespace

// The Gathering is a temporary, so the group list, the array list and the previous map are
// released on return; what was gathered lives on in the caller's object.
bool GatherSpaces(GatheredSpaces& gathered) { return Gathering(gathered).Run(); }

}  // namespace orva::space
