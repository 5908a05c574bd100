/** @file
 *  The space block: the record on every member disk that says which space its arrays belong to, and its SSD-cache
 *  entries.
 *
 *  The block lies on the whole disk (a partition path names its disk), before partition 1 and outside every
 *  partition: at byte SPACE_BLOCK_OFFSET_LOW when partition 1 starts below sector 2048, else at
 *  SPACE_BLOCK_OFFSET_HIGH. A disk without partition 1 carries none. Integers are big-endian; strings are fixed fields
 *  holding a NUL-terminated text. Layout as written (n RAID UUIDs, m cache entries):
 *
 *  | offset      | size | field                                                           |
 *  |-------------|------|-----------------------------------------------------------------|
 *  | 0           | 64   | magic "ORVANITE_SUPER_BLOCK" (empty for a removed block)        |
 *  | 64          | 4    | layout, 5                                                       |
 *  | 68          | 4    | SpaceType                                                       |
 *  | 72          | 256  | reference                                                       |
 *  | 328         | 128  | reuse id                                                        |
 *  | 456         | 256  | description                                                     |
 *  | 712         | 256  | second description                                              |
 *  | 968         | 4    | cross-expansion-unit flag                                       |
 *  | 972         | 4    | first cache slot: mode (BLOCK_CACHE_MODE_NONE when empty)       |
 *  | 976         | 256  | first cache slot: cache UUID                                    |
 *  | 1232        | 4    | has-volume-group flag                                           |
 *  | 1236        | 128  | volume-group name                                               |
 *  | 1364        | 256  | volume-group UUID                                               |
 *  | 1620        | 4    | designed physical-volume count                                  |
 *  | 1624        | 4    | n                                                               |
 *  | 1628        | 64n  | RAID UUIDs                                                      |
 *  | 1628 + 64n  | 16   | RAID-group tag                                                  |
 *  | 1644 + 64n  | 64   | the magic again, opening the extension                          |
 *  | 1708 + 64n  | 4    | new version (6 or more)                                         |
 *  | 1712 + 64n  | 4    | capability (SpaceBlockCapability)                               |
 *  | 1716 + 64n  | 4    | feature (SpaceBlockFeature)                                     |
 *  | 1720 + 64n  | 4    | m                                                               |
 *  | 1724 + 64n  | 80m  | cache records: UUID 64, mode 4, size 8, flags 4                 |
 *
 *  Cache record flags: bit 0 skip sequential I/O, bit 1 maximum degrade flush, bit 2 APM flush done, bits 16 to 31 the
 *  cache id. The first cache slot holds the first cache entry, except for a storage pool. Layouts 1 to 4 of older
 *  blocks, with or without the extension, are read too; they lack the tag and some of the fields. */
#ifndef ORVA_STORAGE_SPACE_BLOCK_H
#define ORVA_STORAGE_SPACE_BLOCK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The magic of a valid block. */
#define SPACE_BLOCK_MAGIC "ORVANITE_SUPER_BLOCK"
/** The format generation of every block built and written here. */
#define SPACE_BLOCK_NEW_VERSION 6
/** The block's place on a disk whose partition 1 starts below sector 2048. */
#define SPACE_BLOCK_OFFSET_LOW 20480
/** The block's place on a disk whose partition 1 starts at sector 2048 or later. */
#define SPACE_BLOCK_OFFSET_HIGH 512000
/** RAID UUIDs and cache entries that a block read back may hold; longer lists are written but refused on reading. */
#define SPACE_BLOCK_LIST_MAX 1024

/** Room of the fields. */
#define SPACE_BLOCK_MAGIC_SIZE 64
#define SPACE_BLOCK_REFERENCE_SIZE 256
#define SPACE_BLOCK_REUSE_ID_SIZE 128
#define SPACE_BLOCK_DESC_SIZE 256
#define SPACE_BLOCK_VG_NAME_SIZE 128
#define SPACE_BLOCK_VG_UUID_SIZE 256
#define SPACE_BLOCK_RAID_UUID_SIZE 128
#define SPACE_BLOCK_TAG_SIZE 16
#define SPACE_BLOCK_CACHE_UUID_SIZE 64

