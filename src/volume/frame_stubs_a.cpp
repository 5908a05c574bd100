// Stand-ins while the real functions are written.
#include <orva/storage/volume.h>
int OLIBVolumeMountOptsDetect(const char*, char*, size_t, int*) { return -1; }
int VolumeMountNoPlugin(const char*, const char*, const VolumeMountOpts*) { return -1; }
int VolumeMountEx(const char*, const char*, const VolumeMountOpts*) { return -1; }
int VolumeMount(const char*, const char*) { return -1; }
int ORVAVolumeMountAll(void) { return -1; }
int VolumeMountAllOne(int, void*) { return -1; }
int AddFstab(const char*, const char*, const char*, int) { return -1; }
int VolumeCreateTmpDir(const char*) { return -1; }
int ORVARemount(const char*, int) { return -1; }
int ORVAVolRemount(const char*, int) { return -1; }
int ORVAVolumeAtimeOptApply(const char*, int) { return -1; }
