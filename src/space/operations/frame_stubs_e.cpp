// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_expand.h>

int ORVASpaceExpand(const AddDiskInput*) { return -1; }
int ORVASpaceExpandUnalloc(const AddDiskInput*) { return -1; }
int ORVASpaceExpandByCreateRAID(const SpaceInfo*, RAIDLevelMask, const OLIBCSzList*) { return -1; }
int ORVASpaceExpandUnfinishedJVX(const AddDiskInput*, int) { return -1; }
// NOLINTEND
