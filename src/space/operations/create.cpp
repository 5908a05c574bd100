// Creating a space, up to the point where it stands: the checks of the request and its disks, partitions, md arrays,
// a volume group where the space is LVM-based, the space block on every member disk and the space map, with the
// undo of each armed beside it.

#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/disk_rules.h"
#include "space/operations/create_operation.h"
#include "space/operations/create_plan.h"
#include "space/operations/create_workers.h"
#include "util/sz_list.h"

namespace {

constexpr int kScrubbingHashSize = 512;
constexpr std::size_t kVgUUIDSize = 256;
constexpr std::size_t kDataDeviceSize = 256;
// A path taken from the registry is recorded there as "acquired" until the new space registers it.
constexpr int kRecordAcquired = 1;
// A new space stands on its own: it is not a pool's logical volume.
constexpr int kNotChild = 0;

// The listed spaces whose disks a new space may not take: every one but the records under construction.
int ListLiveSpaces(unsigned int mask, SpaceInfo** ppList) {
  if (ORVASpaceInfoEnum(mask, ppList) < 0) return -1;
  orva::Owned<SpaceInfo> mapped;
  const int read = ORVASpaceMapFileParse(SPACE_MAP_FILE, orva::Out(mapped));
  if (read < 0) return FAIL("Failed to read %s", SPACE_MAP_FILE);
  std::set<std::string> mappedPaths;
  for (const auto& space : orva::Each(mapped.get())) mappedPaths.insert(space.szPath);
  for (auto& space : orva::Each(*ppList)) {
    if (!orva::space::creation::IsUnderConstruction(space, mappedPaths)) continue;
    const orva::Owned<SpaceInfo> dropped(ORVASpaceSplitFromList(ppList, &space));
  }
  return 0;
}

// Every disk of every group, in group order.
orva::Owned<OLIBCSzList> DisksOfGroups(const SpaceMultiDiskGroupIn* groups) {
  std::vector<std::string> disks;
  for (const auto& group : orva::Each(groups)) {
    for (std::string& disk : orva::ItemsOf(group.pDisks)) disks.push_back(std::move(disk));
  }
  return orva::ListOf(disks);
}

}  // namespace

namespace orva::space::creation {

using Undo = orva::Guard<std::function<void()>>;

// The undo of each piece built, armed beside the step that built it and run when the creation fails before the space
// stands. Members go in reverse order: the volume group before its arrays, and the map is rebuilt last.
struct Rollback {
  std::optional<Undo> map;
  std::optional<Undo> blocks;
  std::optional<Undo> arrays;
  std::optional<Undo> group;

  void Keep() {
    for (auto* undo : {&group, &arrays, &blocks, &map}) {
      if (*undo) (*undo)->Dismiss();
    }
  }
};

Creation::Creation(const SpaceCreateInput& input) : input_(input) {}

int Creation::CheckRequest() {
  const uint32_t level = input_.raidLevel;
  bool fits = false;
  switch (input_.devType) {
    case SPACE_DEVICE_RAID_GROUP:
      fits = input_.pslDisks && orva::space::DiskCountFits(level, input_.pslDisks);
      break;
    case SPACE_DEVICE_JVX:
      fits = input_.pslDisks && input_.pslDisks->count > 0 && input_.redundancy != 0;
      break;
    case SPACE_DEVICE_SINGLE:
      fits = input_.pslDisks && input_.pslDisks->count == 1;
      break;
    case SPACE_DEVICE_RAID_GROUPS:
      fits = input_.pDiskGroups != nullptr;
      for (const auto& group : orva::Each(input_.pDiskGroups))
        fits = fits && group.pDisks && orva::space::DiskCountFits(level, group.pDisks);
      break;
    default:
      LOG(LOG_ERR, "bad device type: %d", input_.devType);
      break;
  }
  if (fits) return 0;
  LOG(LOG_ERR, "disk count is invalid.");
  return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
}

// Partitioning wipes the disks: none of them may belong to a space that exists.
int Creation::CheckDisksFree() {
  if (input_.devType == SPACE_DEVICE_RAID_GROUPS) {
    groupDisks_ = DisksOfGroups(input_.pDiskGroups);
  }
  const int used = orva::space::DisksInUse(Members(), ListLiveSpaces);
  if (used < 0) return FAIL("Failed to check whether the disks are in use");
  if (used > 0) return FAIL_WITH(OLIBC_ERR_DISK_IN_USE, "stop creating space, because 1 of disk is in used.");
  return 0;
}

// An md path the caller names must not hold an array: it would belong to another space, and the disks must not be
// partitioned for a creation that cannot go on.
int Creation::CheckMdPathsFree() const {
  std::vector<std::string> named = orva::ItemsOf(input_.pslRAIDPaths);
  if (input_.devType == SPACE_DEVICE_RAID_GROUPS) {
    for (const auto& group : orva::Each(input_.pDiskGroups)) {
      if (group.pTarget && group.pTarget->szPath[0]) named.emplace_back(group.pTarget->szPath);
    }
  }
  if (!withGroup_ && input_.szDevPath[0]) named.emplace_back(input_.szDevPath);
  for (const std::string& mdPath : named) {
    if (orva::space::MdPathTaken(mdPath)) return FAIL("RAID path %s cannot be used", mdPath.c_str());
  }
  return 0;
}

// The single-disk space lives on the first data device: the disk given must be the disk that carries it, or another
// disk's data would be wiped.
int Creation::CheckSingleDisk() {
  char first[kDataDeviceSize] = "";
  if (ORVADiskFirstDataDevicePathGet(first, sizeof first) < 0) {
    return FAIL("Failed to get first data device " ERRSLOT_FMT, ERRSLOT);
  }
  const char* disk = OLIBCSzListGet(input_.pslDisks, 0);
  if (!orva::space::IsSameDisk(disk, first)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "disk %s does not carry the data device %s", disk, first);
  }
  return 0;
}

