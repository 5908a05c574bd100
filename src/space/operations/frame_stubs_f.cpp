// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_repair.h>
#include <orva/storage/space_replace.h>

int ORVASpaceRepair(const AddDiskInput*) { return -1; }
int ORVASpaceFaultyDiskDeactivate(const SpaceInfo*) { return -1; }
int DiskDeactivate(const char*) { return -1; }
int ORVASpaceDiskReplace(const AddDiskInput*) { return -1; }
// NOLINTEND
