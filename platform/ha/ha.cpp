#include <orva/platform/ha.h>

// No high-availability service is installed on this system: it never runs, so this unit is never an active node.
int ORVAHAIsRunning(void) { return 0; }

int ORVAHAIsActive(void) { return 0; }
