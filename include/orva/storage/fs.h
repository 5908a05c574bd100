/** @file
 *  File systems on the devices of volumes: making one and its progress, its size limits and growth, checks, the
 *  fstab lines and check-at-mount markers, flags of files, and destroying one.
 *
 *  File-system type ids are the platform's (orva/platform/fs.h). The short name of a device names its progress files:
 *  "/dev/" dropped and each further "/" turned into "." (/dev/vg1/volume_1 gives vg1.volume_1). */
#ifndef ORVA_STORAGE_FS_H
#define ORVA_STORAGE_FS_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/fs.h>

ORVA_BEGIN_DECLS

/* Making. */

/** Runs the mkfs of a type on a device (0 vfat, 1 ext3, 2 ext4, 3 btrfs with its default subvolume "@orva", 18
 *  exfat). Answers 0 or -1. */
int FSCreate(const char* szDevice, int type);

/** The appliance's default type: defaultfs of /etc.defaults/orvainfo.conf, or ext4. */
int ORVAFSDefaultTypeGet(void);

/** Progress of a running mkfs on a device, from "/tmp/mkfs.progress.<short name>". Answers 0; -1 with 0x0700 when no
 *  progress exists, 0x0900 when it cannot be opened, 0x8100 when it cannot be parsed. */
int FSMkfsStatusGet(const char* szDevice, uint64_t* pullDone, uint64_t* pullTotal);

/** Resets an existing mkfs progress file to "0/1"; a missing one stays missing. Answers 0 or -1. */
int FSMkfsStatusClear(const char* szDevice);

/** 0 when the file system on a device can be resized while mounted, 1 when not. */
int FSOnlineResizable(const char* szDevice);

/* Size limits and growth. Sizes are bytes. */

/** Limits of file-system sizes. */
#define FS_SIZE_LARGE_FORMAT 0x1000000000000000ULL /**< 2^60: btrfs, and ext with the 64bit feature */
#define FS_SIZE_32BIT_EXT 0xFFFFFC00000ULL         /**< 16 TiB - 4 MiB: ext without 64bit, other types */
#define FS_SIZE_POLICY_PETA (1ULL << 50)           /**< 1 PiB */
#define FS_SIZE_POLICY_HIGH_END (200ULL << 40)     /**< 200 TiB */
#define FS_SIZE_POLICY_STANDARD (108ULL << 40)     /**< 108 TiB */

/** How large the file system on a device may become by its format from where it stands. Answers 0, or -1 (with the
 *  32-bit ext limit stored when ext facts cannot be read). */
int ORVAFSGetExpansibleSizeLimit(const char* szDevice, uint64_t* pullLimit);

/** The appliance's policy limit of a volume's size. Answers 0. */
int ORVAFSGetFSSizeLimit(uint64_t* pullLimit);

/** The smaller of a device's size and the largest size of its file system (ORVAVolMaxSizeGet without the cache). */
uint64_t FSGetDeviceExpansibleMaxSize(const char* szDevice);

/** Grows the file system on a device to the largest size that its device and limits allow (btrfs through
 *  ORVABtrfsResize). An ext file system that already holds that size is left alone and answers 0; one whose target
 *  cannot be worked out answers -1 without a resize. A failed ext resize counts as done only without the 64bit
 *  feature once the reserved growth is used up (the format's end); otherwise -1 with 0x2900. */
int ORVAFSExpand(const char* szDevice);

/** 0 when an ext file system can grow to target bytes (0: to the device's end), else -1. */
int FSExt4ExpansibleQuery(const char* szDevice, uint64_t ullTarget);

/** The size of an ext file system (block count times block size). Answers 0, or -1. */
int FSExt4SizeGet(const char* szDevice, uint64_t* pullBytes);

/** The growth that the reserved group descriptors of an ext file system allow while mounted. Answers 0, or -1. */
int ORVAFSReserveSpaceForOnlineResizeGet(const char* szDevice, uint64_t* pullBytes);

/** The questions of FSResizeQuery. */
enum FSResizeQueryKind {
  FS_RESIZE_QUERY_ONLINE = 1, /**< can it be resized while mounted */
  FS_RESIZE_QUERY_GROW = 2,   /**< can it grow */
  FS_RESIZE_QUERY_64BIT = 3,  /**< has it the 64bit feature */
  FS_RESIZE_QUERY_META = 4,   /**< asked first by FSOnlineResizable */
};

/** Asks the ext resize tool a question. Answers 0 for yes, -1 for no or on error. */
int FSResizeQuery(const char* szDevice, int query);

/** FSResizeQuery with FS_RESIZE_QUERY_64BIT. */
int FSCheck64bitFeature(const char* szDevice);

/** Per cent done of a file-system resize running on a device. Answers 0, or -1 (NULL arguments: 0x0D00; no resize
 *  running: percent 0). */
int FSExpandProgress(const char* szDevice, float* pPercent);

/** 1 on a 64-bit processor (uname's machine "x86_64" or "aarch64"), else 0. */
int IsSupport16TBPlatform(void);

/** 1 when the model supports high-end volume sizes, else 0. */
int ORVAFSCheckHighEndVolumeSupport(void);

/** 1 when the model supports peta-byte volumes, else 0. */
int ORVAFSCheckPetaVolumeSupport(void);

