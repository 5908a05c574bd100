// Stand-ins while the real functions are written.
#include "base/log.h"
#include <orva/storage/volume.h>
const VolumeLockFile rgVolumeLockFile[] = {{0, nullptr}};
int ORVAStgCoreVolumeLockFileGet(uint32_t, const char*, char*, int) { return -1; }
int ORVAStgCoreVolumeLock(uint32_t, int, const char*) { return -1; }
void ORVAStgCoreVolumeUnLock(int) {}
int ORVAStgCoreVolumeLockDel(const char*) { return -1; }
int VolumeUnmountEx(const char*, const VolumeUnmountOpts*) { return -1; }
int VolumeUnmount(const char*) { return -1; }
int VolumeUnmountNoPlugin(const char* p) { return p ? FAIL_SILENT(OLIBC_ERR_NOT_MOUNTED) : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
int _VolumeUnmount(const char*, int) { return -1; }
int VolumeUnmountAfterPostHook(const char*) { return -1; }
void RecordTimeReport(const struct timespec*, const char*) {}
int ORVAVolumeUnmountAll(void) { return -1; }
int VolumeUnmountAllOne(int, void*) { return -1; }
int VolumeUnmountActionWrapper(const VolumeUnmountActionItem*, int) { return -1; }
int VolumeUnmountActionCallBack(void*) { return -1; }
