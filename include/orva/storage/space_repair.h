/** @file
 *  Repair of spaces: the repair itself, the failed-disk information of a JVX space, the deactivation of faulty disks
 *  and the auto-repair switch. */
#ifndef ORVA_STORAGE_SPACE_REPAIR_H
#define ORVA_STORAGE_SPACE_REPAIR_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>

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
/** Puts a record at the head of a list. Answers 0, or -1 for NULL arguments. */
int ORVAStgCoreSpaceFailedDiskInfoPush(FailedDiskInfo** ppList, FailedDiskInfo* pInfo);
/** Frees a list of partitions; NULL is allowed. */
void SpacePartInfoFree(PartInfo* pList);

/** Brings a degraded space back to full redundancy with the input's new disks (on the HA peer too), deactivates the
 *  faulty disks that no array uses any more and, unless the no-grow flag is set, grows the space into unallocated
 *  room. Blocks until the rebuild ends. Answers 0, or -1. */
int ORVASpaceRepair(const AddDiskInput* pInput);

/** Deactivates the faulty disks of a space that no array uses any more, through the storage-management library.
 *  Answers 0, or -1. */
int ORVASpaceFaultyDiskDeactivate(const SpaceInfo* pSpace);
/** Deactivates one disk through the storage-management library. Answers 0, or -1. */
int DiskDeactivate(const char* szDisk);

/** The auto-repair switch of raid_setting.conf ("AutoRepair", "enable"): stored here, read by the caller that picks
 *  a disk and repairs. The getter gives 1 on or 0 off; answers 0, or -1. */
int ORVAStgCoreAutoRepairConfigGet(int* pblEnabled);
/** 1 when the switch is on, 0 when it is off or cannot be read. */
int ORVAStgCoreAutoRepairIsEnabled(void);
/** Turns the switch on (non-zero) or off. Answers 0, or -1. */
int ORVAStgCoreAutoRepairConfigSet(int blEnabled);

ORVA_END_DECLS

#endif
