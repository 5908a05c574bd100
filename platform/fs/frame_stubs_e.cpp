// Stand-ins for the functions of this service that are still being written.
#include <orva/platform/btrfs.h>
#include <orva/platform/fs.h>

int ORVAFSGetBTRFSUuidFromDisk(const char*, char*, size_t) { return -1; }
int OLIBCBtrfsSubvolInfoGet(int, OLIBCBtrfsSubvolInfo*) { return -1; }
int OLIBCBtrfsSubvolQuotaSizeGet(int, uint64_t*) { return -1; }
