// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/platform/disk.h>
#include <orva/platform/scheduler.h>

int ORVASchedTaskRemove(long) { return -1; }
int ORVADiskIsTrimOff(const char*) { return -1; }
int ORVADiskIsDZATOff(const char*) { return -1; }
// NOLINTEND