int Creation::PreparePartitions() {
  if (input_.devType == SPACE_DEVICE_RAID_GROUPS) return orva::space::PrepareGroupPartitions(input_, plan_);
  return orva::space::PreparePartitions(input_, plan_);
}

int Creation::ChooseMdPaths(int arrays) {
  creation::MdPathRequest request;
  request.arrays = arrays;
  request.given = orva::ItemsOf(input_.pslRAIDPaths);
  request.devPath = input_.szDevPath;
  request.withGroup = withGroup_;
  if (input_.devType == SPACE_DEVICE_RAID_GROUPS) {
    for (const auto& group : orva::Each(input_.pDiskGroups)) {
      request.targets.emplace_back(group.pTarget ? group.pTarget->szPath : "");
    }
  }
  std::vector<std::string> paths = creation::PlanMdPaths(request);
  for (std::string& path : paths) {
    if (!path.empty()) continue;
    char md[kSpacePathSize] = "";
    if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_MD, kRecordAcquired, nullptr, md, sizeof md) < 0) {
      return FAIL("failed to find RAID path");
    }
    path = md;
  }
  mdPaths_ = orva::ListOf(paths);
  return 0;
}

// An array without redundancy has nothing to resync: it is built here, not by the array worker.
int Creation::MakeUnprotectedArray() {
  const uint32_t level = input_.raidLevel;
  if (level != RAID_LEVEL_RAID0 && level != RAID_LEVEL_LINEAR) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzList> members = orva::ListOf({});
  OLIBCSzList* raw = members.get();
  if (ORVASpacePartitionDump2List(plan_.get(), &raw) < 0) return FAIL("Failed to get members of RAID");

  const char* md = mdPaths_->items[0];
  LOG(LOG_WARNING, "[Info] Create RAID: %s, RAID level: %d, device items: %d", md, level, members->count);
  RAIDCreateArgs args{};
  args.szMdPath = md;
  args.level = level;
  args.raidDevices = members->count;
  args.pMembers = members.get();
  if (RAIDCreate(&args) < 0) {
    return FAIL("Failed to Create RAID: %s, RAID level: %d, device items: %d", md, level, members->count);
  }
  const int active = OLIBRaidCheckActive(md);
  if (active == 1) return 0;
  LOG(LOG_ERR, "Check RAID state failed [%d], stop it. " ERRSLOT_FMT, active, ERRSLOT);
  orva::Owned<RAIDInfo> info;
  const int found = RAIDInfoGet(md, orva::Out(info));
  if (found != 1 || !info) {
    return FAIL("Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", md, found, OLIBCErrGet());
  }
  if (RAIDRemove(info.get()) < 0) LOG(LOG_ERR, "Fail to remove RAID [%s]. (0x%X)", md, OLIBCErrGet());
  return -1;
}

int Creation::MakeArrays() {
  if (mdPaths_->count < 1) return FAIL("Bad parameters");
  const bool unprotected = !(input_.raidLevel & RAID_LEVELS_REDUNDANT);
  if (input_.devType == SPACE_DEVICE_RAID_GROUP && unprotected) return MakeUnprotectedArray();
  return orva::space::CreateArrays(input_, *mdPaths_, *plan_);
}

int Creation::UsePlainArray() {
  if (mdPaths_->count > 1) {
    return FAIL("Failed !! Multiple RAID but no LVM create: RAID count: %d", mdPaths_->count);
  }
  // A physical-volume label left on the array from an earlier life would make LVM claim the new space.
  if (OLIBCSupportRAID()) {
    if (LVMPvScan() < 0) LOG(LOG_ERR, "Failed to scan physical volumes");
    for (const std::string& md : orva::ItemsOf(mdPaths_.get())) {
      if (LVMPvRemove(md.c_str()) < 0) LOG(LOG_WARNING, "Failed to remove physical volume label of %s", md.c_str());
    }
  }
  devPath_ = mdPaths_->items[0];
  block_.blHasLVM = 0;
  return 0;
}

