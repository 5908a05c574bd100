// Gathering the spaces of the space map from the devices: records in map order and the meta registry's entries.
#pragma once

#include "space/model/map_plan.h"

namespace orva::space {

// Finds every space on the devices and classifies it. False when the devices cannot be read as a whole, or when an
// array must be taken over from a previous map that cannot tell its space; either ends the dump before anything is
// written. A single array, disk or group that cannot be read is logged and passed over. std::bad_alloc when memory
// runs out.
bool GatherSpaces(GatheredSpaces& gathered);

// Reads what the previous map held, for the arrays taken over from it: the listings of its spaces (withheld while
// the no-volume marker exists), the map file itself when they cannot be had, and the registry's entries.
// std::bad_alloc when memory runs out.
PreviousMap ReadPreviousMap();

}  // namespace orva::space
