// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_convert.h>

int ORVAStgCoreSpaceConvertJVXVolumeToPool(const JVXPoolConvertInput*) { return -1; }
// NOLINTEND
