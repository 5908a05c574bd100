// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

int ORVASpaceDataScrubbingScheduleSet(const struct SpaceInfo*, const char*) { return -1; }
int ORVASpaceDataScrubbingAddSpaceToSchedule(const char*) { return -1; }
int ORVASpaceDataScrubbingScheOverviewListGet(char*, size_t) { return -1; }
void ORVASpaceDataScrubbingScheEmitToUI(void) {}

// No space waits in the queue yet.
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* spacePath) { return spacePath ? 0 : -1; }
