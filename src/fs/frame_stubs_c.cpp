// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/btrfs_jobs.h>

const char* const gszDefragBlackList[] = {"@HarborKeeper", nullptr};
int ORVAFSDoDataScrubbing(const char*, int) { return -1; }
// No btrfs volume is scrubbed yet: no progress exists.
int ORVAFSDataScrubbingStatus(const char*, uint64_t* pullScrubbed, uint64_t* pullTotal) {
  if (pullScrubbed) *pullScrubbed = 0;
  if (pullTotal) *pullTotal = 0;
  return 0;
}
int ORVAFSCancelDataScrubbing(const char*, int) { return -1; }
int ORVAFSDoDefrag(const char*) { return -1; }
int ORVAFSDefragStatus(const char*, uint64_t*, uint64_t*) { return -1; }
int ORVAFSCancelDefrag(const char*) { return -1; }
int ORVAFSDoRangeDefrag(void) { return -1; }
int ORVAFSGetVolUIInfo(const char*, char*, size_t, char*, size_t) { return -1; }
