// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/btrfs_free_space.h>

int BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(const char*, int*) { return -1; }
int ORVABtrfsFreeSpaceTreeFeatureStatusGet(const char*, int*) { return -1; }
int BtrfsFreeSpaceTreeProgressByUUIDGet(const char*, uint32_t*, uint32_t*, uint32_t*) { return -1; }
int ORVABtrfsFreeSpaceTreeProgressGet(const char*, uint32_t*, uint32_t*, uint32_t*) { return -1; }
int BtrfsFreeSpaceTreeFromUUIDAbortSet(const char*, int) { return -1; }
int ORVABtrfsFreeSpaceTreeAbortSet(const char*, int) { return -1; }
int ORVABtrfsFreeSpaceTreeEnable(const char*) { return -1; }
int ORVABtrfsFreeSpaceAnalysisLoad(const char*, FragAnalysis*) { return -1; }
int ORVABtrfsFreeSpaceAnalysisUpdate(const char*, const FragAnalysis*) { return -1; }
int ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(const char*, long) { return -1; }
int ORVABtrfsIsFreeSpaceFragmented(const char*, int*) { return -1; }
int ORVABtrfsFreeSpaceAnalysisNotify(const char*) { return -1; }
int ORVABtrfsFreeSpaceAnalyze(void) { return -1; }
