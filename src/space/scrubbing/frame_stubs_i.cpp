// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

int ORVASpaceDataScrubbingScheduleCanTrigger(int*) { return -1; }
int ORVASpaceDataSrubbingNextScheTimeGet(time_t*) { return -1; }
int ORVASpaceDataScrubbingSchedulePlanSet(const char*, const char*, const char*, const char*, const char*,
                                          unsigned char) {
  return 0;
}
int ORVASpaceDataScrubbingScheduleReset(void) { return -1; }
