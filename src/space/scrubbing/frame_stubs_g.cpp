// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

// From here down a call answers -1 at once: no parameter is read, so null is taken as well, and
// the error slot keeps the code an earlier step left there.
int ORVADoDataScrubbingEntry(const struct SpaceInfo*, int) { return -1; }
int ORVASpaceDataScrubbingStart(const struct SpaceInfo*, const OLIBCSzList*, const struct RAIDList*, int) { return -1; }
int ORVADoDataScrubbing(const struct RAIDList*) { return -1; }
int ORVASpaceDataScrubbingStop(const struct SpaceInfo*, const OLIBCSzList*, const struct RAIDList*, int) { return -1; }
int ORVACancelDataScrubbingEntry(const struct SpaceInfo*, int) { return -1; }
int ORVACancelDataScrubbing(const struct RAIDList*, int) { return -1; }
int ORVASpaceDataScrubbingSpaceSetDone(const struct SpaceInfo*) { return -1; }
// Being below 0, this answer makes ORVASpaceDataScrubbingAbnormalSpaceRemove fail for a top-level
// space that is not queued.
int ORVASpaceDataScrubbingAllMemberStatusClean(const struct SpaceInfo*) { return -1; }
int ORVASpaceDataScrubbingUpdateAfterMdDone(const struct SpaceInfo*, int, int) { return -1; }
