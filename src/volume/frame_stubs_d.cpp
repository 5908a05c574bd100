// Stand-ins while the real functions are written.
#include "base/log.h"
#include <orva/storage/volume_conf.h>
int ORVAVolumeConfGet(const char*, VolumeConf*) { return -1; }
int ORVAVolumeConfSet(const char*, const VolumeConf*, uint32_t) { return -1; }
int ORVAVolumeConfRemove(const char*, const char*) { return -1; }
int VolumeConfSectionRead(const char*, VolumeConf*) { return -1; }
int VolumeStateSectionRead(const char*, VolumeConf*) { return -1; }
int VolumeConfValueGet(const OLIBCSzHash*, const char*, char*, size_t, const char*) { return -1; }
int OLIBVolumeAttributeSet(const char*, int) { return -1; }
int OLIBVolumeAttributeToStr(const char*, char*, size_t) { return -1; }
int OLIBVolumePetaCanMountCheck(const char* d) { return d ? 1 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
int VolumePetaAttrGet(const char*, int*) { return -1; }
int ORVAVolFSCacheEnum(const VolFSCache*, VolFSCache**) { return -1; }
VolFSCache* ORVAVolFSCacheAlloc(void) { return nullptr; }
void ORVAVolFSCacheFree(VolFSCache*) {}
int ORVAVolFSCachePush(VolFSCache**, VolFSCache*) { return -1; }
int ORVAVolFSCacheSearch(const VolFSCache*, VolFSCache*, VolFSCache**) { return -1; }
int ORVAVolumePathSetForVKOV(const char*) { return -1; }
int ORVAVolumePathGetForVKOV(char*, size_t) { return -1; }
