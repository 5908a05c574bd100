/** @file
 *  Small pieces that the space operations share: request records of disk groups and partition plans, unused names,
 *  the ids the user interface shows, per-array queries and the run-time folders. */
#ifndef ORVA_STORAGE_SPACE_REQUEST_H
#define ORVA_STORAGE_SPACE_REQUEST_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>

ORVA_BEGIN_DECLS

struct LVMPathInfo;
struct RAIDInfo;
struct SpaceBlock;

/* Disk groups of a multi-group request. */

/** The array that one disk group joins, or the new array made for it. */
typedef struct SpaceMultiRAIDAddDiskIn {
  int32_t isNew;   /**< 1: a new array is made for the group */
  char szPath[64]; /**< the md path of the existing array; filled only when isNew is 0 */
} SpaceMultiRAIDAddDiskIn;

/** One disk group; a list is linked through pNext and a pushed node goes to the tail. */
typedef struct SpaceMultiDiskGroupIn {
  OLIBCSzList* pDisks;              /**< the group's disks */
  SpaceMultiRAIDAddDiskIn* pTarget; /**< the group's array */
  struct SpaceMultiDiskGroupIn* pNext;
} SpaceMultiDiskGroupIn;

/** A target record, zeroed; the path is copied only when isNew is 0 (and must then fit in 63 characters). NULL with
 *  0x0D00 when the path is NULL or empty and isNew is 0, 0x0200 when out of memory. */
SpaceMultiRAIDAddDiskIn* ORVASpaceMultiRAIDAddDiskInAlloc(const char* szPath, int isNew);
/** Frees a target record; NULL is allowed. */
void ORVASpaceMultiRAIDAddDiskInFree(SpaceMultiRAIDAddDiskIn* pTarget);
ORVA_FREED_BY(SpaceMultiRAIDAddDiskIn, ORVASpaceMultiRAIDAddDiskInFree)

/** A group node with an empty disk list and no target. Out of memory for the list: 0x0200, and the node is still
 *  answered, with pDisks NULL; NULL (0x0200) when the node itself cannot be had. */
SpaceMultiDiskGroupIn* ORVASpaceMultiDiskGroupInAlloc(void);
/** Appends a node (and whatever follows it) at the tail of a list and answers the head: the node itself when the head
 *  is NULL. A NULL node answers NULL with 0x0D00 and leaves the list alone. */
SpaceMultiDiskGroupIn* ORVASpaceMultiDiskGroupInPush(SpaceMultiDiskGroupIn* pNode, SpaceMultiDiskGroupIn* pHead);
/** Frees every node of a list with its disk list; each target goes to freeTarget, or is left to its owner when that
 *  is NULL. NULL is allowed. */
void ORVASpaceMultiDiskGroupInFree(SpaceMultiDiskGroupIn* pHead, void (*freeTarget)(SpaceMultiRAIDAddDiskIn*));

/* Partition plans. */

/** One planned partition; a list is linked through pNext and a pushed node goes to the tail. */
typedef struct SpacePartitionList {
  int32_t partNo;      /**< the partition number; SPACE_PARTITION_WHOLE_DISK for the disk itself */
  uint64_t ullSectors; /**< size in 512-byte sectors */
  OLIBCSzList* pDisks; /**< the disks that get the partition */
  struct SpacePartitionList* pNext;
  int32_t blUseRest; /**< 1: the partition takes the rest of the disk */
} SpacePartitionList;

/** SpacePartitionList.partNo of a node that means the whole disk. */
enum { SPACE_PARTITION_WHOLE_DISK = -1 };

/** A zeroed node with an empty disk list, or NULL ("failed to allocate for partition list, err='%m'", 0x0200). */
SpacePartitionList* ORVASpacePartitionListAlloc(void);
/** A deep copy of a list (number, size, flag and disks of every node) in the same order. NULL for a NULL head
 *  (0x0D00) or out of memory (0x0200; nothing of the copy is left). Free it with ORVASpacePartitionListFree. */
SpacePartitionList* ORVASpacePartitionListClone(const SpacePartitionList* pHead);
/** Frees every node of a list with its disk list; NULL is allowed. */
void ORVASpacePartitionListFree(SpacePartitionList* pHead);
ORVA_FREED_BY(SpacePartitionList, ORVASpacePartitionListFree)
/** Appends a node at the tail of a list, which may be empty. Answers 0; -1 for NULL arguments ("Bad parameters",
 *  0x0D00). */
int ORVASpacePartitionListPush(SpacePartitionList** ppHead, SpacePartitionList* pNode);
/** The number of nodes of a list; 0 for NULL. */
int ORVASpacePartitionLayoutCount(const SpacePartitionList* pHead);
/** Appends to an allocated list, node by node and disk by disk, the disk itself for a whole-disk node or the path of
 *  that partition of the disk ("/dev/sda3"). Answers 0 (also for an empty plan), or -1 (no list: 0x0D00; a partition
 *  path that cannot be made; a failed append, what was appended before it staying). */
int ORVASpacePartitionDump2List(const SpacePartitionList* pHead, OLIBCSzList** ppList);

/* Unused names. */

