// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
#include <sys/stat.h>

#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"

// No copy of the scrubbing status is ever kept for an HA peer: there is nothing to take over.
int ORVASpaceDataScrubbingConfigMigrate(void) { return 0; }

// The run-time folders are made for real: superblock caches and tables are written under them.
int ORVASpaceTmpFolderCreate(void) {
  constexpr mode_t kFolderMode = 0755;
  if (!orva::MakeDirectory("/run/space", kFolderMode)) return FAIL("Failed to mkdir : /run/space , errno=%m");
  if (!orva::MakeDirectory("/run/orvastorage", kFolderMode)) return FAIL("Fail to mkdir [/run/orvastorage]. err=%m");
  return 0;
}

// No space has been made: the listing is empty, and no space has a pool or cache id.
int ORVASpaceInfoEnum(unsigned int, SpaceInfo** list) { return list && !*list ? 0 : -1; }
void ORVASpaceInfoFree(SpaceInfo*) {}
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* space, char* buffer, size_t size) {
  return space && buffer && size ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
int ORVASpaceSsdCacheIdGet(const SpaceInfo* space, char*, size_t) {
  if (!space || space->type != SPACE_TYPE_SSD_CACHE) return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED);
  return FAIL("Fail to get SSD cache config");
}

// A predicate of the record alone.
int ORVASpaceIsTransientState(const SpaceInfo* space) {
  if (!space) return 0;
  switch (space->status.action) {
    case SPACE_TASK_CREATE:
    case SPACE_TASK_TRANSIENT:
    case SPACE_TASK_TRANSIENT_DELETE:
    case SPACE_TASK_TRANSIENT_OTHER:
      return 1;
    default:
      return 0;
  }
}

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

// No disk carries a space block.
int ORVASpaceDiskBlockRemove(const OLIBCSzList*) { return 0; }

// Without the HA library there is no peer whose partition sizes could be followed.
uint64_t ORVAHAGetPartitionSizeDL(const char*, int) { return 0; }

// No space has been made: no pool to list, and no SSD cache serves one.
int ORVASpacePoolInfoEnum(SpaceInfo** ppList) { return ppList && !*ppList ? 0 : -1; }
int ORVASpaceSSDCacheInfoGetByPoolPath(const char* szPoolPath, SpaceInfo** ppList) {
  return szPoolPath && ppList && !*ppList ? 0 : -1;
}

// System partitions of data disks are not made by this system yet.
int SpaceSysDiskPartitionCreateByPath(const char*, int) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "System partitions cannot be created");
}

// No space has been made, so a disk carries none; its own flag and the system arrays still tell the rest.
int ORVASpaceDiskStatusGet(const SpaceDiskStatusInput* pInput, SpaceDiskStatus* pStatus) {
  if (!pInput || !pInput->szDisk || !pStatus) return FAIL("Bad parameters");
  *pStatus = SpaceDiskStatus{};
  orva::CopyText(pStatus->szDisk, pInput->szDisk);
  if (RAIDDiskIsDeactivatedFlagTouched(pInput->szDisk) == 1) pStatus->status |= SPACE_DISK_DEACTIVATED;
  if (pInput->pSystem) {
    for (const RAIDInfo* array : {pInput->pSystem->pRoot, pInput->pSystem->pSwap}) {
      if (array && RAIDDiskListSearch(array->pDisks, pInput->szDisk, nullptr) == 1) {
        pStatus->status |= SPACE_DISK_IN_SYSTEM;
      }
    }
  }
  return 0;
}
