// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/btrfs.h>

int ORVABtrfsCreateSubVol(const char*) { return -1; }
int ORVABtrfsIsSubVol(const char*) { return -1; }
int ORVABtrfsDeleteSubVol(const char*) { return -1; }
int ORVABtrfsSnapshotTake(const char*, const char*) { return -1; }
int ORVABtrfsSnapshotTakeWithUsrQuotaLimit(const char*, const char*, const char*) { return -1; }
int ORVABtrfsReadOnlySnapshotTake(const char*, const char*) { return -1; }
int ORVABtrfsScrubbing(const char*) { return -1; }
int ORVABtrfsScrubbingResume(const char*) { return -1; }
int ORVABtrfsScrubbingCancel(const char*) { return -1; }
int ORVABtrfsDefrag(const char*) { return -1; }
int BtrfsDefragWithBlackList(const char*, const char* const*) { return -1; }
int ORVABtrfsReadOnlySubvolUsageCal(const OLIBCSzList*, unsigned long*) { return -1; }
int ORVABtrfsSubvolHideAttrSet(const char*, int) { return -1; }
int ORVABtrfsSubvolHideAttrGet(const char*, int*) { return -1; }
int ORVABtrfsSubvolReadOnlyAttrGet(const char*, int*) { return -1; }
int ORVABtrfsSubvolCmprRatioAttrGet(void) { return -1; }
int ORVASnapFillSubvolInfoWithPath(const char*, OLIBCSzHash*) { return -1; }
int ORVABtrfsSubvolUuidGet(const char*, char*, size_t) { return -1; }
int ORVABtrfsListSubvolEx(const char*, const char*, int, OLIBCSzList*) { return -1; }
int ORVABtrfsListSubvol(const char*, const char*, OLIBCSzList*) { return -1; }
BtrfsTreeInfo* ORVABtrfsTreeInfoAlloc(void) { return nullptr; }
void ORVABtrfsTreeInfoFree(BtrfsTreeInfo*) {}
int ORVABtrfsFillTreeInfoWithTreeId(uint64_t, const char*, BtrfsTreeInfo*) { return -1; }
int ORVABtrfsFillTreeInfoWithSubvolPath(const char*, BtrfsTreeInfo*) { return -1; }

#include "fs/btrfs_subvolume_flags.h"
namespace orva::btrfs {
int SubvolFlagsGet(const char*, uint64_t*) { return -1; }
int SubvolFlagsSet(const char*, uint64_t) { return -1; }
}  // namespace orva::btrfs
