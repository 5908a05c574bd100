// The rescan: the ids of every space that exists are recorded again, so that a lost registry or objects made before
// it never lead to an id handed out twice.
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "resource/registry.h"
#include "resource/rescan_plan.h"

namespace {

using Kind = orva::resource::RescanStep::Kind;

// Failures are logged and not returned, so one step that cannot be registered does not keep the
// later ones from being tried.
void Record(const orva::resource::RescanStep& step) {
  const char* path = step.path.c_str();
  char id[orva::resource::kSpaceIdSize] = "";
  switch (step.kind) {
    case Kind::kVolumeGroup:
      if (ORVAStgCoreResourceRegisterVG(path, step.owner.c_str()) < 0) LOG(LOG_ERR, "Failed to register lvm %s", path);
      return;
    case Kind::kRaid:
      if (ORVAStgCoreResourceRegisterRaid(path) < 0) LOG(LOG_ERR, "Failed to register raid %s", path);
      return;
    case Kind::kVolume:
      if (ORVAStgCoreResourceRegisterVolume(path, step.owner.c_str()) < 0) {
        LOG(LOG_ERR, "Failed to register volume %s", path);
      }
      return;
    case Kind::kPoolId:
      // A result below 1 counts as no id, so 0 ends here as well as a negative error. The register
      // call in the next branch therefore runs only after the call has reported success in filling
      // id.
      if (ORVASpaceStoagePoolReuseIDGet(step.space, id, sizeof id) < 1) {
        LOG(LOG_ERR, "Failed to get reuse id of %s", path);
      } else if (ORVAStgCoreResourceRegister(STG_RES_TYPE_POOL, id, step.owner.c_str()) < 0) {
        LOG(LOG_ERR, "Failed to register reuse id %s", id);
      }
      return;
    case Kind::kCacheId:
      if (ORVASpaceSsdCacheIdGet(step.space, id, sizeof id) < 1) {
        LOG(LOG_ERR, "Failed to get ssd id of %s", path);
      } else if (ORVAStgCoreResourceRegister(STG_RES_TYPE_SSD_CACHE, id, step.owner.c_str()) < 0) {
        LOG(LOG_ERR, "Failed to register cache id %s", id);
      }
      return;
  }
}

}  // namespace

// Each step carries a pointer into the enumerated list, and the kPoolId and kCacheId steps hand it
// on to look up their ids. The list must therefore stay owned by spaces until the loop has
// recorded the last step.
void ORVAStgCoreResourceRescan(void) try {
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_ALL, Out(spaces)) < 0) {
    LOG(LOG_ERR, "Failed to enum space");
    return;
  }
  // The plan is complete before the first registration, so nothing recorded here can change which
  // steps follow.
  for (const auto& step : orva::resource::RescanPlan(spaces.get())) Record(step);
}
CATCH_NO_MEMORY()
