// Deleting a space: its layers and replication resource, then its pool logical volume, or its volume group and md
// arrays (removed in parallel) with its pool id, space blocks, scrubbing section and map entry.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/space_filter.h"
#include "space/operations/delete_checks.h"
#include "util/fork_each.h"
#include "util/sz_list.h"

namespace deletion = orva::space::deletion;

namespace {

constexpr int kUUIDHashSize = 512;
constexpr std::size_t kProgressPathSize = 256;
// The peer's configuration as a whole, not one disk's.
constexpr int kWholeConfiguration = 0;

// The "space/delete" hook of one deletion, closed when the owner goes.
class DeleteHook {
 public:
  DeleteHook() { opened_ = SpacePluginDeleteInit(&handle_) >= 0; }
  DeleteHook(const DeleteHook&) = delete;
  DeleteHook& operator=(const DeleteHook&) = delete;
  ~DeleteHook() {
    if (opened_) OLIBPluginExit(handle_);
  }
  bool Opened() const { return opened_; }

  // Neither a failed argument nor a failed before action stops the deletion: the hook only watches it.
  void Before(const SpaceInfo& space) {
    if (SpacePluginSetSpaceArgs(handle_, &space) < 0) {
      LOG(LOG_ERR, "Failed to prepare plugin arguments: [%s]", space.szPath);
    }
    if (SpacePluginAction(SPACE_PLUGIN_BEFORE, handle_, 0, 1) != 0) {
      LOG(LOG_ERR, "Failed to exec pre plugin for : [%s]", space.szPath);
    }
  }
  void After(const SpaceInfo& space, int result) {
    if (SpacePluginAction(SPACE_PLUGIN_AFTER, handle_, result, 0) != 0) {
      LOG(LOG_ERR, "Failed to exec post plugin for : [%s]", space.szPath);
    }
  }

 private:
  OLIBPluginHandle handle_ = 0;
  bool opened_ = false;
};

int RemoveLayersOf(SpaceInfo& space, const char* shownPath) {
  if (ORVAVSpaceDeleteAll(&space, nullptr, 0) < 0) {
    return FAIL("failed to delete virtual space on %s. " ERRSLOT_FMT, shownPath, ERRSLOT);
  }
  return 0;
}

// A pool's layers are those of the volumes and LUNs on its logical volumes; a logical volume that carries no space
// (the metadata area) has none.
int RemovePoolLayers(const SpaceInfo& pool) {
  if (!pool.pVgInfo) return FAIL("space %s has no VG", pool.szPath);
  for (const LVMLv& lv : orva::Each(pool.pVgInfo->pLvList)) {
    orva::Owned<SpaceInfo> record;
    const int found = ORVASpaceInfoGet(lv.szPath, orva::Out(record));
    if (found < 0) return FAIL("failed to delete virtual space on %s. " ERRSLOT_FMT, lv.szPath, ERRSLOT);
    if (found > 0 && RemoveLayersOf(*record, lv.szPath) < 0) return -1;
  }
  return 0;
}

int RemoveLayers(SpaceInfo& space) {
  switch (space.type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_UNUSED:
      return RemoveLayersOf(space, space.szPath);
    case SPACE_TYPE_POOL:
      return RemovePoolLayers(space);
    case SPACE_TYPE_SSD_CACHE:
      return 0;
    default:
      return FAIL("unknown space type : %d of space %s", space.type, space.szPath);
  }
}

// One array of the removal: its record, and whether the parent stopped it.
struct ArrayRemoval {
  const RAIDInfo* info = nullptr;
  bool stopped = false;
};

// What one removal child does; it runs alone on its array, so that slow disks are wiped side by side.
int RemoveOneArray(const ArrayRemoval& removal, const OLIBCSzHash* uuidHash) {
  const RAIDInfo& info = *removal.info;
  if (!info.szPath[0]) return 0;
  LVMRemoveLV(info.szPath);
  DiskDDKill(info.szPath);
  if (RAIDRemoveUsingHash(&info, removal.stopped ? 0 : 1, uuidHash) < 0) {
    return FAIL("failed to remove %s (0x%X)", info.szPath, OLIBCErrGet());
  }
  if (RAIDAllowRMWRemove(info.szPath) < 0) LOG(LOG_ERR, "failed to remove allow RMW of [%s]", info.szPath);
  char progress[kProgressPathSize] = {};
  if (RAIDProgressFileGet(info.szPath, progress, sizeof(progress)) == 1 && ::unlink(progress) != 0 && errno != ENOENT) {
    LOG(LOG_ERR, "Failed to remove %s, errno=%m", progress);
  }
  return 0;
}

// Stops every array first, so that no child finds a sibling still running on a shared disk, then removes them in
// parallel.
int RemoveArrays(const RAIDList* arrays) {
  std::vector<ArrayRemoval> removals;
  for (const RAIDList& node : orva::Each(arrays)) {
    if (node.pInfo) removals.push_back({node.pInfo, false});
  }
  if (removals.empty()) return 0;
  const orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kUUIDHashSize));
  if (!hash) return FAIL("Fail to alloc hash");

  for (ArrayRemoval& removal : removals) removal.stopped = RAIDStop(removal.info->szPath) == 0;
  // A hash that could not be filled is empty: it would match no member, wipe no superblock and leave the arrays
  // assemblable. Without it each removal reads the superblocks itself.
  const OLIBCSzHash* uuidHash = hash.get();
  if (RAIDUUIDHashGet(hash.get()) < 0) {
    LOG(LOG_ERR, "Fail to get RAID UUID hash");
    uuidHash = nullptr;
  }

  const auto children = orva::util::ForkEach(
      static_cast<int>(removals.size()),
      [&](int index) { return RemoveOneArray(removals[static_cast<std::size_t>(index)], uuidHash); },
      "Failed to fork remove RAID processes.");
  if (!children) return -1;
  if (!orva::util::AllSucceeded(*children)) return FAIL("Remove RAID parallel job error");
  return 0;
}

