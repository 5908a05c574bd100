/** @file
 *  The pool metadata area: a small key/value store inside every storage pool's volume group, the logical volume
 *  orva_vg_reserved_area (12 MiB) opened as a raw device, so that what it records travels with the disks.
 *
 *  Its keys are the pool's logical-volume names: an "iscsi_<N>" record holds the LUN path it serves, a "volume_<N>"
 *  or "lv" record the volume's description. Keys formed from a logical-volume name ("<lv>_cache_uuid",
 *  "<lv>_cache_mode", "<lv>_cache_size", "<lv>_cache_id", "<lv>_skip_seq_io", "<lv>_max_degrade_flush",
 *  "<lv>_apm_flush_done") hold the SSD-cache settings of that volume.
 *
 *  Layout, integers big-endian:
 *
 *  | offset                | size | field                                                           |
 *  |-----------------------|------|-----------------------------------------------------------------|
 *  | 0                     | 64   | magic "ORVANITE_POOL_META_SUPER_BLOCK", padded with NUL bytes   |
 *  | 64                    | 4    | version, u32; only 1 exists                                     |
 *  | 68                    | 4    | number of live records, u32                                     |
 *  | 72 + 2048 * i         | 1024 | key of slot i, NUL-terminated, padded with NUL bytes            |
 *  | 72 + 2048 * i + 1024  | 1024 | value of slot i, NUL-terminated, padded with NUL bytes          |
 *
 *  A slot whose key field begins with "@deleted" and a NUL is free and is reused by the next Add. The count covers
 *  live slots only; a scan from slot 0 stops once it has met that many, and never reads past them. Keys and values
 *  hold at most 1023 bytes; keys are unique among live slots.
 *
 *  Add, Set and Delete hold an exclusive flock on the device from before the header is read until the change is
 *  flushed, so writers in different processes never take the same slot. A writer waits for it as long as for a
 *  storage lock (SPACE_LOCK_WAIT_DEFAULT seconds), then fails with 0x2E00.
 *
 *  A key or value is handed out whole or not at all: one that does not fit the caller's buffer is an error (0x2900),
 *  since a cut LUN path would name another LUN. */
#ifndef ORVA_STORAGE_POOL_META_H
#define ORVA_STORAGE_POOL_META_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** The logical volume of a pool that holds its metadata area. */
#define POOL_META_LV_NAME "orva_vg_reserved_area"
/** Its size in MiB. */
#define POOL_META_LV_SIZE_MIB 12
/** The magic of a valid header. */
#define POOL_META_MAGIC "ORVANITE_POOL_META_SUPER_BLOCK"
/** The key written over a slot that is deleted. */
#define POOL_META_DELETED_KEY "@deleted"

/** Sizes and offsets of the area. */
enum PoolMetaLayout {
  POOL_META_MAGIC_SIZE = 64,
  POOL_META_VERSION_1 = 1,
  POOL_META_HEADER_SIZE = 72,  /**< magic, version, count */
  POOL_META_FIELD_SIZE = 1024, /**< a key or a value, with its NUL */
  POOL_META_SLOT_SIZE = 2048,  /**< key and value */
  POOL_META_PATH_SIZE = 257,
};

/** The header as it is read and written. */
typedef struct SpacePoolMetaHeader {
  char szMagic[POOL_META_MAGIC_SIZE];
  uint32_t uiVersion;
  uint32_t uiCount; /**< live records */
} SpacePoolMetaHeader;

/** An open area, on the caller's storage. */
typedef struct SpacePoolMeta {
  int fd;                           /**< -1 when closed */
  char szPath[POOL_META_PATH_SIZE]; /**< "<vg path>/orva_vg_reserved_area" */
  SpacePoolMetaHeader header;       /**< as read at opening */
} SpacePoolMeta;

/** The operations of an area of version 1. Each takes the open handle first and expects the file position right
 *  after the header (opening leaves it there). Answers 1 done or found, 0 not found or nothing to do, -1 on error. */
