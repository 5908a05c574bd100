// Stand-ins for the functions of this service that are still being written.
#include <orva/platform/files.h>
#include <orva/platform/share.h>
#include <orva/platform/volume.h>

VolumeInfo* ORVAMountVolAllEnum(int, int, int) { return nullptr; }
int ORVAShareEnumByMntPathAndEnumType(const char*, int, OLIBCSzList*) { return -1; }
int OLIBCFileGetLine(const char*, char*, size_t) { return -1; }
int ORVAEAMKDir(const char*) { return -1; }
