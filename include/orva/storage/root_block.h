/** @file
 *  The root block of a disk: a small record outside every partition that names the disk's partition layout, so that
 *  a disk whose partitions match no built-in row is still known as one of the system's.
 *
 *  There is a primary copy near the start of the disk and a backup near its end. Each is a header and a data area, at
 *  byte offsets from the start of the whole disk:
 *
 *  | copy    | header at         | data at (new blocks) |
 *  |---------|-------------------|----------------------|
 *  | primary | 256000            | 262144               |
 *  | backup  | disk size - 512000 | disk size - 505856  |
 *
 *  Header (76 bytes): magic "ORVANITE_ROOT_BLOCK" padded with zeros to 64 bytes, u32 version (new blocks: 2), u64 data
 *  offset, big-endian. Data: version 1 is the 96-byte PartLayout with every field big-endian; version 2 adds one
 *  big-endian u32 after it, which the library carries without giving it a meaning.
 *
 *  A disk path may name one of its partitions: the whole disk is used. Readers share a per-disk file lock
 *  (/var/lock/.root_block/root_block.<disk>.lock, 10 s wait), writers and removers take it exclusively. Only callers
 *  outside this library write or remove root blocks; one that gives a disk a foreign layout removes its root block
 *  first, since a disk with a root block keeps counting as one of own layout. */
#ifndef ORVA_STORAGE_ROOT_BLOCK_H
#define ORVA_STORAGE_ROOT_BLOCK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/partition.h>

ORVA_BEGIN_DECLS

/** The copies of a root block. */
enum RootBlockPlace {
  ROOT_BLOCK_PRIMARY = 1,
  ROOT_BLOCK_BACKUP = 2,
};

/** Room of a header's magic field. */
#define ROOT_BLOCK_MAGIC_SIZE 64

/** A root block header as it is read and written. */
typedef struct RootBlockHeader {
  char szMagic[ROOT_BLOCK_MAGIC_SIZE]; /**< "ORVANITE_ROOT_BLOCK" for a valid header */
  uint32_t uiVersion;                  /**< 0: no block */
  uint64_t ullDataOffset;              /**< bytes from the start of the disk; valid when above 256000 */
} RootBlockHeader;

/** A root block in memory. */
typedef struct DiskRootBlock {
  PartLayout* pLayout; /**< the layout, NULL when none */
  uint32_t* puiExtra;  /**< the word after the layout in version 2, NULL when none */
} DiskRootBlock;

/** A new, empty record, or NULL (0x0200). */
DiskRootBlock* DiskRootBlockAlloc(void);
/** Frees a record with its parts; NULL is allowed. */
void DiskRootBlockFree(DiskRootBlock* pBlock);
ORVA_FREED_BY(DiskRootBlock, DiskRootBlockFree)

/** Reads a disk's root block into a new record (*ppBlock must be NULL): the primary copy, else the backup, each only
 *  when its data area lies outside every partition. Answers 1 (primary) or 2 (backup) with the record set; 0 with an
 *  empty record when there is none; -1 on error, with *ppBlock left NULL (0x0D00 bad arguments, 0x2A00 no disk for the
 *  path, 0x0400 the lock, 0x0900 the device cannot be opened). */
int DiskRootBlockGet(const char* szDisk, DiskRootBlock** ppBlock);
/** Writes a disk's root block (version 2; a record without layout writes zeros): the primary copy, then the backup
 *  when its place is free; data before header. A failed backup is only logged. Answers 0; -1 when the primary cannot
 *  be written (0xD900 its data area lies inside a partition) or on bad arguments (0x0D00, 0x2A00). */
int DiskRootBlockSet(const char* szDisk, const DiskRootBlock* pBlock);
/** Zeroes a disk's root block: the backup first when its place is free, then the primary; each gets an all-zero
 *  header and data. Answers 0; -1 on failure (0xD900 a data area inside a partition). */
int DiskRootBlockRemove(const char* szDisk);
/** Copies a layout row into a record, allocating its layout when missing. Answers 0; -1 for NULL arguments (0x0D00)
 *  or no memory (0x0200). */
int DiskRootBlockUpdatePartition(const PartLayout* pRow, DiskRootBlock* pBlock);

/** 1 when a byte offset of a disk lies outside every partition of exactly that disk: past the end of the last one,
 *  or at least 500 sectors before the first when that starts at sector 2048 or later; 1 for a disk without
 *  partitions; 0 otherwise and when the partitions cannot be read. */
int IsDiskOffsetAvailable(const char* szDisk, uint64_t ullOffset);
/** 1 when the backup header place of a disk is free (IsDiskOffsetAvailable), else 0. */
int IsBackupOffsetAvailable(const char* szDisk);
/** Reads the header of one place (a RootBlockPlace). Answers 0; -1 on failure (0x0900 the disk cannot be opened). */
int ReadRootBlockHeader(const char* szDisk, int place, RootBlockHeader* pHeader);
/** Writes the header of one place and flushes it. A backup place that is not free is left alone and counts as
 *  written. Answers 0; -1 on failure (0x0900 the disk cannot be opened). */
int WriteRootBlockHeader(const char* szDisk, int place, const RootBlockHeader* pHeader);

ORVA_END_DECLS

#endif
