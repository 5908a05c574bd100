// What the filter, the listing and the predicates tell records and their member disks apart by.
#pragma once

#include <cstdint>
#include <string_view>

#include <orva/storage/space.h>

namespace orva::space {

// One of the five kinds of space; any other value in a record is a bad type.
inline bool IsSpaceType(uint32_t type) {
  switch (type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
      return true;
    default:
      return false;
  }
}

// A space whose path is its parent's stands alone (a pool, a cache, a volume of its own); any other is a pool's
// volume or LUN.
inline bool IsTopLevel(const SpaceInfo& space) { return std::string_view(space.szPath) == space.szParent; }

}  // namespace orva::space
