/** @file
 *  Member superblocks of md arrays as the examine command prints them, the per-partition superblock cache under
 *  /run/orvastorage/raid_superblock_cache/, the array UUIDs that both give, and the RAID table
 *  /run/orvastorage/raidtab, which remembers the members and the UUID of every array seen running.
 *
 *  A cache file is an ini-style file with one section "raid_superblock" and the keys "version" ("%d.%d"), "uuid",
 *  "path", "hostname", "level" (the mdadm level word), "disigned_disk_cnt", "slot" and "events", in this order. It
 *  exists for a partition exactly when the last refresh found a superblock there.
 *
 *  The RAID table holds one section per array, named by its UUID, with "disk_list" (the member disks, partition
 *  numbers removed, joined by ",") and "dev_path" (the md path), and one section "path-uuid-mapping" from md path to
 *  the UUID last seen there. Sections are added or merged, never removed.
 *
 *  Both live under /run: after a boot, refresh the cache (RAIDSBCacheUpdateAll) before asking RAIDUUIDGetByCache. */
#ifndef ORVA_STORAGE_RAID_SUPERBLOCK_H
#define ORVA_STORAGE_RAID_SUPERBLOCK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>

ORVA_BEGIN_DECLS

/** The slot of a member that is not active (RAIDSB.slot). */
enum RAIDSBSlot {
  RAID_SB_SLOT_SPARE = -1,       /**< "Device Role : spare" */
  RAID_SB_SLOT_REPLACEMENT = -2, /**< "Device Role : Replacement device N" */
};

/** One member's superblock; the caller hands in a zeroed record, and only the fields whose lines appear are set. */
typedef struct RAIDSB {
  int32_t major;        /**< metadata version: 1 of 1.2, 0 of 0.90 */
  int32_t minor;        /**< 2 of 1.2, 90 of 0.90 */
  char szUUID[64];      /**< the array UUID as mdadm prints it, without a note in brackets */
  char szMdPath[64];    /**< "/dev/md<N>" */
  char szHostName[128]; /**< the array name before its last ":"; empty for 0.90 superblocks */
  uint32_t level;       /**< a RAIDLevelMask bit */
  int32_t raidDisks;    /**< the number of active slots of the array */
  int32_t slot;         /**< this member's slot, or a RAIDSBSlot */
  int32_t events;       /**< the event count */
} RAIDSB;

/** A list of superblocks; a pushed record goes right after the head (the first one pushed becomes the head). */
typedef struct RAIDSBList {
  RAIDSB* pSB;
  struct RAIDSBList* pNext;
} RAIDSBList;

/** Reads the superblock of a device from "/sbin/mdadm -E <device>". Only the "UUID" or "Array UUID" line decides
 *  whether there is one; mdadm's exit status is not looked at. Answers 1 when a superblock was read, 0 when mdadm
 *  printed none, -1 for NULL arguments, when mdadm cannot start ("Fail to do [%s -E %s]") or on a line it cannot
 *  read ("Version" without ".", "Name" without ":", an unknown "Device Role"). */
int RAIDSBGet(const char* szDevice, RAIDSB* pSB);

/** The level mask of an mdadm level word ("raid0" ... "raidQ4", "linear"); any other word, and NULL, gives
 *  RAID_LEVEL_RAID5. */
RAIDLevelMask StrLvl2NumLvl(const char* szLevel);

/** Reads the superblocks of a list of devices (at least one; "Bad parameters", -1 otherwise). When every device has
 *  one, the list is handed out (freed when ppList is NULL) and their number answered; at the first device without
 *  one, or on a read error, nothing is handed out (*ppList is left alone) and the number read until then is answered,
 *  so a count does not promise a list. */
int RAIDSBEnum(const OLIBCSzList* pDevices, RAIDSBList** ppList);

/** Pushes a record, which the list then owns, right after the head. Answers 0, or -1 (NULL argument 0x0D00, no
 *  memory 0x0200). */
int RAIDSBPush(RAIDSBList** ppHead, RAIDSB* pSB);

/** Frees every node and its record; NULL is allowed. */
void RAIDSBEnumFree(RAIDSBList* pHead);
ORVA_FREED_BY(RAIDSBList, RAIDSBEnumFree)

