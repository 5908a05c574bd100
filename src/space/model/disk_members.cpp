// Which disks carry a space, how many of them failed, and whether a disk is already taken by some space.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/model.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_repair.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "raid/raid_common.h"
#include "space/model/disk_rules.h"
#include "space/model/pool_lv_names.h"

namespace {

constexpr std::size_t kDiskPathRoom = 128;
// The layout version a space is taken to have until one of its disks shows an older one.
constexpr int kNewestLayoutVersion = 8;

// What two names of one disk have in common: "sda" for "/dev/sda", "sda" and "/dev/sda3".
std::string DiskKey(const char* path) {
  return orva::space::DiskKeyOf(path).value_or(std::string(orva::space::pool_lv::LastComponent(path)));
}

// The slots of an array that no member fills, spares counted as filling them.
int MissingMembers(const RAIDInfo& array) {
  return std::max(0, array.raidDisks - array.activeDisks - array.spareDisks);
}

int SumOfMissing(const SpaceInfo& space) {
  int missing = 0;
  for (const auto& node : orva::Each(space.pRaidList)) {
    if (node.pInfo) missing += MissingMembers(*node.pInfo);
  }
  return missing;
}

// For JVX: an array also loses the members that still work on a disk that was found failing; the space needs as
// many new disks as its worst array.
int JvxFailures(const SpaceInfo& space) {
  orva::Owned<FailedDiskInfo> failed;
  if (ORVAStgCoreSpaceFailedDiskInfoGet(&space, orva::Out(failed)) < 0) {
    LOG(LOG_ERR, "Failed to get failed disk info: [%s] " ERRSLOT_FMT, space.szPath, ERRSLOT);
    return 0;
  }
  std::set<std::string> failedDisks;
  for (const auto& disk : orva::Each(failed.get()))
    failedDisks.insert(std::string(orva::space::pool_lv::LastComponent(disk.szDisk)));
  int worst = 0;
  for (const auto& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    int count = MissingMembers(*node.pInfo);
    for (const auto& member : orva::Each(node.pInfo->pDisks)) {
      if (orva::raid::IsFailedMember(member.state)) continue;
      char disk[kDiskPathRoom] = "";
      if (ORVADiskPartitionNumGet(member.szPath, disk, sizeof disk) >= 0 && failedDisks.count(disk)) ++count;
    }
    worst = std::max(worst, count);
  }
  return worst;
}

}  // namespace

namespace orva::space {

int DisksInUse(const OLIBCSzList& disks, const SpaceLister& list) {
  if (disks.count == 0) return 0;
  Owned<SpaceInfo> spaces;
  if (list(SPACE_TYPES_ALL, Out(spaces)) < 0) return FAIL("Failed to enum spaces'");
  std::set<std::string> used;
  for (auto& space : Each(spaces.get())) {
    Owned<OLIBCSzList> members;
    if (ORVASpaceDiskEnum(&space, Out(members)) < 0) return FAIL("Failed to get disks of space [%s]", space.szPath);
    for (int i = 0; i < members->count; ++i) used.insert(DiskKey(members->items[i]));
  }
  for (int i = 0; i < disks.count; ++i) {
    if (used.count(DiskKey(disks.items[i]))) return 1;
  }
  return 0;
}

}  // namespace orva::space

int ORVASpaceDiskEnum(const SpaceInfo* pSpace, OLIBCSzList** ppList) try {
  if (!pSpace || !ppList) return FAIL("Bad parameters");
  std::vector<std::string> disks;
  if (*ppList) disks.assign((*ppList)->items, (*ppList)->items + (*ppList)->count);
  std::sort(disks.begin(), disks.end());
  // A member that names no disk (a device the platform does not know) is passed over: it carries no disk that a
  // caller could hand in.
  const auto add = [&](const char* path) {
    auto disk = orva::raid::WholeDiskOf(path);
    if (!disk) {
      LOG(LOG_WARNING, "Bad disk path [%s]", path);
      return;
    }
    if (std::find(disks.begin(), disks.end(), *disk) == disks.end()) disks.push_back(std::move(*disk));
  };
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
    add(pSpace->szPath);
  } else {
    for (const auto& node : orva::Each(pSpace->pRaidList)) {
      if (!node.pInfo) continue;
      for (const auto& member : orva::Each(node.pInfo->pDisks)) add(member.szPath);
    }
  }
  if (*ppList) {
    OLIBCSzListRemoveAll(*ppList);
  } else if (!(*ppList = OLIBCSzListAlloc(static_cast<int>(disks.size())))) {
    return FAIL("Failed to alloc disk list");
  }
  for (const std::string& disk : disks) {
    if (OLIBCSzListPush(ppList, disk.c_str()) < 0) return FAIL("Failed to list disk [%s]", disk.c_str());
  }
  return (*ppList)->count;
}
CATCH_NO_MEMORY(-1)

int GetSpaceDiskFailureCount(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Bad parameters");
  switch (pSpace->deviceType) {
    case SPACE_DEVICE_SINGLE:
      return 0;
    case SPACE_DEVICE_JVX:
      return JvxFailures(*pSpace);
    default:
      return SumOfMissing(*pSpace);
  }
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskIsInUse(const OLIBCSzList* pDisks) try {
  if (!pDisks) return 0;
  return orva::space::DisksInUse(*pDisks, ORVASpaceInfoEnum);
}
CATCH_NO_MEMORY(-1)

int OLIBSpaceDiskPartitionGet(const SpaceInfo* pSpace, int* pLayoutVersion) try {
  if (!pSpace || !pLayoutVersion) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzList> disks;
  if (ORVASpaceDiskEnum(pSpace, orva::Out(disks)) < 0) return FAIL("Failed to get disks of space [%s]", pSpace->szPath);
  const int raid = OLIBCSupportRAID();
  int lowest = kNewestLayoutVersion;
  for (int i = 0; i < disks->count; ++i) {
    int version = 0;
    if (BlORVACheckPartitionLayout(disks->items[i], raid, &version) == 1) {
      lowest = std::min(lowest, version);
    } else {
      LOG(LOG_ERR, "Fail to check partition layout version of [%s]", disks->items[i]);
    }
  }
  *pLayoutVersion = lowest;
  return 0;
}
CATCH_NO_MEMORY(-1)
