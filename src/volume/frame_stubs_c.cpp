// Stand-ins while the real functions are written.
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>
int OLIBVolumeMountPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeUnmountPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeExpandPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeRemountPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeMountAllPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeUnmountAllPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeCreatePluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeDeletePluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumeCrashedPluginInit(OLIBPluginHandle*) { return -1; }
int OLIBVolumePluginPrepareArgs(const char*, VolumePluginArg**) { return -1; }
int OLIBVolumePluginPrepareAllArgs(VolumePluginArg**) { return -1; }
int VolumePluginArgFill(VolumeInfo*, VolumePluginArg*) { return -1; }
int OLIBVolumePluginSetArgs(OLIBPluginHandle, const VolumePluginArg*) { return -1; }
int OLIBVolumeMountPluginSetArgs(OLIBPluginHandle, const VolumePluginArg*, int) { return -1; }
int OLIBVolumeRemountPluginSetArgs(OLIBPluginHandle, const VolumePluginArg*, int) { return -1; }
int OLIBVolumePluginSetAllArgs(OLIBPluginHandle, const VolumePluginArg*) { return -1; }
int OLIBVolumePluginAction(int, OLIBPluginHandle, int) { return -1; }
void OLIBVolumePluginArgsFree(VolumePluginArg*) {}
int ORVAVolumeCrashedPluginExec(const char*) { return -1; }
int OLIBVolumeDevLocationToStr(int, char*, size_t) { return -1; }
int VolumeReadaheadGet(const char*) { return -1; }
void VolumeReadaheadAllset(void) {}
int OLIBVolumeBlkDevReadAheadSet(const char*, int) { return -1; }
