// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
#include <orva/storage/data_scrubbing.h>

// No copy of the scrubbing status is ever kept for an HA peer: there is nothing to take over.
int ORVASpaceDataScrubbingConfigMigrate(void) { return 0; }
