// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

int ORVASpaceDataScrubbingConfigSync(void) { return -1; }

// No copy of the scrubbing status is ever kept for an HA peer yet: there is nothing to take over.
int ORVASpaceDataScrubbingConfigMigrate(void) { return 0; }
