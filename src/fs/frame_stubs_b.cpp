// Stand-ins for the functions of this folder that are still being written.
#include <orva/storage/btrfs_snapshot.h>

const char* const _gWhiteList[BTRFS_SNAPSHOT_FOLDERS] = {"@sharesnap", "@iSCSI/Snapshot"};
unsigned long ORVABtrfsSnapCountMaximumGet(void) { return 0; }
int ORVABtrfsSnapCountGet(void) { return -1; }
int ORVABtrfsSnapCountSync(void) { return -1; }
int ORVABtrfsSnapCountReachMaxCheck(void) { return -1; }
int ORVABtrfsVolSnapCountGet(const char*, int*, int) { return -1; }
int ORVABtrfsVolSnapCountUpdate(const char*, int) { return -1; }
int ORVABtrfsVolSnapCountSync(const char*) { return -1; }
int ORVABtrfsSnapWhitePathListGet(const char*, OLIBCSzList*) { return -1; }
int ORVABtrfsMarkSubvolDeleted(const char*, char*, size_t) { return -1; }
void ORVABtrfsDeletedSubvolClean(void) {}
int ORVABtrfsDeleteSubvolFaultTolerant(const char*) { return -1; }
int ORVABtrfsDeleteSubvolListFaultTolerant(const char*, const OLIBCSzList*) { return -1; }
int ORVABtrfsDeletedSubvolAdd(const char*, const char*) { return -1; }
int ORVABtrfsDeletedSubvolGet(const char*, OLIBCSzHash*) { return -1; }
