/** @file
 *  The flash-cache library (liborvaflashcache.so): the configuration of the SSD caches.
 *
 *  Each entry describes one SSD cache by the target it serves, and the library keeps one entry per target UUID in
 *  /usr/orva/etc/flashcache.conf. The library is linked by the storage core and may also be opened by name at run
 *  time; its record layout is shared with its callers and never changes. */
#ifndef ORVA_PLATFORM_FLASHCACHE_H
#define ORVA_PLATFORM_FLASHCACHE_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Where an entry was built from, as bits of FlashCacheConfig.origin. */
enum FlashCacheConfigOrigin {
  FLASHCACHE_ORIGIN_TARGET = 0x1,      /**< built from the records kept on the target */
  FLASHCACHE_ORIGIN_CACHE_SPACE = 0x2, /**< built from, or matched with, the SSD-cache space */
  FLASHCACHE_ORIGIN_STORED = 0x4,      /**< completed from the stored configuration */
};

/** One stored cache configuration; a chain is linked through pNext. Strings belong to the record and may be NULL.
 *  The library interprets none of the numbers: it stores and gives back what it was given. */
typedef struct FlashCacheConfig {
  char* szCacheUUID;       /**< the UUID of the SSD-cache space's array */
  char* szCachePath;       /**< the space path of the SSD-cache space; empty when that space is not present */
  char* szTargetUUID;      /**< the UUID of the target space: the key of the entry */
  char* szTargetPath;      /**< the space path of the target */
  char* szTargetReference; /**< the reference path of the target ("/volume1" or a LUN name) */
  uint32_t mode;           /**< the cache mode: 1 write-back, 2 read-only, 4 write-back bypass, 5 write-back crashed */
  uint32_t rgLibSettings[3];      /**< settings of the cache device */
  uint32_t skipSeqIO;             /**< whether sequential I/O bypasses the cache */
  uint32_t maxDegradeFlush;       /**< whether a degraded cache is flushed as fast as it can be */
  struct FlashCacheConfig* pNext; /**< the next entry of a chain */
  char* szCacheId;                /**< "ssd_<N>" */
  char* szDiskLocations;          /**< the SSDs' locations, "<unit>-<slot>" items joined by "," */
  uint32_t cacheMissing;          /**< 1 while no SSD-cache space of szCacheUUID is known */
  uint32_t targetMissing;         /**< 1 when the target does not record this cache */
  uint32_t libSetting16;          /**< a setting of the cache device */
  uint64_t ullSize;               /**< the cache size in bytes */
  uint32_t version;               /**< the cache format version; all ones while not known */
  uint32_t libSetting20;          /**< a setting of the cache device */
  uint32_t origin;                /**< FlashCacheConfigOrigin bits */
  uint32_t reserved22;            /**< kept as given */
  uint32_t apmFlushDone;          /**< whether every dirty block was flushed */
} FlashCacheConfig;

/** What a query selects by; each kind compares one key of the query with the same field of the entries. */
enum FlashCacheQueryKind {
  FLASHCACHE_QUERY_ALL = 0,              /**< every entry */
  FLASHCACHE_QUERY_CACHE_UUID = 1,       /**< by szCacheUUID */
  FLASHCACHE_QUERY_TARGET_UUID = 2,      /**< by szTargetUUID */
  FLASHCACHE_QUERY_CACHE_PATH = 3,       /**< by szCachePath: the SSD-cache space's path */
  FLASHCACHE_QUERY_TARGET_REFERENCE = 5, /**< by szTargetReference */
};

/** A query: its kind, then the keys; only the key that the kind names is read. */
typedef struct FlashCacheConfigQuery {
  uint32_t kind; /**< a FlashCacheQueryKind */
  const char* szCacheUUID;
  const char* szCachePath;
  const char* szTargetUUID;
  const char* szTargetPath;
  const char* szTargetReference;
} FlashCacheConfigQuery;

/** Makes a new entry: every number 0, every string NULL. Answers 0 with the entry handed out (free it with
 *  ORVAFlashCacheConfigFree), or -1 (0x0D00 NULL, 0x0200 no memory). */
int ORVAFlashCacheConfigGen(FlashCacheConfig** config);

/** Stores one entry (its pNext is not followed), replacing the stored entry of the same target UUID, under the
 *  file's lock and through a rename. Answers 0, or -1 (0x0D00 NULL, no target UUID, or a string holding a line
 *  break; 0x0700 the stored configuration is damaged and is left as it is; 0x0400 the lock; 0x0B00 it cannot be
 *  written, and the file is unchanged). */
int ORVAFlashCacheConfigSet(const FlashCacheConfig* config);

/** The stored entries that a query selects, in the order they were first stored; a NULL query or kind 0 selects
 *  all. Answers their number with the chain handed out in *configs (free it with ORVAFlashCacheConfigFree); 0 when
 *  none is selected, or when nothing is stored (no file, one of no bytes, or one whose every entry was deleted),
 *  *configs then NULL; -1 when the configuration cannot be read (0x0A00) or is damaged (0x0700: anything this
 *  library does not write, and a file cut short anywhere, which lacks the closing line it always writes last), or
 *  for a bad query (0x0D00: NULL out pointer, unknown kind, or the kind's key NULL). Never 0 for a file that cannot
 *  be read or trusted. */
int ORVAFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** configs);

/** The entries as a cache being set up sees them. The configuration has one state only, so this is
 *  ORVAFlashCacheConfigGet. */
int ORVAFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** configs);

/** Removes the stored entries that a query selects, under the file's lock and through a rename. Unlike
 *  ORVAFlashCacheConfigGet, a NULL query or kind 0 is refused (0x0D00): this system's choice, since a delete without
 *  a key would remove every SSD-cache configuration at once, and callers clear entries one target UUID at a time.
 *  Answers the number removed (0 when none matched), or -1 (0x0D00 a bad query; 0x0A00 or 0x0700 as
 *  ORVAFlashCacheConfigGet; 0x0400 the lock; 0x0B00 it cannot be written; the file is then unchanged). */
int ORVAFlashCacheConfigDelete(const FlashCacheConfigQuery* query);

/** Frees a chain of entries and their strings; NULL is allowed. */
void ORVAFlashCacheConfigFree(FlashCacheConfig* configs);
ORVA_FREED_BY(FlashCacheConfig, ORVAFlashCacheConfigFree)

/* The pin service keeps chosen files of a volume in its SSD cache. It needs the appliance's cache driver, so no
 * volume is supported here: ORVAFlashCachePinIsVolumeSupport answers 0 and the clean-up has nothing to do. */

/** Forgets the pinned files of a volume that is being mounted. Answers 0, or -1 for NULL (0x0D00). */
int ORVAFlashCachePinCleanUp(const char* szMountPath);
/** 1 when the volume's cache can pin files, else 0. */
int ORVAFlashCachePinIsVolumeSupport(const char* szMountPath);
/** Sends the bitmap of the volume's pinned blocks to its cache. Answers 0, or -1 (0xD900 where no volume is
 *  supported). */
int ORVAFlashCachePinSendVolumeBitmap(const char* szMountPath);
/** Tells the pin service that a volume is being unmounted. Answers 0, or -1 (0xD900 where no volume is supported). */
int ORVAFlashCachePinHandleVolumeUmount(const char* szMountPath);

ORVA_END_DECLS

#endif