/** The RAID-group tags, from the RAID-group size limit 6, 12 or 24, and for any other limit. */
#define SPACE_BLOCK_TAG_06 "ORVA_06"
#define SPACE_BLOCK_TAG_12 "ORVA_12"
#define SPACE_BLOCK_TAG_24 "ORVA_24"
#define SPACE_BLOCK_TAG_UNKNOWN "ORVA_UNKNOW"

/** Capability bits; a block with any other bit is not compatible. */
enum SpaceBlockCapability {
  SPACE_BLOCK_CAPABILITY_BASE = 2,       /**< set on every block written */
  SPACE_BLOCK_CAPABILITY_BIG_SYSTEM = 4, /**< the disk carries a built-in layout with a system partition above
                                              4980480 sectors */
  SPACE_BLOCK_CAPABILITIES_KNOWN = 6,
};

/** Feature bits. */
enum SpaceBlockFeature {
  SPACE_BLOCK_FEATURE_BASE = 1, /**< set by initialisation of a new space and on every write */
};

/** How an SSD cache serves its space. The words are the mode names of the flash-cache configuration. */
typedef enum BlockCacheMode {
  BLOCK_CACHE_MODE_BACK = 1,        /**< "back" */
  BLOCK_CACHE_MODE_AROUND = 2,      /**< "around" */
  BLOCK_CACHE_MODE_NONE = 3,        /**< a new entry; on disk, an empty first cache slot */
  BLOCK_CACHE_MODE_BACK_BYPASS = 4, /**< "back_bypass" */
  BLOCK_CACHE_MODE_BACK_CRASH = 5,  /**< "back_crash" */
} BlockCacheMode;

/** One SSD cache that serves a space; a list is linked through pNext and keyed by szCacheUUID. */
typedef struct BlockCacheEntry {
  char szCacheUUID[SPACE_BLOCK_CACHE_UUID_SIZE];
  uint32_t mode;            /**< a BlockCacheMode */
  uint64_t ullSize;         /**< as the flash-cache configuration gives it */
  uint32_t skipSeqIO;       /**< pool-metadata key suffix "_skip_seq_io" */
  uint32_t maxDegradeFlush; /**< "_max_degrade_flush" */
  uint32_t apmFlushDone;    /**< "_apm_flush_done" */
  uint32_t cacheId;         /**< N of the cache's resource id "ssd_<N>" */
  struct BlockCacheEntry* pNext;
} BlockCacheEntry;

/** A space block in memory. It owns its UUID list and its cache list. */
typedef struct SpaceBlock {
  char szMagic[SPACE_BLOCK_MAGIC_SIZE]; /**< SPACE_BLOCK_MAGIC in a valid block; empty in a new or cleaned one */
  uint32_t newVersion; /**< SPACE_BLOCK_NEW_VERSION when built here; after a read, the extension's new version, or
                            the layout (1 to 5) of a block without extension */
  uint32_t capability; /**< SpaceBlockCapability bits as read; the writer computes its own */
  uint32_t feature;    /**< SpaceBlockFeature bits */
  uint32_t spaceType;  /**< a SpaceType */
  char szReference[SPACE_BLOCK_REFERENCE_SIZE];   /**< "/volume<N>", a LUN name, "@storage_pool", "@unused", or for an
                                                       SSD cache the UUID of the space it serves */
  char szReuseSpaceId[SPACE_BLOCK_REUSE_ID_SIZE]; /**< "reuse_<N>" or empty */
  char szDesc[SPACE_BLOCK_DESC_SIZE];
  char szVolDesc[SPACE_BLOCK_DESC_SIZE];
  uint32_t blCrossEUnit;                       /**< 1 when the member disks span the unit and an expansion unit */
  uint32_t blHasLVM;                           /**< 1 when the space is a volume group over its arrays */
  char szVGName[SPACE_BLOCK_VG_NAME_SIZE];     /**< the volume group's path or name */
  char szVGUUID[SPACE_BLOCK_VG_UUID_SIZE];     /**< the volume group's UUID */
  uint32_t designedPVCount;                    /**< physical volumes the group is designed to have */
  OLIBCSzList* pslRAIDUUIDs;                   /**< UUIDs of the space's arrays, in array order */
  char szRaidGroupLimit[SPACE_BLOCK_TAG_SIZE]; /**< a SPACE_BLOCK_TAG_; empty in a block of layouts 1 to 4 */
  BlockCacheEntry* pCacheList;                 /**< the SSD caches that serve the space */
} SpaceBlock;

