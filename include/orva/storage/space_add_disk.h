/** @file
 *  Shared internals of the operations that add disks to a space. */
#ifndef ORVA_STORAGE_SPACE_ADD_DISK_H
#define ORVA_STORAGE_SPACE_ADD_DISK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

struct FailedDiskInfo;
struct RAIDInfo;
struct SpaceMeta;

/** The request of every operation that adds disks to a space (expansion, repair, migration, disk replacement). The
 *  operations work on a copy and never write the caller's record. */
typedef struct AddDiskInput {
  SpaceInfo* pSpace;                  /**< required */
  struct RAIDInfo* pTargetRAID;       /**< the array to grow or migrate, or NULL */
  OLIBCSzList* pslDisks;              /**< the new disks */
  const char* szReplacedDisk;         /**< the disk (or one of its partitions) to retire, or NULL */
  uint64_t ullNewSizeMB;              /**< the new size of a pool's logical volume */
  SpaceMultiDiskGroupIn* pDiskGroups; /**< the disk groups of a request on device type 2 or 6 */
  AddDiskProgressFn pfnProgress;      /**< may be NULL */
  uint32_t reserved;                  /**< copied along, read by nobody */
  uint32_t blNoGrow;                  /**< non-zero: only repair and replace steps */
  uint32_t blFastRepair;              /**< 1: a repair of missing slots asks md for a requested resync */
} AddDiskInput;

/** 1 when the input may run the task: its disks are free, large enough and as many as the space's limits ask, and
 *  the space can run the task now; else 0, logged (error 0xDA00 for a disk in use, 0xD900 when the space cannot). */
int IsAddDiskInputValid(SpaceTaskType task, const AddDiskInput* pInput);

/** Tells the input's progress callback, when set, the step with a list holding the device (empty for NULL). */
void NotifyAddDiskProgress(const AddDiskInput* pInput, int step, const char* szDevice);
/** The same with the caller's device list. */
void NotifyAddDiskProgressMultiDev(const AddDiskInput* pInput, int step, OLIBCSzList* pslDevices);

/** Prepares added disks by the space's type (data partitions for volumes, LUNs, pools and unused spaces; the SSD
 *  cache's own preparation for caches) and hands back the new partition names in *ppParts (NULL for other types).
 *  Answers 0, or -1. */
int InitDisks(const SpaceInfo* pSpace, const struct RAIDInfo* pRAID, const OLIBCSzList* pslDisks,
              OLIBCSzList** ppParts);

/** 0 when every listed partition (or disk: matched by disk) is an in-sync member of the array; -1 otherwise, or when
 *  an array other than an empty md path cannot be read. */
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts);
/** The same for one partition. */
int CheckOneDiskWithinMD(const char* szMdPath, const char* szPart);

/** 0 when a hot replacement finished: the new partition is an in-sync member and, with the slot check, sits in the
 *  expected slot (slot 0: the kept partition does; a failure there sends the "RaidQ4ReplaceFailed" notification with
 *  the pool's and the disks' names). Answers -1 otherwise. */
int CheckMDReplaceSuccess(const char* szMdPath, const char* szNewPart, int blSlotCheck, int expectedSlot,
                          const char* szReplacedDisk, const char* szKeptPart, const char* szPoolPath);

/** Undoes a hot replacement that did not finish: withdraws the replacement request of the replaced member and
 *  removes the new partition when it is a faulty or error member. Either partition may be NULL. */
void RevertFromReplaceFail(const char* szMdPath, const char* szReplacedPart, const char* szNewPart);

/** Takes out of every group's disk list each disk that is a failed disk with at least one failed partition.
 *  Answers 0, or -1. */
int FilterFailedDiskPart(const struct FailedDiskInfo* pFailed, SpacePartitionList* pGroups);

/** Writes the space block of a space to the new disks (NULL: none) and then to every member. Answers 0, or -1. */
int UpdateSpaceBlock(const SpaceInfo* pSpace, const OLIBCSzList* pslNewDisks);

/** Does nothing and answers -1. */
int SysAdjustSelectDisks(void);

/** The size cap, in bytes, for growing a volume's logical volume: the volume's largest size when the volume group
 *  is larger than it, else 0 (no cap). Answers 0, or -1. */
int GetLvExpandedSize(const char* szVgPath, const char* szVolumePath, uint64_t* pullSize);

/** The largest member size (per-member flag set) or array size that the file system of a volume space that is not
 *  hybrid allows, in bytes: answers 1 with *pullSize set, 0 for other spaces (left alone), -1 on failure. */
int CheckRAIDMaxExpansibleSizeByFsLimit(const SpaceInfo* pSpace, uint64_t* pullSize, int blPerMember);

/** The volume spaces of a pool into *ppList; a volume space without children gives its own record. An empty list
 *  for other spaces. Answers 0, or -1 with *ppList NULL. */
int GetVolumesOnPool(const SpaceInfo* pSpace, SpaceInfo** ppList);

/** The memory of the system in bytes: the total, and the free, buffered and cached memory together. Answers 0, or
 *  -1. */
int GetSysMemInfo(uint64_t* pullTotal, uint64_t* pullAvailable);

/** Appends partitions to *ppOut (a list made when NULL) after the entries it holds, which stay ahead of them. Among
 *  themselves the one on the disk with the least remaining life comes first: each new least goes to the head of the
 *  appended partitions, the others keep their order (a figure that cannot be read counts as almost unworn). Answers
 *  0, or -1 for NULL arguments. */
int ReorderDevListByLife(const OLIBCSzList* pslPartitions, OLIBCSzList** ppOut);

/** Takes a new pool reuse id ("reuse_<N>") from the resource registry into the buffer. Answers 0, or -1. */
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer);

/** Stores the descriptions and reuse id of a space where they live (the space block of a top-level space; a pool
 *  volume's description in its pool's metadata, while a LUN's record there, which holds the LUN's path, is left
 *  alone) and in the space meta registry, line breaks written as blanks. With no entry, removes the registry section
 *  and a pool logical volume's record; the space block stays. Answers 0, or -1 (0x0D00 for NULL, device types 4 and
 *  5 and SSD caches). */
int SpaceMetaSetEx(const SpaceInfo* pSpace, const struct SpaceMeta* pMeta);

ORVA_END_DECLS

#endif