int Creation::MakeVolumeGroup(Rollback& rollback) {
  const bool singleJvx = IsSingleJvx();
  const int kind = singleJvx ? STG_RES_TYPE_SINGLE_JVX_VG : STG_RES_TYPE_POOL_VG;
  if (!singleJvx && input_.szDevPath[0]) {
    vgPath_ = input_.szDevPath;
  } else {
    char vg[kSpacePathSize] = "";
    if (ORVAStgCoreResourceAcquire(kind, kRecordAcquired, nullptr, vg, sizeof vg) < 0) {
      return FAIL("failed to acquire LVM VG path for type [%d]" ERRSLOT_FMT, kind, ERRSLOT);
    }
    vgPath_ = vg;
  }
  char uuid[kVgUUIDSize] = "";
  if (LVMCreate(mdPaths_.get(), vgPath_.c_str(), nullptr, uuid, sizeof uuid) < 0) {
    return FAIL("failed to create LVM: %s (%s)", vgPath_.c_str(), mdPaths_->items[0]);
  }
  rollback.group.emplace([this] {
    if (LVMRemove(vgPath_.c_str(), mdPaths_.get()) < 0)
      LOG(LOG_ERR, "failed to remove device from %s", vgPath_.c_str());
  });
  if (input_.spaceType == SPACE_TYPE_POOL && ORVASpacePoolMetaCreate(vgPath_.c_str()) < 0) {
    return FAIL("failed to create meta of pool: %s ", vgPath_.c_str());
  }
  devPath_ = vgPath_;
  block_.blHasLVM = 1;
  orva::CopyText(block_.szVGName, vgPath_);
  orva::CopyText(block_.szVGUUID, uuid);
  block_.designedPVCount = mdPaths_->count;
  return 0;
}

int Creation::FillBlock() {
  block_.kind = SPACE_BLOCK_INIT_NEW;
  block_.spaceType = static_cast<int>(input_.spaceType);
  block_.pslRAIDPaths = mdPaths_.get();
  block_.pslDisks = const_cast<OLIBCSzList*>(&Members());
  block_.raidGroupLimit = static_cast<int>(input_.raidGroupLimit);
  const auto reference = creation::ReferenceOf(input_.spaceType, input_.szReferencePath);
  if (!reference) return FAIL("unknown space reference type: %d", input_.spaceType);
  orva::CopyText(block_.szReference, *reference);
  if (ORVASpaceMetaCanHaveReuseID(input_.spaceType, kNotChild) == 1) {
    if (input_.szReuseId) {
      reuseId_ = input_.szReuseId;
    } else {
      char id[SPACE_BLOCK_REUSE_ID_SIZE] = "";
      if (GetUnusedReuseSpaceID(id, sizeof id) < 0) return FAIL("failed to get unused reuse id");
      reuseId_ = id;
    }
    orva::CopyText(block_.szReuseSpaceId, reuseId_);
  }
  orva::CopyText(block_.szDesc, input_.szDesc);
  orva::CopyText(block_.szVolDesc, input_.szVolDesc);
  return 0;
}

int Creation::WaitForSync() {
  uint32_t level = input_.raidLevel;
  if (input_.devType == SPACE_DEVICE_JVX) {
    // A hybrid space's levels follow from its redundancy and each tier's disks: the first array tells.
    orva::Owned<RAIDInfo> first;
    const int found = RAIDInfoGet(mdPaths_->items[0], orva::Out(first));
    if (found != 1 || !first) return FAIL("Failed to get RAID info '%s'", mdPaths_->items[0]);
    level = first->level;
  }
  const int step = creation::SyncStepOf(level, Members().count == 1);
  orva::space::SendProgress(input_, step, nullptr, mdPaths_.get());
  if (step != SPACE_PROGRESS_FULL_PASS) {
    if (RAIDRebuildingMultiWait(mdPaths_.get()) < 0) return FAIL("failed to wait parity check of space");
    return 0;
  }
  orva::space::ToggleBadSectorRemap(mdPaths_.get(), true);
  const Undo remapOff([this] { orva::space::ToggleBadSectorRemap(mdPaths_.get(), false); });
  for (const std::string& md : orva::ItemsOf(mdPaths_.get())) {
    if (ORVASpaceDD(md.c_str(), 1) < 0) return -1;
  }
  return 0;
}