/** The ways of filling a block (SpaceBlockInitInput.kind). */
enum SpaceBlockInitKind {
  SPACE_BLOCK_INIT_SPACE = 0,        /**< an existing space: its block as read, else built from the record */
  SPACE_BLOCK_INIT_NEW = 1,          /**< a new space, every field given */
  SPACE_BLOCK_INIT_REFRESH = 2,      /**< a block already read: new UUID list and cross-unit flag */
  SPACE_BLOCK_INIT_DEVICE = 3,       /**< an existing device, its type and reference worked out from its path */
  SPACE_BLOCK_INIT_FIRST_VOLUME = 4, /**< "/volume1" */
  SPACE_BLOCK_INIT_VOLUME = 5,       /**< a volume with the given reference */
};

/** What ORVASpaceBlockInit fills a block from. Zero it before use; each kind reads only its fields. The lists stay
 *  the caller's: the cache list is copied, never taken over. */
typedef struct SpaceBlockInitInput {
  int kind;                /**< a SpaceBlockInitKind */
  const SpaceInfo* pSpace; /**< kind 0 */
  const char* szRAIDPath;  /**< kind 0: an array just added to the space, or NULL; kind 3: the device whose file
                                system and unused-space mark are read; for an md device, NULL or a device that
                                cannot be read gives a LUN */
  int spaceType;           /**< kind 1 */
  char szReference[SPACE_BLOCK_REFERENCE_SIZE];   /**< kinds 1, 5 */
  char szReuseSpaceId[SPACE_BLOCK_REUSE_ID_SIZE]; /**< kind 1 */
  char szDesc[SPACE_BLOCK_DESC_SIZE];             /**< kind 1 */
  char szVolDesc[SPACE_BLOCK_DESC_SIZE];          /**< kind 1 */
  BlockCacheEntry* pCacheList;                    /**< kind 1 */
  int blHasLVM;                                   /**< kinds 1, 3 */
  char szVGName[SPACE_BLOCK_VG_NAME_SIZE];        /**< kinds 1, 3 */
  char szVGUUID[SPACE_BLOCK_VG_UUID_SIZE];        /**< kinds 1, 3 */
  int designedPVCount;                            /**< kinds 1, 3 */
  OLIBCSzList* pslRAIDUUIDs;                      /**< kinds 2, 3 (required) */
  OLIBCSzList* pslRAIDPaths;                      /**< kind 1: md paths of the space's arrays; NULL for none */
  OLIBCSzList* pslDisks;                          /**< kinds 1, 2, 3 (required): the member disks */
  const char* szDevPath;                          /**< kind 3 (required) */
  int raidGroupLimit;                             /**< kind 1: 6, 12 or 24 */
} SpaceBlockInitInput;

/** What ORVASpaceBlockUpdate changes. */
typedef struct SpaceBlockUpdateInput {
  const SpaceInfo* pSpace;        /**< required */
  const char* szNewRAIDPath;      /**< an array just added to the space, or NULL */
  const char* szOldRAIDUUID;      /**< an array whose UUID changed, or NULL; a UUID the block does not hold changes
                                       nothing */
  const char* szNewRAIDUUID;      /**< its new UUID, required when the block holds szOldRAIDUUID; ignored without
                                       szOldRAIDUUID */
  const OLIBCSzList* pslNewDisks; /**< disks or partitions joining the space, or NULL: the block goes to them too */
} SpaceBlockUpdateInput;

