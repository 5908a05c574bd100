// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_jvx.h>


#include "base/log.h"

int ORVASpaceJVXAddDisk(const AddDiskInput*, int) { return -1; }
int ORVASpaceJVXAddPartition(const AddDiskInput*, SpacePartitionList*, RAIDAction*) { return -1; }
int ORVASpaceJVXDiskProtectGetByRaidLevel(RAIDLevelMask, int) { return -1; }
int ORVASpaceJVXDiskProtectGet(const SpaceInfo*) { return -1; }
int ORVASpaceJVXUnusedPartitionGet(const SpaceInfo*, const OLIBCSzList*, const OLIBCSzList*, SpacePartitionList**) { return -1; }

// No JVX space is examined for failing disks yet: none reads as fake-normal, and none has failed disks listed.
int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo*, int* pFailedDisks) {
  if (pFailedDisks) *pFailedDisks = 0;
  return 0;
}
int ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(const SpaceInfo*) { return 0; }
#include <orva/storage/space_fast_repair.h>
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
// NOLINTEND
