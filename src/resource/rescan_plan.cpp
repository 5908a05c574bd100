/*
 * Turns a list of space records into an ordered list of registrations without carrying out any of
 * them. Each record passes a state test and then independent tests on its type, so one space can
 * yield several steps or none. The steps copy their paths and owners as strings but point back at
 * the record, so the list must outlive the plan.
 */
#include "resource/rescan_plan.h"

#include <string_view>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>

#include "base/list.h"

namespace orva::resource {
namespace {

// The view makes this a comparison of text, not of pointers: a space is top level when it is named
// as its own parent.
bool IsTopLevel(const SpaceInfo& space) { return std::string_view(space.szPath) == space.szParent; }

void AddArrays(const SpaceInfo& space, std::vector<RescanStep>& steps) {
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (node.pInfo) steps.push_back({RescanStep::Kind::kRaid, &space, node.pInfo->szPath, {}});
  }
}

bool OwnsArraysAndPoolId(uint32_t type) {
  return type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_LUN || type == SPACE_TYPE_POOL || type == SPACE_TYPE_UNUSED;
}

}  // namespace

std::vector<RescanStep> RescanPlan(const SpaceInfo* spaces) {
  std::vector<RescanStep> steps;
  for (const SpaceInfo& space : Each(spaces)) {
    if (ORVASpaceIsTransientState(&space)) continue;
    // The device type limits only this block: a top-level volume on SPACE_DEVICE_SINGLE still gets
    // its kVolume step below, but no group, array or pool id step.
    if (OwnsArraysAndPoolId(space.type) && IsTopLevel(space) && space.deviceType != SPACE_DEVICE_SINGLE) {
      // Outside pools the record's own UUID is its logical volume's, so the group is recorded by what it says itself.
      if (space.pVgInfo) {
        steps.push_back({RescanStep::Kind::kVolumeGroup, &space, space.pVgInfo->szPath, space.pVgInfo->szUUID});
      }
      AddArrays(space, steps);
      steps.push_back({RescanStep::Kind::kPoolId, &space, space.szPath, space.szPath});
    }
    if (space.type == SPACE_TYPE_VOLUME) {
      // An empty szTopDev means there is no separate top device, and the space's own path becomes
      // the owner.
      const char* device = space.szTopDev[0] ? space.szTopDev : space.szPath;
      steps.push_back({RescanStep::Kind::kVolume, &space, space.szReference, device});
    }
    // A cache needs neither the top-level test nor a device type to have its arrays recorded.
    if (space.type == SPACE_TYPE_SSD_CACHE) {
      AddArrays(space, steps);
      steps.push_back({RescanStep::Kind::kCacheId, &space, space.szPath, space.szUUID});
    }
  }
  return steps;
}

}  // namespace orva::resource
