// Stand-ins while the real functions are written.
#include "base/log.h"
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>
int ORVAVolumeCreate(const SpaceInfo*, int) { return -1; }
int ORVAVolumeCreateFS(const SpaceInfo*, int) { return -1; }
int FSCreate(const char*, int) { return -1; }
int ORVAFSDefaultTypeGet(void) { return -1; }
int FSMkfsStatusGet(const char*, uint64_t*, uint64_t*) { return FAIL_SILENT(OLIBC_ERR_STATE_FILE); }
int FSMkfsStatusClear(const char*) { return -1; }
int FSOnlineResizable(const char*) { return -1; }