/* The block record. Unless said otherwise the functions answer 0, or -1 ("Bad parameters" for a NULL argument). */

/** A new empty block with an empty UUID list, or NULL ("failed to alloc ORVA_BLOCK, errno=%m"). */
SpaceBlock* ORVASpaceBlockAlloc(void);
/** Frees a block with its lists; NULL is allowed. */
void ORVASpaceBlockFree(SpaceBlock* pBlock);
ORVA_FREED_BY(SpaceBlock, ORVASpaceBlockFree)
/** Empties a block for a new read: magic empty, newVersion 6, every field from spaceType to designedPVCount zero,
 *  UUID list empty, tag empty, cache list freed. capability and feature keep their values. */
int ORVASpaceBlockClean(SpaceBlock* pBlock);
/** The RAID-group tag of a RAID-group size limit: SPACE_BLOCK_TAG_06, _12, _24, or SPACE_BLOCK_TAG_UNKNOWN. */
const char* ORVASpaceRaidGroupLimitMagicGet(int limit);
/** Fills a block from an input by its kind (SpaceBlockInitKind); -1 for a kind above 5 or a missing field that the
 *  kind requires. A failure may leave the block partly filled. */
int ORVASpaceBlockInit(const SpaceBlockInitInput* pInput, SpaceBlock* pBlock);
/** 1 when the block's UUID list is missing or empty, or holds one of the given UUIDs; 0 when the given list is empty
 *  or none matches, and for a NULL argument. */
int ORVASpaceBlockIsValid(const SpaceBlock* pBlock, const OLIBCSzList* pslUUIDs);
/** 1 when the block's capability has no bit outside SPACE_BLOCK_CAPABILITIES_KNOWN, else 0 (also for NULL). */
int ORVASpaceBlockIsCompatible(const SpaceBlock* pBlock);

/* The block of a space. */

/** Reads a space's block: a single-disk space from the disk of its path, other spaces from the first array of their
 *  RAID list whose members carry one (an array that cannot be read is skipped). Answers 1 found, 0 none, -1 for bad
 *  arguments. */
int ORVASpaceBlockGet(const SpaceInfo* pSpace, SpaceBlock* pBlock);
/** Writes the block to every member disk of the space; a space without member disks fails. */
int ORVASpaceBlockSet(const SpaceInfo* pSpace, const SpaceBlock* pBlock);
/** Wipes the block of every member disk of the space (a single-disk space: the disk of its path). */
int ORVASpaceBlockRemove(const SpaceInfo* pSpace);
/** Rewrites the block of an existing space after a change of members: the block as read (or built from the record)
 *  with the new array, the replaced UUID and a cross-unit flag over the old and new disks, written first to the new
 *  disks and then to every member disk. Nothing is written when the block cannot be made, and the member disks are
 *  not written when the new disks could not be. */
int ORVASpaceBlockUpdate(const SpaceBlockUpdateInput* pInput);
/** Adds a copy of the entry to the block's cache list, or updates the entry with its UUID in place (0x0D00 for a
 *  NULL argument). */
int ORVASpaceBlockCacheInfoAdd(SpaceBlock* pBlock, const BlockCacheEntry* pEntry);
/** Removes every cache entry with that UUID (0x0D00 for a NULL argument). */
int ORVASpaceBlockCacheInfoRemove(SpaceBlock* pBlock, const char* szCacheUUID);
/** Empties the block's cache list (0x0D00 for NULL). */
int ORVASpaceBlockCacheInfoRemoveAll(SpaceBlock* pBlock);

/* Cache entry lists. A NULL list head or entry sets 0x0D00 unless said otherwise. */

