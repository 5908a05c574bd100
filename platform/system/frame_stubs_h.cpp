// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/platform/system.h>

int ORVACSystemdStop(const char*) { return 0; }
int ORVACSystemdStart(const char*) { return 0; }
// NOLINTEND
