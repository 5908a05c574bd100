// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_raid.h>

int FilterFailedDiskPart(const struct FailedDiskInfo*, SpacePartitionList*) { return -1; }
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char*, const OLIBCSzList*) { return -1; }
int ORVASpaceRAIDStripeCacheSizeGetFromConfig(const SpaceInfo*) { return -1; }
int ORVASpaceRAIDStripeCacheSizeSetToConfig(const SpaceInfo*, int) { return -1; }
int ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(const SpaceInfo*) { return -1; }
int ORVASpaceRAIDGroupSplitUnit(void) { return -1; }
int ORVASpaceRebuildTrigger(const SpaceInfo*) { return -1; }
// NOLINTEND
