// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_add_disk.h>

int FilterFailedDiskPart(const struct FailedDiskInfo*, SpacePartitionList*) { return -1; }
// NOLINTEND