bool Creation::AllDisksGone() const {
  if (!input_.pslDisks || input_.pslDisks->count < 1) return false;
  for (const std::string& disk : orva::ItemsOf(input_.pslDisks)) {
    if (DiskIsExist(disk.c_str())) return false;
  }
  return true;
}

// The single disk carries no arrays and arms no undo. Whatever the request, partitioning wipes the disk: a request
// that is refused anyway is refused before.
int Creation::BuildSingleDisk() {
  if (input_.spaceType != SPACE_TYPE_VOLUME) {
    return FAIL("Only support volume for 1 bay internal space: given partition type: %d", input_.spaceType);
  }
  if (CheckSingleDisk() < 0 || PreparePartitions() < 0) return -1;
  if (orva::space::CreateSingleDiskVolume(input_, *plan_, spacePath_) < 0) return -1;
  if (AllDisksGone()) return FAIL("all disks of the new space %s are gone", spacePath_.c_str());
  return 0;
}

int Creation::BuildSpace() {
  if (CheckRequest() < 0) return -1;
  if (input_.devType == SPACE_DEVICE_SINGLE) return BuildSingleDisk();
  if (CheckDisksFree() < 0) return -1;
  withGroup_ = LVMIsSupport() == 1 && (input_.spaceType == SPACE_TYPE_POOL || input_.devType == SPACE_DEVICE_JVX ||
                                       input_.devType == SPACE_DEVICE_RAID_GROUPS);

  if (CheckMdPathsFree() < 0) return -1;
  if (PreparePartitions() < 0) return -1;
  const int arrays = input_.devType == SPACE_DEVICE_RAID_GROUP ? 1 : ORVASpacePartitionLayoutCount(plan_.get());

  Rollback rollback;
  if (ChooseMdPaths(arrays) < 0) return -1;
  if (MakeArrays() < 0) return FAIL("failed to create RAID path list");
  rollback.arrays.emplace([this] {
    if (RAIDRemoveMultiple(mdPaths_.get()) < 0) LOG(LOG_ERR, "failed to remove RAID from partitions");
  });
  if ((withGroup_ ? MakeVolumeGroup(rollback) : UsePlainArray()) < 0) return -1;

  if (FillBlock() < 0) return -1;
  // Armed before the write: a write that fails part of the way has left blocks on the first disks.
  rollback.blocks.emplace([this] {
    if (ORVASpaceDiskBlockRemove(&Members()) < 0) LOG(LOG_ERR, "failed to remove orva-block of disks");
  });
  if (orva::space::WriteSpaceBlocks(Members(), block_) < 0) return FAIL("Failed to write orva-block");
  if (!input_.blNoMapDump) {
    if (ORVASpaceMapFileDump() < 0) return FAIL("failed to dump space to file");
    rollback.map.emplace([] {
      if (ORVASpaceMapFileDump() < 0) LOG(LOG_ERR, "failed to dump space to file");
    });
  }
  if (input_.blWaitSync && WaitForSync() < 0) return -1;
  spacePath_ = devPath_;
  orva::space::SendProgress(input_, SPACE_PROGRESS_BUILT, devPath_.c_str(), nullptr);

  if (AllDisksGone()) return FAIL("all disks of the new space %s are gone", devPath_.c_str());
  rollback.Keep();
  return 0;
}

int Creation::Run(char* szOut, int cbOut) {
  scrubbing_.reset(OLIBCSzHashAlloc(kScrubbingHashSize));
  if (!scrubbing_) return FAIL("Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
  // The hook's after action runs only once the space stands; a creation whose hook cannot be had does not start.
  if (!hook_.Open()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);

  if (input_.szPoolPath[0]) {
    SpacePoolLvAddInput lv{};
    lv.szVgPath = const_cast<char*>(input_.szPoolPath);
    lv.szReference = const_cast<char*>(input_.szReferencePath);
    lv.szDescription = const_cast<char*>(input_.szVolDesc);
    lv.ullSizeMiB = input_.ullLvSizeMB;
    lv.szPreferredName = const_cast<char*>(input_.szLvName);
    char path[kSpacePathSize] = "";
    if (ORVASpacePoolLvAdd(&lv, path, sizeof path) < 0) return -1;
    spacePath_ = path;
    return Finish(szOut, cbOut);
  }

  if (BuildSpace() < 0) return -1;
  if (withGroup_ && IsSingleJvx()) {
    if (AddOwnVolume() < 0) return -1;
  } else if (input_.devType != SPACE_DEVICE_SINGLE) {
    spacePath_ = devPath_;
  }
  RegisterPoolId();
  return Finish(szOut, cbOut);
}

}  // namespace orva::space::creation

int ORVASpaceCreate(const SpaceCreateInput* pInput, char* szOut, int cbOut) try {
  if (!pInput || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::space::creation::Creation creation(*pInput);
  return creation.Run(szOut, cbOut);
}
CATCH_NO_MEMORY(-1)
