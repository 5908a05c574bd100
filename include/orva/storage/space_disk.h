/** @file
 *  Questions about the member disks of spaces: which disks carry a space, failures, sizes, enclosures, flag files
 *  and the status of a disk. Disk sizes are in 512-byte sectors unless a name says bytes. */
#ifndef ORVA_STORAGE_SPACE_DISK_H
#define ORVA_STORAGE_SPACE_DISK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct RAIDSystem;

/** Where the per-disk flag files live: "<folder>/<disk>/<flag>", the disk named without "/dev/". The caller creates
 *  the disk's folder before touching a flag. */
#define SPACE_DISK_FLAG_FOLDER "/run/orvastorage/disks"

/* Member disks and failures. */

/** Appends the member disks of a space to a list, each once, with partition numbers removed: a single-disk space its
 *  own disk, other spaces the disks of their arrays' members in member order. The list's existing entries are sorted
 *  first; *ppList may hold NULL, and then a new list is allocated (free it with OLIBCSzListFree). A member whose path
 *  names no disk is passed over (logged). Answers the list's count, or -1 for NULL arguments or when the list cannot
 *  be grown. */
int ORVASpaceDiskEnum(const SpaceInfo* pSpace, OLIBCSzList** ppList);

/** The number of failed member disks of a space: 0 for a single disk; for a JVX space the most of any array (its
 *  missing members plus its remaining members on disks of the failed-disk list); otherwise the missing members of all
 *  arrays. -1 for NULL. */
int GetSpaceDiskFailureCount(const SpaceInfo* pSpace);

/* Flag files. A disk name that is empty, ".", ".." or still holds "/" after its prefix is refused. */

/** Creates the "faulty" flag of a disk ("sda" and "/dev/sda" are the same disk). Answers 1, or 0 when it cannot be
 *  made or the name is refused. */
int ORVASpaceDiskFaultyFlagTouch(const char* szDisk);
/** Removes the "faulty" flag of a disk; a missing flag is no error. */
void ORVASpaceDiskFaultyFlagClear(const char* szDisk);
/** 1 when the "faulty" flag of the disk exists, else 0 (also for NULL or a refused name). */
int ORVASpaceIsDiskFaultyFlagTouched(const char* szDisk);
/** Creates the "sys_not_support" flag of a disk: the disk may not carry system partitions. The path must begin with
 *  "/dev/". Answers 1, or 0 when it cannot be made or the path is refused. */
int ORVASpaceDiskSysNotSupFlagTouch(const char* szDiskPath);
/** 1 when the "sys_not_support" flag of the disk ("/dev/...") exists, else 0 (also for a refused path). */
int ORVASpaceIsDiskSysNotSupFlagTouched(const char* szDiskPath);

/* Use and sizes. */

/** 1 when one of the disks is a member of a space of any type (SSD caches and unused spaces included), 0 when none is
 *  (also for NULL), -1 when the spaces cannot be listed ("Failed to enum spaces'"). */
int ORVASpaceDiskIsInUse(const OLIBCSzList* pDisks);

/** 1 when at least one disk is smaller than the space's minimum disk size ("not enough"), 0 when all are large
 *  enough, -1 on error. */
int ORVASpaceDiskIsSizeEnough(const SpaceInfo* pSpace, const OLIBCSzList* pDisks);
/** As ORVASpaceDiskIsSizeEnough for a task; for a JVX space and the tasks 5, 6 and 26 a disk of exactly the size of
 *  a current member disk passes. 1 means "not enough". */
int ORVASpaceDiskIsSizeEnoughForAction(SpaceTaskType task, const SpaceInfo* pSpace, const OLIBCSzList* pDisks);

/** The enclosure kinds of a disk list (SpaceInfo.containerType uses the first three). */
typedef enum SpaceContainerType {
  SPACE_CONTAINER_CROSS = 1,    /**< expansion-unit disks with internal disks, or in two expansion units */
  SPACE_CONTAINER_INTERNAL = 2, /**< internal disks only */
  SPACE_CONTAINER_EUNIT = 4,    /**< disks of one expansion unit only */
  SPACE_CONTAINER_NONE = 8,     /**< no disk that could be placed */
} SpaceContainerType;

/** What ORVASpaceDiskListContainerType finds. */
typedef struct SpaceDiskContainerInfo {
  uint32_t type;     /**< a SpaceContainerType */
  int internalDisks; /**< disks inside the appliance */
  int eunitDisks;    /**< disks in expansion units */
} SpaceDiskContainerInfo;

/** Classifies a disk list by where its disks sit. Disks whose path does not parse are skipped. Answers 0, or -1 for
 *  NULL arguments. */
int ORVASpaceDiskListContainerType(const OLIBCSzList* pDisks, SpaceDiskContainerInfo* pInfo);
/** Appends each internal disk (location type 1) to *ppInternal and each expansion-unit disk (type 2) to *ppEunit;
 *  other disks are dropped. Both lists must exist. Answers 0, or -1 (bad arguments, a path that does not parse). */
int ORVASpaceDiskListSplitByLoc(const OLIBCSzList* pDisks, OLIBCSzList** ppInternal, OLIBCSzList** ppEunit);
/** 1 when all the disks of both lists (disks or partitions) lie in one enclosure (also when both are empty), 0 when
 *  not, -1 on error. */
int ORVASpaceDisksOnSameContainer(const OLIBCSzList* pDisksA, const OLIBCSzList* pDisksB);

/** The smallest partition-layout version among the member disks of a space, starting from 8; disks whose layout does
 *  not match are ignored. Answers 0, or -1 for NULL arguments or when the members cannot be listed. */
int OLIBSpaceDiskPartitionGet(const SpaceInfo* pSpace, int* pLayoutVersion);

