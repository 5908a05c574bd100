// Stand-ins while the real functions are written.
#include "base/log.h"
#include <orva/storage/btrfs.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>
int ORVAVolumeExpand(const SpaceInfo*) { return -1; }
int ORVAVolMaxSizeGet(const char*, uint64_t*, int) { return -1; }
int ORVAVolExpansible(const char*) { return -1; }
int ORVAFSGetExpansibleSizeLimit(const char*, uint64_t*) { return -1; }
int ORVAFSGetFSSizeLimit(uint64_t*) { return -1; }
uint64_t FSGetDeviceExpansibleMaxSize(const char*) { return 0; }
int ORVAFSExpand(const char*) { return -1; }
int FSExt4ExpansibleQuery(const char*, uint64_t) { return -1; }
int FSExt4SizeGet(const char*, uint64_t*) { return -1; }
int ORVAFSReserveSpaceForOnlineResizeGet(const char*, uint64_t*) { return -1; }
int FSResizeQuery(const char*, int) { return -1; }
int FSCheck64bitFeature(const char*) { return -1; }
int FSExpandProgress(const char*, float*) { return FAIL_SILENT(OLIBC_ERR_STATE_FILE); }
int IsSupport16TBPlatform(void) { return -1; }
int ORVAFSCheckHighEndVolumeSupport(void) { return -1; }
int ORVAFSCheckPetaVolumeSupport(void) { return -1; }
int ORVAVolFSCacheDump(void) { return -1; }
int ORVABtrfsResize(const char*) { return -1; }
int ORVABtrfsResizeQuery(const char*) { return -1; }