typedef struct SpacePoolMetaV1Ops {
  /** Adds a record: the first deleted slot before the last live one, else the slot after it; the count rises and
   *  the header is rewritten, then the device is flushed. Answers 0; -1 with 0x2100 when the key is live already,
   *  0x0D00 when a key or value is longer than 1023 bytes. A failed write leaves a reused slot deleted. */
  int (*Add)(SpacePoolMeta* pMeta, const char* szKey, const char* szValue);
  /** Copies the value of a key into the buffer; -1 with 0x2900 when it does not fit (the buffer is left alone). */
  int (*Get)(SpacePoolMeta* pMeta, const char* szKey, char* szValue, size_t cbValue);
  /** Copies the key of the first live slot whose value equals the given one; 0x2900 as for Get. */
  int (*KeyFindByValue)(SpacePoolMeta* pMeta, const char* szValue, char* szKey, size_t cbKey);
  /** Rewrites the value of a live key; count and header stay. 0x0D00 for a value longer than 1023 bytes. */
  int (*Set)(SpacePoolMeta* pMeta, const char* szKey, const char* szValue);
  /** Marks the slot of a live key deleted; the count falls and the header is rewritten. */
  int (*Delete)(SpacePoolMeta* pMeta, const char* szKey);
  /** Sets every live key to its value in *ppHash (made when NULL). A failed insertion is logged and the scan goes
   *  on. Answers 0, or -1 on a read error. */
  int (*Enum)(SpacePoolMeta* pMeta, OLIBCSzHash** ppHash);
} SpacePoolMetaV1Ops;

/** The question of ORVASpacePoolMetaGet: the first non-NULL of key and value is used. */
typedef struct SpacePoolMetaQuery {
  char* szKey;
  char* szValue;
} SpacePoolMetaQuery;

/** Creates the logical volume orva_vg_reserved_area (12 MiB) in a volume group and writes an empty header of
 *  version 1 to it. Answers 0, or -1. */
int ORVASpacePoolMetaCreate(const char* szVgPath);

/** Opens the area's device with the open flags and fills the handle with an empty header of version 1; reads and
 *  checks nothing. Answers 0, or -1 (NULL arguments: 0x0D00; the device cannot be opened: 0x0900). */
int ORVASpacePoolMetaInit(const char* szVgPath, int openFlags, SpacePoolMeta* pMeta);

/** Opens an existing area and installs its operations. When the device node is missing, an area whose logical
 *  volume is gone is made anew, and the nodes of a volume that exists are restored with "vgscan --mknodes". The
 *  header must bear the magic and version 1. Opened for writing, the handle holds the writers' lock until it is
 *  closed. Answers 0 with the position right after the header; -1 with the handle closed (NULL arguments: 0x0D00;
 *  the writers' lock not obtained in time: 0x2E00). */
int ORVASpacePoolMetaOpen(const char* szVgPath, int openFlags, SpacePoolMeta* pMeta, SpacePoolMetaV1Ops* pOps);

/** Reads a header from the current position: the magic (byte 63 forced to NUL), version and count; the position is
 *  left right after it. Answers 0, or -1 on a short read. */
int ORVASpacePoolMetaHeaderRead(int fd, SpacePoolMetaHeader* pHeader);

/** Writes the handle's header at the current position and flushes it to the device; the position is left right
 *  after the header. Answers 0, or -1. */
int ORVASpacePoolMetaHeaderSet(SpacePoolMeta* pMeta);

/** Closes the handle's device when open and marks the handle closed; NULL is allowed. */
void ORVASpacePoolMetaClose(SpacePoolMeta* pMeta);

/** Adds a record to a pool's area. Answers 0; -1 on failure (0x2100: the key exists; 0x0D00: a NULL argument, or a
 *  key or value longer than 1023 bytes). */
int ORVASpacePoolMetaAdd(const char* szVgPath, const char* szKey, const char* szValue);

/** Answers a question to a pool's area: with a key, copies its value into the buffer; else with a value, copies the
 *  key of the first live record that holds it. Answers 0 whether or not a record was found (the buffer is left alone
 *  when none was); -1 on error (0x0D00: NULL arguments or a size of 0; 0x2900: the text found does not fit the
 *  buffer, which is left alone). */
int ORVASpacePoolMetaGet(const char* szVgPath, const SpacePoolMetaQuery* pQuery, char* szBuffer, size_t cbBuffer);

/** Rewrites the value of a record. Answers 0, also when the key does not exist (nothing is written then); -1 on
 *  error. */
int ORVASpacePoolMetaSet(const char* szVgPath, const char* szKey, const char* szValue);

/** Deletes a record. Answers 0, also when the key does not exist; -1 on error. */
int ORVASpacePoolMetaDelete(const char* szVgPath, const char* szKey);

/** Sets every record of a pool's area in *ppHash (made when NULL). Answers 0, or -1 (NULL ppHash: 0x0D00). */
int ORVASpacePoolMetaEnum(const char* szVgPath, OLIBCSzHash** ppHash);

ORVA_END_DECLS

#endif
