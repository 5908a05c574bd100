// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_size.h>


#include "base/log.h"

int ORVASpaceSizeEstimate(SizeEstimateInput*, uint64_t*, uint32_t*) { return -1; }
int ORVASpaceCacheSizeEstimate(const OLIBCSzList*, RAIDLevelMask, uint64_t*) { return -1; }
int ORVASpaceIsSpaceSizeFull(void) { return -1; }

// Without the HA library there is no size limit.
uint64_t ORVASpaceSizeLimitGet(void) { return 0; }
#include <orva/storage/space_trim.h>
int ORVASpaceTrimEnableGet(const char*, int*, long*) { return -1; }
int ORVASpaceTrimEnableSet(const char*, int, long) { return -1; }
int ORVASpaceTrimAndScheduleDisable(const char*) { return -1; }
int ORVASpaceTrimSupport(const SpaceInfo*, int*) { return -1; }
// NOLINTEND
