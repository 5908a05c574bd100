// Stand-ins while the real functions are written.
#include <orva/storage/fs.h>
int ORVAFSCheck(const char*) { return -1; }
int FSCheckToolPathGet(int, char*) { return -1; }
int ORVAFstabAddWithOpts(const char*, const char*, const char*, const char*) { return -1; }
int ORVAFstabRemove(const char*) { return -1; }
int ORVAFsGetRemapFilePath(const char*, char*, size_t) { return -1; }
int ORVAFsIsVolumeNeedFsck(const char*) { return -1; }
int FSSetAutoFsck(const char*, char*, int) { return -1; }
int FSClearNoUsedAutoCheck(void) { return -1; }
int ORVAFSExt3CheckBadFileArchive(const char*, int*) { return -1; }
int ORVAFSExt3ClearBadFileArchive(const char*) { return -1; }
int FSExt4LazyinitInfo(const char*, int*, int*) { return -1; }
int OLIBFSCheckInodeStatus(const FSInfo*, uint64_t, float) { return -1; }
int ORVAFSSetNodatacow(const char*) { return -1; }
int ORVAFSSetCompressionType(const char*, const char*, size_t) { return -1; }
int ORVAFSSetCompression(const char*) { return -1; }
int ORVAFSFallocate(int, int, uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
int FSShortDevName(const char*, char*, size_t) { return -1; }
int ORVAFSGetDiskNameByDevice(const char*, char*, size_t) { return -1; }
