// The listings of spaces that callers ask for.
#include <orva/storage/space.h>

#include "base/no_memory.h"
#include "space/model/space_listing.h"

namespace {

int TopLevel(unsigned int typeMask, SpaceInfo** ppList) {
  SpaceFilter filter{};
  filter.pTypeMask = &typeMask;
  filter.blTopLevel = 1;
  return ORVASpaceInfoFilter(&filter, ppList);
}

}  // namespace

int ORVASpaceInfoFilter(const SpaceFilter* pFilter, SpaceInfo** ppList) try {
  return orva::space::ListSpaces(pFilter, ppList, orva::space::ListingSources{});
}
CATCH_NO_MEMORY(-1)

int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  SpaceFilter filter{};
  filter.pTypeMask = &typeMask;
  return ORVASpaceInfoFilter(&filter, list);
}

int ORVASpacePoolInfoEnum(SpaceInfo** ppList) { return TopLevel(SPACE_TYPES_NO_CACHE, ppList); }

int ORVASpacePoolCacheInfoEnum(SpaceInfo** ppList) { return TopLevel(SPACE_TYPES_ALL, ppList); }
