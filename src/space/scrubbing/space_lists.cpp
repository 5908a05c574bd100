// The scrubbing lists of a space: its parity arrays and its btrfs volumes.
#include "space/scrubbing/space_lists.h"

#include <memory>
#include <new>

#include <orva/platform/containers.h>
#include <orva/platform/fs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/lvm.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace orva::scrubbing {
namespace {

// Room of the volume list as the appliance's callers allocate it.
constexpr int kVolumeListSize = 512;

bool HoldsBtrfs(const char* mountPath) {
  return ORVAGetFSType(mountPath, ORVA_GET_FS_TYPE_MOUNT_POINT) == ORVA_FS_BTRFS;
}

// A list whose nodes point at records that another owner frees.
struct FreeNodesOnly {
  void operator()(RAIDList* list) const { RAIDListFreeKeepRAIDInfo(list); }
};
using Nodes = std::unique_ptr<RAIDList, FreeNodesOnly>;

// A push lands right after the head, so the first array is pushed first and the others in reverse to keep the
// space's order.
Nodes NodesOf(const std::vector<RAIDInfo*>& arrays) {
  // Owns the list from the first push on, so that a later push that throws does not leak it.
  // Pushes land behind the head, which therefore stays the same, and one reset is enough.
  Nodes nodes;
  RAIDList* head = nullptr;
  const auto push = [&](RAIDInfo* array) {
    if (RAIDListPush(&head, array) < 0) throw std::bad_alloc();
    if (!nodes) nodes.reset(head);
  };
  if (arrays.empty()) return nodes;
  push(arrays.front());
  // For arrays A, B, C: A is in already, C gives A C, then B gives A B C. The loop stops one short
  // of the reverse end because that last element is A.
  for (auto array = arrays.rbegin(); array + 1 != arrays.rend(); ++array) push(*array);
  return nodes;
}

Owned<OLIBCSzList> ListOfVolumes(const std::vector<std::string>& volumes) {
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(kVolumeListSize));
  if (!list) throw std::bad_alloc();
  OLIBCSzList* raw = list.get();
  for (const std::string& volume : volumes) {
    if (OLIBCSzListPush(&raw, volume.c_str()) < 0) throw std::bad_alloc();
  }
  return list;
}

}  // namespace

std::vector<RAIDInfo*> ParityArraysOf(const SpaceInfo& space) {
  std::vector<RAIDInfo*> arrays;
  for (const auto& node : Each(space.pRaidList)) {
    // The level is tested as a bit mask, so one test covers the parity levels together. A node
    // without a record is passed over.
    if (node.pInfo && (node.pInfo->level & RAID_LEVELS_PARITY)) arrays.push_back(node.pInfo);
  }
  return arrays;
}

std::vector<std::string> BtrfsVolumesOf(const SpaceInfo& space) {
  // A volume space answers for its own mount path alone. Other kinds are looked up through their
  // volume group, and without a group they have no volumes.
  if (space.type == SPACE_TYPE_VOLUME) {
    if (HoldsBtrfs(space.szReference)) return {space.szReference};
    return {};
  }
  std::vector<std::string> volumes;
  if (!space.pVgInfo) return volumes;
  for (const auto& lv : Each(space.pVgInfo->pLvList)) {
    if (lv.type == SPACE_TYPE_VOLUME && HoldsBtrfs(lv.szReference)) volumes.emplace_back(lv.szReference);
  }
  return volumes;
}

std::string ArraySectionOf(const RAIDInfo& array) { return "md" + std::to_string(array.mdNumber); }

std::string VolumeSectionOf(std::string_view volumePath) {
  // A path without a slash is taken whole. In "/volume1" the slash is at 0, so the name starts at
  // 1.
  const auto slash = volumePath.rfind('/');
  return std::string(slash == std::string_view::npos ? volumePath : volumePath.substr(slash + 1));
}

}  // namespace orva::scrubbing

int ORVASpaceDataScrubbingListGetBySpace(const SpaceInfo* pSpace, RAIDList** ppRAIDList, OLIBCSzList** ppVolumes) try {
  // The outputs must come in as null, so that a list the caller still holds is not overwritten.
  if (!pSpace || !ppRAIDList || !ppVolumes || *ppRAIDList || *ppVolumes) return FAIL("Scrubbing:Bad parameter");
  // Both lists are built before either is handed over, so running out of memory leaves both
  // outputs null. Without parity arrays the array list is null even on success, while the volume
  // list is allocated even when it is empty. The array nodes point into pSpace, which must outlive
  // them.
  auto arrays = orva::scrubbing::NodesOf(orva::scrubbing::ParityArraysOf(*pSpace));
  auto volumes = orva::scrubbing::ListOfVolumes(orva::scrubbing::BtrfsVolumesOf(*pSpace));
  *ppRAIDList = arrays.release();
  *ppVolumes = volumes.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingListGetBySpaceName(const char* szSpacePath, SpaceInfo** ppSpace, RAIDList** ppRAIDList,
                                             OLIBCSzList** ppVolumes) try {
  if (!szSpacePath || !ppSpace || *ppSpace) return FAIL("Scrubbing:Bad parameter");
  orva::Owned<SpaceInfo> space;
  if (ORVASpaceInfoGet(szSpacePath, orva::Out(space)) < 1) {
    return FAIL("Scrubbing:Fail to get info of space '%s'", szSpacePath);
  }
  // The space is handed over once the lists exist; on failure it is freed here. The array nodes
  // point into it, so the caller must keep it as long as it uses them.
  if (ORVASpaceDataScrubbingListGetBySpace(space.get(), ppRAIDList, ppVolumes) < 0) return -1;
  *ppSpace = space.release();
  return 0;
}
CATCH_NO_MEMORY(-1)
