// The decisions of space creation that need no device.
#include "space/operations/create_plan.h"

#include <algorithm>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_map.h>

namespace orva::space::creation {

bool IsUnderConstruction(const SpaceInfo& space, const std::set<std::string>& mappedPaths) {
  return ORVASpaceIsTransientState(&space) == 1 && !mappedPaths.count(space.szPath);
}

std::vector<std::string> PlanMdPaths(const MdPathRequest& request) {
  std::vector<std::string> paths;
  if (request.arrays > 0 && static_cast<int>(request.given.size()) == request.arrays) {
    paths = request.given;
  } else if (request.withGroup || request.devPath.empty()) {
    paths.assign(static_cast<std::size_t>(std::max(request.arrays, 0)), std::string());
  } else {
    paths.push_back(request.devPath);
  }
  for (std::size_t i = 0; i < paths.size() && i < request.targets.size(); ++i) {
    if (!request.targets[i].empty()) paths[i] = request.targets[i];
  }
  return paths;
}

std::optional<std::string> ReferenceOf(uint32_t spaceType, const std::string& given) {
  switch (spaceType) {
    case SPACE_TYPE_POOL:
      return SPACE_MAP_REFERENCE_POOL;
    case SPACE_TYPE_UNUSED:
      return SPACE_MAP_REFERENCE_UNUSED;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
      return given;
    default:
      return std::nullopt;
  }
}

int SyncStepOf(uint32_t level, bool singleDisk) {
  if (!(level & RAID_LEVELS_REDUNDANT) || singleDisk || level == RAID_LEVEL_RAIDQ4) return SPACE_PROGRESS_FULL_PASS;
  return level == RAID_LEVEL_RAID1 ? SPACE_PROGRESS_RAID1_SYNC : SPACE_PROGRESS_PARITY_SYNC;
}

}  // namespace orva::space::creation