// Removing a group whose logical volume is mounted fails in vgremove, yet the teardown would go on and wipe the labels
// under the mount. Every logical volume LVM lists in the group counts: a record read from the space map names only
// those that carry a volume or LUN. The record's own list still counts when the group cannot be read, as on a crashed
// pool. A logical volume that cannot be opened at all does not hold the group.
int RefuseGroupInUse(const LVMVgInfo& group) {
  orva::Owned<LVMVgSB> live;
  const bool read = LVMVgSBGet(group.szPath, orva::Out(live)) == 1;
  std::vector<std::string> volumes;
  const auto add = [&](const LVMLv* list) {
    for (const LVMLv& lv : orva::Each(list)) {
      std::string path = lv.szPath[0] ? std::string(lv.szPath) : orva::PathIn(group.szPath, lv.szName);
      if (std::ranges::find(volumes, path) == volumes.end()) volumes.push_back(std::move(path));
    }
  };
  if (read && live) add(live->pLvList);
  add(group.pLvList);
  const auto held = deletion::VolumeInUse(volumes, deletion::ExclusiveOpenError);
  if (!held) return 0;
  return FAIL_WITH(OLIBC_ERR_DISK_IN_USE, "%s is in use, refuse to remove lvm on %s", held->c_str(), group.szPath);
}

// With its arrays gone, a member partition may show the LVM label of the array that lay on it. Only labels on the
// space's own disks are wiped: another disk may carry a user's own volume group.
void WipeLabelsOnMembers(const SpaceInfo& space) {
  orva::Owned<OLIBCSzList> disks;
  if (ORVASpaceDiskEnum(&space, orva::Out(disks)) < 0) {
    LOG(LOG_ERR, "Failed to enum disks of space %s", space.szPath);
    return;
  }
  if (LVMPvScan() < 0) return;
  orva::Owned<LVMPvSBList> listed;
  if (LVMPvSBEnum(orva::Out(listed)) < 0) {
    LOG(LOG_ERR, "Failed to enum physical volumes");
    return;
  }
  std::vector<std::string> pvs;
  for (const LVMPvSBList& node : orva::Each(listed.get())) {
    if (node.pPvSB) pvs.emplace_back(node.pPvSB->szPvName);
  }
  for (const std::string& pv : deletion::LabelsOnDisks(pvs, orva::ItemsOf(disks.get()))) {
    LOG(LOG_WARNING, "[Info] remove LVM label left on %s", pv.c_str());
    LVMPvRemove(pv.c_str());
  }
}

