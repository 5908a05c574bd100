/** @file
 *  Repair of spaces: the failed-disk information of a JVX space. */
#ifndef ORVA_STORAGE_SPACE_REPAIR_H
#define ORVA_STORAGE_SPACE_REPAIR_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** One data partition of a failed disk. */
typedef struct PartInfo {
  char szPath[64];
  int number;
  int state; /**< 1 normal member, 2 failed member, 3 not a member, 4 failed on an unflagged disk, 5 hot spare */
  struct PartInfo* pNext;
} PartInfo;

/** One failed member disk of a JVX space; a list is linked through pNext. */
typedef struct FailedDiskInfo {
  char szDisk[64];
  int normalCount;
  int spareCount;
  int failedCount;
  int unflaggedFailedCount;
  PartInfo* pParts;
  struct FailedDiskInfo* pNext;
} FailedDiskInfo;

/** Lists the failed disks of a JVX space into *ppList; other spaces answer 0 and leave it alone. Answers 0, or -1. */
int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo* pSpace, FailedDiskInfo** ppList);
/** Frees a list of failed disks with their partitions; NULL is allowed. */
void ORVAStgCoreSpaceFailedDiskInfoFree(FailedDiskInfo* pList);
ORVA_FREED_BY(FailedDiskInfo, ORVAStgCoreSpaceFailedDiskInfoFree)

ORVA_END_DECLS

#endif