/** A new zeroed entry with mode BLOCK_CACHE_MODE_NONE, or NULL ("failed to alloc ORVA_BLOCK, errno=%m"). */
BlockCacheEntry* OrvaBlockCacheListAlloc(void);
/** Frees the whole chain from the entry; NULL is allowed. */
void OrvaBlockCacheListFree(BlockCacheEntry* pHead);
ORVA_FREED_BY(BlockCacheEntry, OrvaBlockCacheListFree)
/** The first entry with that UUID, or NULL. */
BlockCacheEntry* OrvaBlockCacheListSearch(BlockCacheEntry* pHead, const char* szUUID);
/** Frees the chain and empties the head. */
int OrvaBlockCacheListRemoveAll(BlockCacheEntry** ppHead);
/** Unlinks and frees every entry with that UUID; the others keep their order. */
int OrvaBlockCacheListRemoveByUUID(BlockCacheEntry** ppHead, const char* szUUID);
/** Appends the entry at the tail; the list takes it. */
int OrvaBlockCacheListPush(BlockCacheEntry** ppHead, BlockCacheEntry* pEntry);
/** Copies UUID (at most 63 characters), mode, size, the three flags and the cache id; the target's link stays. NULLs
 *  are ignored. */
void OrvaBlockCacheCopy(const BlockCacheEntry* pSrc, BlockCacheEntry* pDst);
/** Copies the entry into the first one with its UUID, or appends a new copy at the tail; -1 when the copy cannot be
 *  allocated. */
int OrvaBlockCacheListInsert(BlockCacheEntry** ppHead, const BlockCacheEntry* pEntry);
/** A new unlinked copy; NULL for NULL, or when memory runs out (0x0200). */
BlockCacheEntry* OrvaBlockCacheClone(const BlockCacheEntry* pEntry);
/** A deep copy of the chain in order into *ppDst (an empty source gives an empty result). On failure *ppDst is left
 *  untouched and -1 answered. */
int OrvaBlockCacheListClone(const BlockCacheEntry* pSrc, BlockCacheEntry** ppDst);
/** The number of entries; 0 for NULL. */
int OrvaBlockCacheListSizeGet(const BlockCacheEntry* pHead);

/* The block on disks. A disk of port type 0 or 5 (ORVADiskPortCheck) is refused. */

/** Reads a disk's block where partition 1 places it. Answers 1 found, 0 none (also without partition 1), -1 on
 *  error: a cut, garbled or unknown block, or one that cannot be read. */
int ORVASpaceDiskBlockGet(const char* szDisk, SpaceBlock* pBlock);
/** Reads a block at SPACE_BLOCK_OFFSET_LOW or SPACE_BLOCK_OFFSET_HIGH (any other offset: "Bad parameters", -1),
 *  whatever partition 1 says. Answers as ORVASpaceDiskBlockGet. */
int OLIBSpaceDiskBlockGetByOffset(const char* szDisk, uint64_t ullOffset, SpaceBlock* pBlock);
/** Answers as ORVASpaceDiskBlockGet into a block of its own; a disk without partition 1 is read at
 *  SPACE_BLOCK_OFFSET_HIGH. */
int ORVASpaceDiskBlockExist(const char* szDisk);
/** Writes the block to every disk of the list, each from a child process of its own, all at once. Members of the
 *  arrays of old expansion units (md101 and above) are left alone, and so is a disk without partition 1. A disk on
 *  which the block would meet a partition is not written and fails the call. A stale block at the other offset is
 *  cleared. A block that fails to reach a disk fails the call, except when only its flush fails on a disk holding an
 *  md member counted faulty or in error: that is logged and does not fail the call, so that the repair replacing the
 *  member can still write. */
int ORVASpaceDiskBlockSet(const OLIBCSzList* disks, const SpaceBlock* pBlock);
/** Wipes the block of every disk of the list: an empty block is written, then the room from the block's place up to
 *  the lowest start of any partition is zeroed. Answers 0 once the empty block was written. */
int ORVASpaceDiskBlockRemove(const OLIBCSzList* disks);

ORVA_END_DECLS

#endif