/** Writes the cache file path of a partition: the cache directory and the partition path without "/dev/". Makes the
 *  run-time folders and the cache directory (0755) when missing. Answers 0, or -1: NULL arguments, a name that is
 *  empty or has a ".." component (0x0D00, "Bad parameters"), a path that does not fit (0x2900), or a folder that
 *  cannot be made. */
int RAIDSBCacheFileGet(const char* szPartition, char* szBuffer, size_t cbBuffer);

/** Refreshes a partition's cache file from its superblock. Answers 1 when one was found and the file written; 0 when
 *  there is none (the file is then deleted); -1 on error (the file is left as it was). */
int RAIDSBCacheUpdate(const char* szPartition);

/** Writes a superblock as the section "raid_superblock" of a cache file, added when the file has none and replaced
 *  otherwise. Answers 0, or -1. */
int RAIDSBToFile(const RAIDSB* pSB, const char* szCachePath);

/** Reads a superblock from a cache file into a zeroed record. Answers 1 when the section holds all eight keys; 0 when
 *  the file, the section or a key is missing; -1 when the file exists but cannot be read, or for NULL arguments. */
int RAIDSBFromFile(const char* szCachePath, RAIDSB* pSB);

/** As RAIDSBFromFile, for the cache file of a partition. */
int RAIDSBCacheGet(const char* szPartition, RAIDSB* pSB);

/** Drops the cache files of every partition of the partition's disk (the pattern "sdb*" for /dev/sdb5, which also
 *  takes sdba's files: the next refresh brings them back). Failures are only logged. */
void RAIDSBCacheRemove(const char* szPartition);

/** Refreshes a partition's cache until a superblock shows: up to 15 attempts a second apart. Answers 1 when one
 *  showed, 0 when none did ("30 sec timeout and raid sb not found on %s"), -1 when a refresh failed. */
int RAIDSBCacheUpdateWait(const char* szPartition);

/** Refreshes the cache of every partition in /proc/partitions, each in a child of its own. Answers 0, or -1 when the
 *  partitions cannot be listed or a refresh failed (the others still ran). */
int RAIDSBCacheUpdateAll(void);

/** The parallel refresh of a list of partition paths; whole disks are passed over. Answers 0, or -1 (NULL list, or
 *  a refresh that failed). */
int RAIDSBCacheUpdateParallel(const OLIBCSzList* pPartitions);

/** Writes the UUID of an array (at most cbBuffer - 1 characters), reading its members' superblocks live, and the RAID
 *  table when no member has one. Answers 1 with the UUID; 0 when the array does not exist; -1 for bad arguments
 *  (0x0D00), when the array cannot be read, or when neither a member nor the table gives a UUID ("Failed to get
 *  RAID [%s] UUID from raid table"). A UUID answered is never empty. */
int RAIDUUIDGet(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/** As RAIDUUIDGet, reading the members' cache files instead of their superblocks. */
int RAIDUUIDGetByCache(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/** Writes the UUID that the RAID table maps the md path to. Answers 0, or -1: NULL arguments (0x0D00); no table, no
 *  mapping line or a value that does not fit ("Failed to get RAID [%s] UUID from raid table[0x%04X %s:%d]"). */
int RAIDTableUUIDGetByPath(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/** Refreshes every cache file and adds partition path -> array UUID to the caller's hash for every partition whose
 *  number is 1 or more and not 2 (the swap member of the system arrays). When the parallel refresh fails, each
 *  partition is refreshed alone and those that still fail are left out. Answers 0, or -1 (NULL hash, no listing). */
int RAIDUUIDHashGet(OLIBCSzHash* pHash);

/** Wipes every partition whose superblock carries the UUID (RAIDSBClean), from a fresh UUID hash. The record is
 *  required but not used otherwise. Answers 0, or -1 at the first partition that cannot be wiped. */
int RAIDSBCleanByUUID(const RAIDInfo* pInfo, const char* szUUID);

/** As RAIDSBCleanByUUID, from the caller's hash (a snapshot built once for several removals); NULL builds one. */
int RAIDSBCleanByUUIDUsingHash(const RAIDInfo* pInfo, const char* szUUID, const OLIBCSzHash* pHash);

/** Records every running array in the RAID table: its section and its mapping line. An array whose UUID or members
 *  cannot be read is logged and passed over. Answers 0, or -1 when the arrays cannot be listed or /run/orvastorage
 *  cannot be made. */
int RAIDTableUpdate(void);

ORVA_END_DECLS

#endif
