// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

int ORVASpaceDataScrubbingStatusGet(const struct SpaceInfo*, char*, size_t) { return -1; }
int ORVASpaceDataScrubbingIsDone(const char*) { return 0; }
int ORVASpaceDataScrubbingIsRunning(const struct SpaceInfo*) { return 0; }
int ORVASpaceDataScrubbingIsManualRunning(const struct SpaceInfo*) { return 0; }
int ORVASpaceDataScrubbingIsAllMemberDone(const struct SpaceInfo*) { return 0; }
int ORVASpaceDataScrubbingListGetBySpace(const struct SpaceInfo*, struct RAIDList**, OLIBCSzList**) { return -1; }
int ORVASpaceDataScrubbingListGetBySpaceName(const char*, struct SpaceInfo**, struct RAIDList**, OLIBCSzList**) {
  return -1;
}

// No space waits in the queue and no progress is made yet.
int ORVASpaceDataScrubbingIsScheduled(const char*) { return 0; }
int ORVASpaceDataScrubbingProgressGet(const SpaceInfo* space, uint64_t* done, uint64_t* total) {
  if (done) *done = 0;
  if (total) *total = 0;
  return space && done && total ? 0 : -1;
}
