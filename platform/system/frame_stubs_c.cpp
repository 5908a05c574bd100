// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/platform/system.h>

int ORVASysMemInfoGet(ORVASysMemInfo*) { return -1; }
// NOLINTEND
