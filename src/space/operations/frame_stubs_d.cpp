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
// NOLINTEND
