// Unused spaces: deploying one as a volume or LUN, turning a top-level volume or LUN back into one, and the clean-up
// of the volume-group device trees and empty device-mapper nodes that no space owns.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_unused.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_filter.h"
#include "util/program.h"

namespace {

constexpr const char* kMapperFolder = "/dev/mapper";
constexpr const char* kCacheNodePrefix = "cachedev_";
// The volume groups "/dev/vg<N>" that pools (from 1) and hybrid volumes (from 1000) can have.
constexpr int kFirstGroup = 1;
constexpr int kLastGroup = 2047;

// The space that a request names: its record, or the one listed under its path.
class RequestedSpace {
 public:
  // A missing path and record set 0x0D00, a path that lists nothing 0x0600.
  explicit RequestedSpace(const SpaceUnusedRAIDDeployIn& input) {
    if (input.pSpace) {
      space_ = input.pSpace;
      return;
    }
    if (!input.szSpacePath) {
      SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
      LOG(LOG_ERR, "Bad parameters");
      return;
    }
    if (ORVASpaceInfoGet(input.szSpacePath, orva::Out(listed_)) != 1) {
      SET_ERROR(OLIBC_ERR_NOT_FOUND);
      LOG(LOG_ERR, "Failed to get space info: [%s]", input.szSpacePath);
      return;
    }
    space_ = listed_.get();
  }
  SpaceInfo* get() const { return space_; }

 private:
  orva::Owned<SpaceInfo> listed_;
  SpaceInfo* space_ = nullptr;
};

void AdjustReplicationRate() {
  if (ORVAHAIsRunning() == 1) ORVAHADrbdAdjustCMinRate();
}

}  // namespace

int ORVASpaceUnusedRAIDDeploy(const SpaceUnusedRAIDDeployIn* pInput, char* szOut, int cbOut) try {
  if (!pInput || !pInput->szReferencePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const RequestedSpace requested(*pInput);
  SpaceInfo* space = requested.get();
  if (!space) return -1;
  if (space->type != SPACE_TYPE_UNUSED) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "space %s is not unused (type %d)", space->szPath, space->type);
  }
  if (ORVASpaceReferencePathUpdate(space, pInput->spaceType, pInput->szReferencePath) < 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to update reference path of %s to %s", space->szPath,
                     pInput->szReferencePath);
  }
  if (ORVAVSpaceCreateAll(space, pInput->fsType, szOut, cbOut) < 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to create virtual space on %s", space->szPath);
  }
  AdjustReplicationRate();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceUnusedRAIDUnDeploy(const SpaceUnusedRAIDDeployIn* pInput, char* szOut, int cbOut) try {
  if (!pInput) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const RequestedSpace requested(*pInput);
  SpaceInfo* space = requested.get();
  if (!space) return -1;
  // A pool's logical volume cannot stand alone as arrays kept aside.
  const bool volumeOrLun = space->type == SPACE_TYPE_VOLUME || space->type == SPACE_TYPE_LUN;
  if (!volumeOrLun || !orva::space::IsTopLevel(*space)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "space %s (type %d) cannot become unused", space->szPath, space->type);
  }
  // The peer's answer does not change this unit's undeployment.
  if (ORVAHAIsActive() == 1) ORVAHASpaceUnusedUndeployDL(space);

  if (ORVAVSpaceDeleteAll(space, szOut, cbOut) < 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to delete virtual space on %s", space->szPath);
  }
  if (ORVASpaceReferencePathUpdate(space, SPACE_TYPE_UNUSED, SPACE_MAP_REFERENCE_UNUSED) < 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to update reference path of %s to %s", space->szPath,
                     SPACE_MAP_REFERENCE_UNUSED);
  }
  if (OLIBSpaceCacheInfoDelete(space) < 0) return FAIL("Fail to delete cache info of space [%s]", space->szPath);
  // A single disk carries no array to keep aside: what stays is the bare disk.
  if (space->deviceType == SPACE_DEVICE_SINGLE) {
    if (ORVASpaceBlockRemove(space) < 0) LOG(LOG_ERR, "Failed to clean orvablock of space %s", space->szPath);
    if (ORVASpaceMapFileDump() < 0) LOG(LOG_ERR, "failed to dump space to file");
  }
  AdjustReplicationRate();
  return 0;
}
CATCH_NO_MEMORY(-1)

namespace {

// The volume groups of every listed space: unused ones have theirs too, and it is live.
std::optional<std::set<std::string>> OwnedGroups() {
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(spaces)) < 0) return std::nullopt;
  std::set<std::string> groups;
  for (const SpaceInfo& space : orva::Each(spaces.get())) {
    if (space.pVgInfo) groups.insert(space.pVgInfo->szPath);
  }
  return groups;
}

std::vector<std::string> NodesWith(const std::vector<std::string>& entries, const std::string& prefix) {
  std::vector<std::string> nodes;
  for (const std::string& name : entries) {
    if (orva::StartsWith(name, prefix)) nodes.push_back(orva::PathIn(kMapperFolder, name));
  }
  return nodes;
}

enum class TableRead { kRemoved, kKept, kUnreadable };

// A node whose table is empty maps nothing: a leftover of a device that is gone.
TableRead RemoveIfEmpty(const std::string& node) {
  const auto table = orva::ReadProgram({"/sbin/dmsetup", "table", node});
  if (!table || !table->Succeeded()) {
    LOG(LOG_ERR, "Fail to do [/sbin/dmsetup table %s]", node.c_str());
    return TableRead::kUnreadable;
  }
  if (!orva::TrimLine(table->text).empty()) return TableRead::kKept;
  LOG(LOG_ERR, "Remove [%s]", node.c_str());
  if (orva::RunCommand({"/bin/rm", "-f", node}) != 0) LOG(LOG_ERR, "Fail to remove [%s]", node.c_str());
  return TableRead::kRemoved;
}

void Clean() {
  const auto owned = OwnedGroups();
  if (!owned) {
    LOG(LOG_ERR, "Failed to get space info.\n");
    return;
  }
  auto entries = orva::EntriesOf(kMapperFolder);
  for (int number = kFirstGroup; number <= kLastGroup; ++number) {
    const std::string group = orva::Format("/dev/vg%d", number);
    if (orva::Exists(group) && !owned->contains(group)) {
      LOG(LOG_ERR, "Remove [%s]", group.c_str());
      LVMRemoveDev(group.c_str());
      entries = orva::EntriesOf(kMapperFolder);
    }
    for (const std::string& node : NodesWith(entries, orva::Format("vg%d-", number))) RemoveIfEmpty(node);
  }
  for (const std::string& node : NodesWith(orva::EntriesOf(kMapperFolder), kCacheNodePrefix)) {
    if (RemoveIfEmpty(node) == TableRead::kUnreadable) break;
  }
}

}  // namespace

void ORVASpaceUnusedBlockDeviceClean(void) try { Clean(); }
CATCH_NO_MEMORY()
