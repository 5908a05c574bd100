// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

// A negative answer ends ORVASpaceDataScrubbingScheduleStatusSet with 0 on a resume, after the
// status text has been stored.
int ORVASpaceDataScrubbingScheRun(void) { return -1; }
int ORVASpaceDataScrubbingNextSpaceGet(char*, size_t) { return -1; }
int ORVASpaceDataScrubbingAllSpaceStatusClean(void) { return -1; }
int ORVASpaceDataScrubbingConfigUpdate(void) { return -1; }
int ORVASpaceDataScrubbingScheSetDone(void) { return -1; }
// A yes-or-no question, so 0 means no; the neighbours answer -1, which callers testing for below 0
// take as a failure.
int ORVASpaceDataScrubbingScheIsDone(void) { return 0; }
int ORVASpaceDataScrubbingScheduleStatusSet(const char*) { return -1; }
int ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(void) { return -1; }
int ORVASpaceDataScrubbingAbnormalSpaceRemove(const struct SpaceInfo*, int) { return -1; }
