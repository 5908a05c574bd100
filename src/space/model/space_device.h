// The device of a space: its top layer's device, or the space path when no layer is loaded.
#pragma once

#include <orva/storage/space.h>

namespace orva::space {

inline const char* DeviceOf(const SpaceInfo& space) { return space.szTopDev[0] ? space.szTopDev : space.szPath; }

}  // namespace orva::space
