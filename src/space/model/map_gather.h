// Gathering the spaces of the space map from the devices: records in map order and the meta registry's entries.
#pragma once

#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "base/owned.h"
#include "space/model/map_classify.h"

namespace orva::space {

struct GatheredSpaces {
  Chain<SpaceInfo> spaces;
  Chain<SpaceMeta> metas;
  int count = 0;
};

// Finds every space on the devices and classifies it. False when the devices cannot be read as a whole, which ends
// the dump before anything is written; a single array, disk or group that cannot be read is logged and passed over.
// std::bad_alloc when memory runs out.
bool GatherSpaces(GatheredSpaces& gathered);

}  // namespace orva::space
