// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
#include <cstdlib>

#include <orva/storage/data_scrubbing.h>
#include <orva/storage/fs.h>
#include <orva/storage/ha.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/log.h"

// No copy of the scrubbing status is ever kept for an HA peer: there is nothing to take over.
int ORVASpaceDataScrubbingConfigMigrate(void) { return 0; }

// There is no scrubbing schedule: no space waits in its queue and no progress is made.
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* spacePath) {
  return spacePath ? 0 : FAIL("Scrubbing:Bad parameters");
}
int ORVASpaceDataScrubbingIsScheduled(const char*) { return 0; }
int ORVASpaceDataScrubbingProgressGet(const SpaceInfo* space, uint64_t* done, uint64_t* total) {
  if (done) *done = 0;
  if (total) *total = 0;
  return space && done && total ? 0 : FAIL("Scrubbing:Bad Parameter");
}

// Without the HA library there is no peer whose partition sizes could be followed.
uint64_t ORVAHAGetPartitionSizeDL(const char*, int) { return 0; }

// No SSD cache serves a pool.
int ORVASpaceSSDCacheInfoGetByPoolPath(const char* szPoolPath, SpaceInfo** ppList) {
  return szPoolPath && ppList && !*ppList ? 0 : -1;
}

// System partitions of data disks are not made by this system yet.
int SpaceSysDiskPartitionCreateByPath(const char*, int) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "System partitions cannot be created");
}

// Nothing is mounted by this system yet; without cold storage every volume may be mounted.
int VolumeUnmountNoPlugin(const char* szMountPath) {
  if (!szMountPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return FAIL_SILENT(OLIBC_ERR_NOT_MOUNTED);
}
int OLIBVolumePetaCanMountCheck(const char* szDevice) { return szDevice ? 1 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }

// No file system is made, grown or scrubbed by this system yet: no progress exists.
int ORVAFSDataScrubbingStatus(const char*, uint64_t* pullScrubbed, uint64_t* pullTotal) {
  if (pullScrubbed) *pullScrubbed = 0;
  if (pullTotal) *pullTotal = 0;
  return 0;
}
int FSExpandProgress(const char* szDevice, float* pPercent) {
  if (!szDevice || !pPercent) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return FAIL_SILENT(OLIBC_ERR_STATE_FILE);
}
int FSMkfsStatusGet(const char*, uint64_t*, uint64_t*) { return FAIL_SILENT(OLIBC_ERR_STATE_FILE); }

// No layer is ever built over a space: a space is its own top device, and nothing has to change or unload.
int ORVAVSpaceLayerSpacePathGet(const char*, char*, int) { return FAIL_SILENT(OLIBC_ERR_NOT_FOUND); }
int ORVAVSpaceInfoCheck(SpaceInfo* pSpace) {
  if (!pSpace) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  pSpace->szTopDev[0] = '\0';
  pSpace->szSnapOriginDev[0] = '\0';
  return 0;
}
int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, int, int) { return pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput) {
  return pInput && pInput->flags && pInput->pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
int ORVAVSpaceConfEnum(VSpaceConfList** ppList) {
  if (!ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  *ppList = static_cast<VSpaceConfList*>(calloc(1, sizeof(VSpaceConfList)));  // the end pair alone
  return *ppList ? 1 : FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
}
void ORVAVSpaceConfFree(VSpaceConfList* pList) { free(pList); }

// A pool's reuse id is a registry entry of its own.
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer) {
  if (!szBuffer || cbBuffer < 1) return FAIL("Bad parameters");
  if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_POOL, 0, nullptr, szBuffer, static_cast<size_t>(cbBuffer)) < 0) {
    return FAIL("failed to find unused space path");
  }
  return 0;
}

// The descriptions of a space cannot be stored by this system yet.
int SpaceMetaSetEx(const SpaceInfo*, const SpaceMeta*) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Space descriptions cannot be stored yet");
}

// No JVX space is examined for failing disks yet: none reads as fake-normal, and none has failed disks listed.
int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo*, int* pFailedDisks) {
  if (pFailedDisks) *pFailedDisks = 0;
  return 0;
}
int ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(const SpaceInfo*) { return 0; }
int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo* pSpace, FailedDiskInfo**) {
  return pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
void ORVAStgCoreSpaceFailedDiskInfoFree(FailedDiskInfo* pList) {
  while (pList) {
    FailedDiskInfo* next = pList->pNext;
    while (pList->pParts) {
      PartInfo* part = pList->pParts->pNext;
      free(pList->pParts);
      pList->pParts = part;
    }
    free(pList);
    pList = next;
  }
}

// Without the HA library there is no size limit.
uint64_t ORVASpaceSizeLimitGet(void) { return 0; }
