// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_size.h>
#include <orva/storage/space_fast_repair.h>

#include "base/log.h"

int ORVASpaceSizeEstimate(SizeEstimateInput*, uint64_t*, uint32_t*) { return -1; }
int ORVASpaceCacheSizeEstimate(const OLIBCSzList*, RAIDLevelMask, uint64_t*) { return -1; }
int ORVASpaceIsSpaceSizeFull(void) { return -1; }
int ORVAFastRepairConfigEnableGet(void) { return -1; }
int ORVAFastRepairConfigEnableSet(int) { return -1; }
int ORVAFastRepairConfigAutoScrubbingGet(void) { return -1; }
int ORVAFastRepairConfigAutoScrubbingSet(int) { return -1; }
int ORVAFastRepairConfigMaxUsageGet(void) { return -1; }
int ORVAFastRepairConfigMaxUsageSet(int) { return -1; }
int ORVAFastRepairConfigMinHintSizeMBGet(void) { return -1; }
int ORVAFastRepairConfigMinHintSizeMBSet(int) { return -1; }
int ORVAFastRepairCheck(const SpaceInfo*, FastRepairCheckResult*) { return -1; }
int ORVAFeedHintCheck(const SpaceInfo*, FastRepairCheckResult*) { return -1; }
int SpaceFastRepairFeedHintsStart(const char*) { return -1; }
int ORVAFastRepairTryFeedHints(const SpaceInfo*) { return -1; }
int ORVAFastRepairTryFeedHintsOnlyVolume(const SpaceInfo*) { return -1; }

// Without the HA library there is no size limit.
uint64_t ORVASpaceSizeLimitGet(void) { return 0; }
// NOLINTEND
