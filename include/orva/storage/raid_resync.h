/** @file
 *  The global md resync speed limits and the low-performance status of member disks.
 *
 *  The chosen limits are kept in the section "ResyncSpeed" of the RAID settings file (raid_tuning.h, storage lock 8):
 *  "resync_speed_option" ("resync_faster", "resync_slower" or "resync_manual"), "max_resync_speed" and
 *  "min_resync_speed" (KiB/s, decimal). The kernel's limits, /proc/sys/dev/raid/speed_limit_max and speed_limit_min,
 *  follow that section only when ORVARAIDResyncSpeedUpdate runs: after every set, and at each boot once the md module
 *  is loaded (nothing else brings the stored limits back to the kernel). Every write keeps max at least min.
 *
 *  A disk's low-performance status is cached in the platform's per-disk values "low_perf_in_raid" ("normal", "now"
 *  or "past") and "low_perf_in_raid_disk_list" (for "now", the names of the disks in the array's current list, joined
 *  by ","; otherwise empty), computed from the platform's disk performance record. */
#ifndef ORVA_STORAGE_RAID_RESYNC_H
#define ORVA_STORAGE_RAID_RESYNC_H

#include <stddef.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The limits of "resync_slower", which are also the defaults, and the minimum of "resync_faster", in KiB/s. */
enum RAIDResyncSpeeds {
  RAID_RESYNC_SPEED_MAX = 600000,
  RAID_RESYNC_SPEED_SLOWER_MIN = 10000,
  RAID_RESYNC_SPEED_FASTER_MIN = 300000,
};

/** Writes the default "ResyncSpeed" section: "resync_slower", 600000, 10000. Answers 0, or -1. */
int ORVARaidDefaultResyncSpeedSet(void);

/** The stored limits. Both outputs are first set to the defaults. A section without keys is written with the
 *  defaults ("Section '%s' in file '%s' not found") and 0 is answered. -1 when the section cannot be read (nothing is
 *  written then), a key is missing ("Failed to get value of key '%s' in hash '%s'") or the defaults cannot be
 *  written. */
int ORVARAIDResyncSpeedGetFromConfig(int* pMax, int* pMin);

/** Stores a choice and applies it: "resync_faster" (600000, 300000), "resync_slower" (600000, 10000) or
 *  "resync_manual" (the given numbers). A min above max is refused for every option, even those that ignore both
 *  numbers. Answers 1 when stored and applied, 0 on any failure (NULL option, min above max, unknown option, the
 *  section cannot be written, the kernel limits cannot be updated). */
int ORVARAIDResyncSpeedSet(const char* szOption, int max, int min);

/** Pushes the stored limits to the kernel, in the order that never shows min above max; a section without keys is
 *  first written with the defaults. Answers 0, or -1: the section cannot be read (nothing is written then), a key is
 *  missing, the defaults cannot be written, a write failed ("Failed to update '%s'"; a limit written before stays). */
int ORVARAIDResyncSpeedUpdate(void);

/** The kernel's maximum resync speed in KiB/s (an empty file reads as 0), or -1. */
int RAIDGlobalSyncSpeedMaxGet(void);
/** The kernel's minimum resync speed in KiB/s (an empty file reads as 0), or -1. */
int RAIDGlobalSyncSpeedMinGet(void);
/** Sets the kernel's maximum; a value below the current minimum is refused. Answers 0, or -1. */
int RAIDGlobalSyncSpeedMaxSet(int kibps);
/** Sets the kernel's minimum; a value above the current maximum is refused. Answers 0, or -1. */
int RAIDGlobalSyncSpeedMinSet(int kibps);

/** Computes and stores the low-performance values of a disk ("sda" or "/dev/sda"): "now" when its serial is in the
 *  current list of an array it belongs to (md0 and md1 aside), "past" when in an earlier list, else "normal".
 *  Answers 0, or -1: NULL disk, its serial, the performance record or the arrays cannot be read. A value that cannot
 *  be stored is logged ("Fail to update %s") and the other one is still stored. */
int RAIDLowPerformanceDiskCacheUpdate(const char* szDisk);

/** Reads a disk's two low-performance values ("/dev/sda") into the buffers, computing them first when a value file is
 *  missing. Both buffers are emptied first, so a value that cannot be read reads as empty; the answer stays 0 then,
 *  with the error slot set. -1 with 0x0D00 when the path or either buffer is NULL or a size is 0. */
int ORVADiskLowPerformanceInRaidStatusCacheGet(const char* szDiskPath, char* szStatus, size_t cbStatus, char* szList,
                                               size_t cbList);

ORVA_END_DECLS

#endif