// What remains of a top-level space once its devices are gone: its pool id, blocks, scrubbing and map entry. These
// failures are logged only; the space no longer exists.
void ForgetSpace(const SpaceInfo& space, const SpaceMeta* meta) {
  if (meta && meta->szReuseId[0] && ORVAStgCoreResourceRelease(STG_RES_TYPE_POOL, meta->szReuseId, space.szPath) < 0) {
    LOG(LOG_ERR, "Failed to free resource [%d][%s] " ERRSLOT_FMT, STG_RES_TYPE_POOL, meta->szReuseId, ERRSLOT);
  }
  if (ORVASpaceBlockRemove(&space) < 0) LOG(LOG_ERR, "failed to remove orva block on space '%s'", space.szPath);
  if (ORVASpaceDataScrubbingRemoveSection(space.szPath) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove section '%s'", space.szPath);
  }
  if (ORVASpaceDataScrubbingRemoveSpaceFromSchedule(space.szPath) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove '%s' from raid data scrubbing schedule queue", space.szPath);
  }
}

int TearDownTopLevel(const SpaceInfo& space, const SpaceMeta* meta) {
  if (space.pVgInfo) {
    if (RefuseGroupInUse(*space.pVgInfo) < 0) return -1;
    if (LVMRemove(space.pVgInfo->szPath, space.pVgInfo->pPvList) < 0) {
      return FAIL("failed to remove lvm on %s (0x%X)", space.pVgInfo->szPath, OLIBCErrGet());
    }
  }
  if (RemoveArrays(space.pRaidList) < 0) return FAIL("Failed to remove RAID: [%s]", space.szPath);
  if (space.pRaidList) WipeLabelsOnMembers(space);
  ForgetSpace(space, meta);
  return 0;
}

void RedumpMap() {
  if (ORVASpaceMapFileDump() < 0) LOG(LOG_ERR, "failed to re-dump files of space");
}

// The peer's view of the disks changed; its answers do not change the deletion's.
void TellPeer() {
  if (ORVAHAIsRunning() != 1) return;
  ORVAHADrbdAdjustCMinRate();
  ORVAHADumpDiskConfDL(kWholeConfiguration);
  ORVAHACheckRemoteMemorySizeDL(kWholeConfiguration);
}

int DeleteSpace(SpaceInfo& space) {
  orva::Owned<SpaceMeta> meta;
  const bool hasMeta = ORVASpaceMetaGet(space.szPath, orva::Out(meta)) == 0;
  // An SSD cache has no reuse id of its own to miss.
  if (!hasMeta && space.type != SPACE_TYPE_SSD_CACHE) {
    LOG(LOG_ERR, "Failed to get storage pool reuse ID: [%s]", space.szPath);
  }
  if (RemoveLayers(space) < 0) return -1;

  if ((space.type == SPACE_TYPE_POOL || space.type == SPACE_TYPE_UNUSED) && ORVAHAIsRunning() == 1 &&
      ORVAHASpaceDeleteDL(&space) != 0) {
    LOG(LOG_ERR, "failed to delete drbd %s", space.szPath);
  }

  // A pool's logical volume goes alone: the pool's group, arrays, blocks and id stay.
  if (orva::space::IsTopLevel(space)) {
    if (TearDownTopLevel(space, meta.get()) < 0) return -1;
  } else {
    if (ORVASpacePoolLvDelete(space.szParent, space.szPath) < 0) return -1;
    if (OLIBSpaceCacheInfoDelete(&space) < 0) LOG(LOG_ERR, "Fail to delete cache info of space [%s]", space.szPath);
  }
  RedumpMap();
  TellPeer();
  return 0;
}

// Running out of memory part way is a failed deletion like any other: the after action still hears of it.
int RunDeletion(SpaceInfo& space) try { return DeleteSpace(space); }
CATCH_NO_MEMORY(-1)

}  // namespace

int ORVASpaceDelete(const char* szSpacePath) try {
  if (!szSpacePath) return FAIL("Bad parameters");
  orva::Owned<SpaceInfo> space;
  const int found = ORVASpaceInfoGet(szSpacePath, orva::Out(space));
  if (found < 0) return FAIL("Failed to get space info: space path='%s'", szSpacePath);
  if (found == 0) return 0;
  return ORVASpaceDeleteByInfo(space.get());
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDeleteByInfo(SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Bad parameters");
  DeleteHook hook;
  if (!hook.Opened()) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  hook.Before(*pSpace);
  const int result = RunDeletion(*pSpace);
  hook.After(*pSpace, result);
  return result;
}
CATCH_NO_MEMORY(-1)