/** SpaceDiskReservedSizeInput.flags. */
enum SpaceDiskReservedFlags {
  SPACE_DISK_RESERVE_FIXED = 1,       /**< add SPACE_DISK_RESERVED_SECTORS */
  SPACE_DISK_RESERVE_SYSTEM_AREA = 2, /**< add the system area of the layout version */
  SPACE_DISK_RESERVE_REMAINDER = 4,   /**< add the given size's remainder modulo SPACE_DISK_ALIGN_SECTORS */
};

enum {
  SPACE_DISK_RESERVED_SECTORS = 16096, /**< kept free at the end of each hybrid tier */
  SPACE_DISK_ALIGN_SECTORS = 32,       /**< usable sizes are multiples of this */
};

/** What ORVASpaceDiskReservedSizeGet adds up. */
typedef struct SpaceDiskReservedSizeInput {
  uint32_t flags;            /**< SpaceDiskReservedFlags */
  uint64_t ullSize;          /**< sectors; required with SPACE_DISK_RESERVE_REMAINDER */
  const int* pLayoutVersion; /**< NULL: the version new disks get now */
} SpaceDiskReservedSizeInput;

/** The room a disk reserves, in sectors, as the flags ask; 0 on error (NULL, a zero size with flag 4, the current
 *  layout version unreadable). */
uint64_t ORVASpaceDiskReservedSizeGet(const SpaceDiskReservedSizeInput* pInput);

/** One disk's sizes, in sectors. */
typedef struct SpaceDiskSizeRow {
  char szDisk[32];
  uint64_t ullSize;    /**< the disk, or the HA peer's smaller partition */
  uint64_t ullAligned; /**< the size rounded down to a multiple of 32 */
  uint64_t ullUsable;  /**< the aligned size less the system area of the layout version; 0 when it does not fit */
  uint64_t ullMaxRoom; /**< as ullUsable; the planner's running maximum */
} SpaceDiskSizeRow;

/** One row per disk of the list, in list order, into a new array (*ppRows must be NULL; free it with
 *  ORVASpaceDiskSizeRowsFree); a disk of no sectors gets a row of zeros. Answers the number of rows, or -1 (bad
 *  arguments, a disk whose size cannot be read). */
int ORVASpaceDiskSizeEnum(const OLIBCSzList* pDisks, int layoutVersion, SpaceDiskSizeRow** ppRows);
/** Frees an array of size rows; NULL is allowed. */
void ORVASpaceDiskSizeRowsFree(SpaceDiskSizeRow* pRows);
ORVA_FREED_BY(SpaceDiskSizeRow, ORVASpaceDiskSizeRowsFree)

/** The largest disk a space may take, in bytes: 2 TiB for a single-array space whose first array has a 0.90
 *  superblock, 0 (no limit) otherwise. Answers 0, or -1 for NULL arguments. */
int ORVASpaceMaxDiskSizeGet(const SpaceInfo* pSpace, uint64_t* pullBytes);

/** SpaceMinDiskSizeInput.mode. */
enum SpaceMinDiskSizeMode {
  SPACE_MIN_DISK_SMALLEST = 0, /**< the smallest need over the arrays */
  SPACE_MIN_DISK_LARGEST = 1,  /**< the largest */
};

/** What ORVASpaceMinDiskSizeGet is asked about. */
typedef struct SpaceMinDiskSizeInput {
  const SpaceInfo* pSpace;
  const char* szMdPath;      /**< only this array, or NULL for every array */
  const int* pLayoutVersion; /**< the layout version of the new disks */
  int mode;                  /**< a SpaceMinDiskSizeMode */
} SpaceMinDiskSizeInput;

/** The smallest disk, in bytes, that may join a space's arrays; 0 when there is no minimum. Answers 0, or -1 for NULL
 *  arguments (0x0D00). */
int ORVASpaceMinDiskSizeGet(const SpaceMinDiskSizeInput* pInput, uint64_t* pullBytes);

/* The status of a disk. */

/** What ORVASpaceDiskStatusGet is asked about. */
typedef struct SpaceDiskStatusInput {
  const char* szDisk;               /**< "/dev/sda" */
  const struct RAIDSystem* pSystem; /**< the system arrays as RAIDSystemGet reads them, or NULL to skip them */
  const SpaceInfo* pSpaces;         /**< the spaces to look through, or NULL */
} SpaceDiskStatusInput;

/** SpaceDiskStatus.status bits. */
enum SpaceDiskStatusBits {
  SPACE_DISK_IN_SPACE = 1,         /**< the disk carries a space */
  SPACE_DISK_FAILED_MEMBER = 2,    /**< a failed member of that space */
  SPACE_DISK_IN_SYSTEM = 4,        /**< the disk is in the system arrays */
  SPACE_DISK_SYSTEM_REPAIR = 8,    /**< its system partitions need repair */
  SPACE_DISK_DEACTIVATED = 16,     /**< its deactivated flag exists */
  SPACE_DISK_SYS_NOT_SUPPORT = 32, /**< its "sys_not_support" flag exists */
};

/** The status of a disk. */
typedef struct SpaceDiskStatus {
  char szDisk[64];
  char szSpacePath[128]; /**< the space on the disk (a pool's volume gives its pool), when bit 1 is set */
  uint32_t spaceType;    /**< its SpaceType (4 for a pool's volume) */
  uint32_t status;       /**< SpaceDiskStatusBits */
} SpaceDiskStatus;

/** Fills the status of a disk from its flags, the spaces and the system arrays. Answers 0, or -1 ("Bad parameters"
 *  for a NULL disk or output, or a step that cannot be decided). */
int ORVASpaceDiskStatusGet(const SpaceDiskStatusInput* pInput, SpaceDiskStatus* pStatus);

ORVA_END_DECLS

#endif
