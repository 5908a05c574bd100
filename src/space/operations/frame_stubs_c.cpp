// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/resource.h>
#include <orva/storage/space_meta.h>

#include "base/log.h"

int IsAddDiskInputValid(SpaceTaskType, const AddDiskInput*) { return -1; }
void NotifyAddDiskProgress(const AddDiskInput*, int, const char*) {}
void NotifyAddDiskProgressMultiDev(const AddDiskInput*, int, OLIBCSzList*) {}
int InitDisks(const SpaceInfo*, const struct RAIDInfo*, const OLIBCSzList*, OLIBCSzList**) { return -1; }
int CheckDiskWithinMD(const char*, const OLIBCSzList*) { return -1; }
int CheckOneDiskWithinMD(const char*, const char*) { return -1; }
int CheckMDReplaceSuccess(const char*, const char*, int, int, const char*, const char*, const char*) { return -1; }
void RevertFromReplaceFail(const char*, const char*, const char*) {}
int FilterFailedDiskPart(const struct FailedDiskInfo*, SpacePartitionList*) { return -1; }
int UpdateSpaceBlock(const SpaceInfo*, const OLIBCSzList*) { return -1; }
int SysAdjustSelectDisks(void) { return -1; }
int GetLvExpandedSize(const char*, const char*, uint64_t*) { return -1; }
int CheckRAIDMaxExpansibleSizeByFsLimit(const SpaceInfo*, uint64_t*, int) { return -1; }
int GetVolumesOnPool(const SpaceInfo*, SpaceInfo**) { return -1; }
int GetSysMemInfo(uint64_t*, uint64_t*) { return -1; }
int ORVASpaceRAIDAddDisk(const SpaceInfo*, const char*, const OLIBCSzList*) { return -1; }
int ORVASpaceRAIDStripeCacheSizeGetFromConfig(const SpaceInfo*) { return -1; }
int ORVASpaceRAIDStripeCacheSizeSetToConfig(const SpaceInfo*, int) { return -1; }
int ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(const SpaceInfo*) { return -1; }
int ORVASpaceRAIDGroupSplitUnit(void) { return -1; }
int ORVASpaceRebuildTrigger(const SpaceInfo*) { return -1; }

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
// NOLINTEND