/** Rewrites the file-system facts cache from every volume. Answers 0, or -1 when no volume exists (the cache is left
 *  empty) or the file cannot be written. */
int ORVAVolFSCacheDump(void);

/* Checks, fstab and markers. */

/** Checks and repairs the file system on a device: a read-only pass, and a repair only when it found errors. Answers
 *  0 clean (btrfs: nothing to check), 1 errors found and fixed (an ext repair that exited 0 to 3), 2 errors found and
 *  not fixed, -1 on error (0xC200 a type without a check). */
int ORVAFSCheck(const char* szDevPath);

/** The check tool of a type (1 "/sbin/fsck.ext3", 2 "/sbin/fsck.ext4", 7 "/sbin/fsck.hfsplus") into a buffer of at
 *  least 32 bytes. Answers 0, or -1 for other types. */
int FSCheckToolPathGet(int type, char* szBuffer);

/** Appends the fstab line "<device> <mount path> <fs name> <options> 0 0" ("defaults" for NULL or empty options), of
 *  at most 1024 bytes with its line break. Answers 0, or -1 (0x0D00 a missing part or a longer line, 0x0400 the fstab
 *  lock not had within 50 s, 0x0B00 the line not added). */
int ORVAFstabAddWithOpts(const char* szDevice, const char* szMountPath, const char* szFSName, const char* szOptions);

/** Removes every fstab line whose second field is the mount path; finding none is no failure. Answers 0, or -1
 *  (0x0D00 a missing or empty path, 0x0400 the fstab lock not had within 5 s, 0x0B00 the file not rewritten). */
int ORVAFstabRemove(const char* szMountPath);

/** The check-at-mount marker of a device ("/.remap.md2" for /dev/md2). Answers 0, or -1 when it does not fit (its
 *  length is not below size) or the device is missing or empty (0x0D00). */
int ORVAFsGetRemapFilePath(const char* szDevice, char* szBuffer, size_t size);

/** 1 when the device's marker exists and holds the device's current ext UUID, else 0. */
int ORVAFsIsVolumeNeedFsck(const char* szDevice);

/** Marks a device for a check at its next mount: its marker is made to hold the device's current ext UUID. Copies the
 *  marker's path into szBuffer, of size bytes, when it is not NULL; a negative size (0x0100) or a path that does not
 *  fit (0x2900) fails before anything is written. Answers 0, or -1 (0x0A00 the UUID cannot be read, 0x0B00 the
 *  marker cannot be written). */
int FSSetAutoFsck(const char* szDevice, char* szBuffer, int size);

/** Renames stale markers to "/.oldremap.*" with a time stamp, unless a dialog marker asks to keep them. Answers 0, or
 *  the glob's code when there is none. */
int FSClearNoUsedAutoCheck(void);

/** Whether an ext3 volume's bad-file archive still waits to be dealt with (1) or not (0). Answers 0 or -1. */
int ORVAFSExt3CheckBadFileArchive(const char* szVolPath, int* blHasBadArchive);

/** Marks an ext3 volume's bad-file archive as dealt with. Answers 0 or -1. */
int ORVAFSExt3ClearBadFileArchive(const char* szVolPath);

/** The two numbers of the kernel's ext4 lazy-init file of a volume ("/sys/fs/ext4/<disk name>/lazyinit_info").
 *  Answers 0 or -1. */
int FSExt4LazyinitInfo(const char* szVolPath, int* pFirst, int* pSecond);

/** The inode verdict of a mounted file system: 0 fine, 1 or 2 running short, 3 for a NULL record. */
int OLIBFSCheckInodeStatus(const FSInfo* pInfo, uint64_t ullThreshold, float ratio);

/** Sets the no-copy-on-write flag of a path. Answers 0 or -1. */
int ORVAFSSetNodatacow(const char* szPath);

/** Sets the btrfs compression of a path ("zlib", "lzo", "zstd"). Answers 0 or -1. */
int ORVAFSSetCompressionType(const char* szPath, const char* szValue, size_t length);

/** Sets the appliance's default btrfs compression on a path. Answers 0 or -1. */
int ORVAFSSetCompression(const char* szPath);

/** fallocate(2) with offset and length given as low and high 32-bit halves. Answers 0, or the negative answer
 *  (0x2900 when no space is left). */
int ORVAFSFallocate(int fd, int mode, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow, uint32_t lengthHigh);

/** The short name of a device; a path outside /dev gives its last piece. Answers 0, or -1 for missing arguments or a
 *  size below 1 (0x0D00), or when the name does not fit (0x2900). */
int FSShortDevName(const char* szDevice, char* szBuffer, size_t size);

/** The kernel's block-device name behind a volume ("md2", "dm-3"). Answers 0 or -1. */
int ORVAFSGetDiskNameByDevice(const char* szVolPath, char* szBuffer, size_t size);

/** Destroys any file system on a device by zeroing its first MiB ("/bin/dd" "if=/dev/zero" "of=<device>" "bs=1M"
 *  "count=1"). Answers 0, also for a path that does not exist (nothing is done); -1 when dd fails, or for NULL. */
int ORVAFSDelete(const char* szDevice);

ORVA_END_DECLS

#endif