/** Kinds of names that ORVASpacePathUnusedGet looks for. */
typedef enum SpaceUnusedKind {
  SPACE_UNUSED_VOLUME = 1,   /**< "/volume%d", from 1; from 2 on models without RAID support whose model key
                                   "support_ebox" is yes (an expansion box) */
  SPACE_UNUSED_MD = 2,       /**< "/dev/md%d", from 2 */
  SPACE_UNUSED_VG = 3,       /**< "/dev/vg%d", from 1 */
  SPACE_UNUSED_POOL_VG = 4,  /**< "/dev/vg%d", from 1000, for a volume group whose space is its logical volume "lv" */
  SPACE_UNUSED_REUSE_ID = 5, /**< "reuse_%d", from 1 */
  SPACE_UNUSED_SSD_ID = 6,   /**< "ssd_%d", from 1 */
} SpaceUnusedKind;

/** Appends count names of a SpaceUnusedKind that nothing uses, lowest first, to an allocated list:
 *  - volume: no volume space has it as its reference;
 *  - md: no array has it (case-insensitive) and no live build file of another process names it as its path;
 *  - vg: neither the device nor any "/dev/mapper/vg%d-*" node exists, and no volume, LUN or pool space has it as its
 *    path or parent (for the pool kind, "<candidate>/lv");
 *  - reuse id: no space meta entry holds it and no live build file of a creation names it;
 *  - SSD-cache id: no flash-cache layer configuration bears it as its name.
 *  Answers 0, also when a lookup fails (logged): then no name is appended, except for the volume-group kinds, where a
 *  failed listing of spaces leaves the device nodes alone to decide. A count below 1 appends nothing. -1 for no list
 *  or a kind outside 1 to 6 ("Bad parameters: type=%d", 0x0D00). */
int ORVASpacePathUnusedGet(int kind, int count, OLIBCSzList** ppList);

/* Per-array queries. */

/** Reads into the record the space block of the first member of an array that has one. Answers 1 found, 0 when no
 *  member has one, -1 for NULL arguments. */
int ORVASpaceRAIDBlockGet(const struct RAIDInfo* pRAID, struct SpaceBlock* pBlock);

/** The crash reason of a space's crashed arrays: 1 when any has reason 1, else 2 when any has reason 2, else 0 (also
 *  for NULL). */
int ORVASpaceRAIDCrashedReasonGet(const SpaceInfo* pSpace);

/** Sorts an allocated list, then appends the md path of every array of the space. Answers the number appended (0 for
 *  a space without arrays), or -1 (NULL arguments: 0x0D00; a failed append). */
int ORVASpaceRAIDPathEnum(const SpaceInfo* pSpace, OLIBCSzList** ppList);

/** SpaceDiskLimit.maxDisks of a level without a maximum. */
enum { SPACE_RAID_NO_MAX_DISKS = -1 };

/** The disk counts of a RAIDLevelMask bit into maxDisks and minDisks (ullSize is left alone): RAID0 2 or more, RAID1
 *  1 to 4, RAID5 and RAID Q4 3 or more, RAID6 and RAID10 4 or more, linear 1 or more; any other value no maximum and
 *  0. The same record goes on to the disk-count check. Nothing is written for a NULL record. */
void ORVASpaceRAIDLimitCount(uint32_t level, SpaceDiskLimit* pLimit);

/* Run-time folders and totals. */

/** Creates /run/space and /run/orvastorage (mode 0755 whatever the umask; existing ones are fine). Answers 0, or -1
 *  with "Failed to mkdir : /run/space , errno=%m" or "Fail to mkdir [/run/orvastorage]. err=%m". */
int ORVASpaceTmpFolderCreate(void);

/** The sum of the sizes in bytes of every volume and LUN space. Answers 0, or -1 ("Failed to enum space"; NULL:
 *  0x0D00), the output then untouched. */
int ORVASpaceTotalVolLunSizeGet(uint64_t* pullBytes);

/* Ids that the user interface shows. */

/** Writes the id ("ssd_<N>") of an SSD-cache space, from the flash-cache configuration whose cache UUID is the
 *  space's UUID. Answers N, or -1: another space type (0xD900), NULL arguments (0x0D00), no configuration or one
 *  without a name, a name that is not "ssd_<N>", or one that does not fit the buffer. */
int ORVASpaceSsdCacheIdGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Writes the id ("ssd_<N>") of the SSD cache that serves a space, from the flash-cache configuration whose target
 *  UUID is the space's UUID. Answers N, or -1 as ORVASpaceSsdCacheIdGet ("This ssd cache does not have id" when the
 *  configuration has no name). */
int ORVASpaceSsdCacheIdOnReferenceGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** As ORVASpaceSsdCacheIdOnReferenceGet, for volume spaces only (other types: 0xD900, -1). */
int ORVASpaceSsdCacheIdOnVolumeGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Writes the id that the user interface shows for a volume ("%d" of N of its reference "/volume<N>") or a LUN (its
 *  reference). Answers 0, or -1 (NULL arguments: 0x0D00; another space type: 0xD900; a reference that does not
 *  parse, or a buffer too small). */
int ORVASpaceUIVolumeIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Writes the pool reuse id ("reuse_<N>") of a space: a volume, LUN, pool or unused space uses its own entry of the
 *  space meta registry, a pool's child its pool's. Answers N; 0 for a single-disk space, an SSD cache or another type
 *  (the buffer untouched); -1 on error (NULL arguments: 0x0D00; no entry or one that does not parse). */
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Writes "%d" of N of the space's pool reuse id. Answers 0, or -1 when N is below 1 or cannot be had. */
int ORVASpaceUIPoolIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Splits a pool path /dev/vg<N> or /dev/vg<N>/<lv> into its pieces, as LVMPathParse. Answers 0, or -1. */
int ORVASpacePoolPathParse(const char* szPath, struct LVMPathInfo* pInfo);

ORVA_END_DECLS

#endif
