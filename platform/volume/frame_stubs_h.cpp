// Stand-ins while the real functions are written.
#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
// Each of these functions reports failure at once: -1, or 0 for the memory size. None reads its
// arguments, fills an output buffer, runs the callback or sets the error slot, so after a failure
// a caller finds the slot as it was.
int ORVAKernelVersionCheck(int, int, int) { return -1; }
unsigned long long OLIBSystemPhysMemSizeGet(void) { return 0; }
int OLIBNetGetInterfaceInfo(OLIBNetInterface*, int) { return -1; }
int ORVASysStatusDump(void) { return -1; }
int ORVACSystemdActiveStatusGet(const char*) { return -1; }
int ORVACSystemdVolumeGroupUnmountAction(const OLIBCSzList*, ORVACSystemdUnmountCallback, void*) { return -1; }
int ORVALnxDiskGetModel(const char*, char*, size_t) { return -1; }
int ORVAFSGetBTRFSUuid(const char*, char*, size_t) { return -1; }
int ORVAFSGetExt4Uuid(const char*, char*, size_t) { return -1; }
int ORVAEAXattrSet(const char*, const char*, const void*, size_t) { return -1; }
