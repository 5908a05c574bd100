/** @file
 *  Tuning of md arrays and the RAID settings file /usr/orva/etc/raid_setting.conf.
 *
 *  The settings file is an ini-style file of sections ("ResyncSpeed", "StripeCacheSize", "FastRepair",
 *  "AutoRepair", ...), created empty on first use and read and written only through the functions here, under storage
 *  lock 8 (SPACE_LOCK_RAID_SETTING_CONF, 10 s).
 *
 *  The read-modify-write flag file /usr/orva/etc/.rmw.md<N> holds the UUID of /dev/md<N>, without a line end; it
 *  allows read-modify-write only while its first line begins with the array's current UUID.
 *
 *  The tunables are attributes under /sys/block/md<N>/md/. Where the kernel has "rmw_level" instead of "enable_rmw",
 *  read-modify-write is switched through "rmw_level" (0 off, 1 on). Run RAIDSysfsPolicyApply on every parity array
 *  that was started otherwise than by array creation or assembly. */
#ifndef ORVA_STORAGE_RAID_TUNING_H
#define ORVA_STORAGE_RAID_TUNING_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** Limits of a stripe-cache size, in stripes. */
enum RAIDStripeCacheLimits {
  RAID_STRIPE_CACHE_MIN = 17,
  RAID_STRIPE_CACHE_MAX = 32768,
  RAID_STRIPE_CACHE_DEFAULT = 1024,
};

/** Adds the keys of a section of the settings file to the caller's hash (*ppHash must not be NULL), creating the file
 *  when missing. Answers the number of keys in the hash afterwards (0 when the section is absent), or -1: NULL
 *  arguments ("Bad parameter", 0x0D00), lock 8 not obtained, the file cannot be made or read. */
int ORVARaidConfigGetSection(const char* szSection, OLIBCSzHash** ppHash);

/** Merges the hash's keys into a section of the settings file (keys not in the hash stay), adding the section when it
 *  is missing. Answers 0, or -1 (NULL arguments, lock 8 not obtained, the file cannot be made, read or written). */
int ORVARaidConfigSetSection(const char* szSection, const OLIBCSzHash* pHash);

/** Removes one key of a section; the section goes with its last key. A missing file is left alone. Failures are
 *  only logged. */
void RAIDConfigRemoveKeyFromSection(const char* szSection, const char* szKey);

/** Applies the tuning policy to an array: on a parity array read-modify-write (switched on when the flag allows it,
 *  unless the array is RAID6 and "force_raid6_rcw" is "yes", and off otherwise), worker threads, deferred writes,
 *  copy skipping, dummy reads and the deferred-write group size of NVMe members; then, for every level, the stripe
 *  cache of all parity arrays. Every failure is logged and the next step taken. */
void RAIDSysfsPolicyApply(const char* szMdPath);

/** 1 when the array is a parity array and its flag file begins with its live UUID, else 0 (also on every error). */
int RAIDAllowRMWCheck(const char* szMdPath);

/** Writes the flag file of a parity array with its live UUID. The file is created or emptied first, then the UUID is
 *  read and written without a line end. Answers 0 (also, with no file, for an array of another level), or -1: NULL
 *  (0x0D00), the array cannot be read, the file cannot be opened (0x0900), the UUID cannot be read (the file is left
 *  empty, which allows nothing), the UUID cannot be written (0x0B00). */
int RAIDAllowRMWSet(const char* szMdPath);

/** Removes the flag file when it exists. Answers 0, or -1 (NULL or a path other than "/dev/md<N>", or the removal
 *  failed). */
int RAIDAllowRMWRemove(const char* szMdPath);

/** Writes the flag file path of "/dev/md<N>". Answers 0, or -1 with 0x0D00 for NULL arguments, another path or a
 *  buffer too small. */
int RAIDRmwFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer);

/** 1 when a parity array (not a RAID6 kept from read-modify-write by "force_raid6_rcw") has no flag file or one that
 *  does not begin with the UUID from its members' cache files; else 0 (also on every error and for an empty file). */
int RAIDNeedRMWCheck(const char* szMdPath);

/** Switches read-modify-write of a parity array on (blOn 1) or off ("enable_rmw", or "rmw_level" where the kernel
 *  has that instead). Answers 1 written, 0 not a parity array (nothing done), -1 on failure (neither attribute
 *  included). */
int RAIDEnableRMW(const char* szMdPath, int blOn);

/** 1 when read-modify-write is on ("enable_rmw", or else "rmw_level", reads "1"), else 0. */
int RAIDEnableRMWCheck(const char* szMdPath);

/** Sets the worker threads ("group_thread_cnt") from the model's setting, the processors and the member disks.
 *  Answers 1 written, 0 nothing written (no setting and no plain member, a negative setting, no attribute), -1. */
int RAIDEnableMultithread(const char* szMdPath);

/** Writes the unit's "orva_defer_mode" setting ("0" or "1") to the array. Answers 0 (written, or no setting), or -1
 *  (NULL, no "md" in the path, a bad setting, a failed write). */
int RAIDAdjustOrvaDeferMode(const char* szMdPath);

/** As RAIDAdjustOrvaDeferMode, for "orva_defer_flush_threshold" (1 to 4096). */
int RAIDAdjustOrvaDeferFlushThreshold(const char* szMdPath);

/** Writes a count of 1 to 4 to "orva_defer_group_disk_cnt_max". Answers 0, or -1. */
int RAIDAdjustOrvaDeferGroupDiskCntMax(const char* szMdPath, int count);

/** Writes "1" to "skip_copy" when the model supports it ("support_skip_copy"). Answers 1 written, 0 not supported or
 *  no attribute, -1. */
int RAIDEnableSkipCopy(const char* szMdPath);

/** Switches dummy reads of a RAID5 or RAID6 ("orva_dummy_read") as the model and the member disks want. Answers 1 on,
 *  0 off or not applicable, -1 (the attribute absent included, when the model wants dummy reads). */
int RAIDSetDummyRead(const char* szMdPath);

/** Writes "1" (blOn not 0) or "0" to "enable_requested_resync_hints". Answers 1 written, -1 otherwise (also where the
 *  kernel has no such attribute). */
int RAIDEnableFastRequestedResync(const char* szMdPath, int blOn);

/** 1 when "enable_requested_resync_hints" reads "1", else 0. */
int RAIDEnableFastRequestedResyncGet(const char* szMdPath);

/** The array's "stripe_cache_size", or -1 (a path not beginning with "/dev/md", a failed or absent read). */
int ORVARAIDMdStripeCacheSizeGet(const char* szMdPath);

/** Writes the array's "stripe_cache_size". Answers 0, or -1. */
int ORVARAIDMdStripeCacheSizeSet(const char* szMdPath, int size);

/** The number in "stripe_cache_memory_usage"; 0 when the array has no such attribute; -1 on error. */
int64_t ORVARAIDMdStripeCacheMemoryUsageGet(const char* szMdPath);

/** Re-divides the stripe cache among all parity arrays by free memory, with the pools' overrides of the section
 *  "StripeCacheSize". Answers 0, 1 when some array did not take the size asked for, or -1 (no memory figures, no
 *  listing, or no array at all on a model with RAID support). */
int ORVARAIDStripeCacheTune(void);

ORVA_END_DECLS

#endif
