/** @file
 *  Volumes: the file system of a volume space mounted at its volume path ("/volume<N>"). Mounting with the options
 *  that the volume's settings call for, unmounting with the volume-available lock, remounting, the read-ahead of
 *  volume devices, and the making, growing and size limits of a volume.
 *
 *  A volume's device is the top device of its space, or the space path when the space has no top device. */
#ifndef ORVA_STORAGE_VOLUME_H
#define ORVA_STORAGE_VOLUME_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/* Mounting. */

/** Room of a mount option string, terminating zero included. */
#define VOLUME_MOUNT_OPTS_SIZE 1024

/** VolumeMountOpts.flags. */
enum VolumeMountFlags {
  VOLUME_MOUNT_KEEP_LOCK = 0x1, /**< keep the volume-available lock's semaphore after a successful mount */
};

/** How VolumeMountEx mounts; an all-zero record mounts with the detected options, runs the hook and deletes the lock
 *  semaphore. */
typedef struct VolumeMountOpts {
  uint32_t flags;      /**< VolumeMountFlags */
  const char* options; /**< when not NULL, replaces the detected option string whole (an empty string too); one
                            that does not fit in VOLUME_MOUNT_OPTS_SIZE is refused, never cut */
  uint32_t skip_hooks; /**< non-zero: run no "volume/mount" hook */
  uint32_t skip_mount; /**< non-zero: mount nothing; only the hook and the lock clean-up run */
} VolumeMountOpts;

/** Builds the mount option string of a device: the base options of its file-system type, the access-time option of
 *  its settings, ",ro" for a read-only volume or one behind a crashed write-back cache, and the HA options, each part
 *  but the first with a leading comma (so a type without base options gives ",relatime"). Stores the detected type id
 *  through pType when it is not NULL (-1 when unknown). Answers 0, also for an unknown type; -1 when an argument is
 *  missing (0x0D00) or the string does not fit in size bytes (0x0D00: the buffer is left as it was and the type is
 *  given as -1, so that no caller mounts without the ",ro" that a cut string could lose). */
int OLIBVolumeMountOptsDetect(const char* szDevice, char* szBuffer, size_t size, int* pType);

/** Mounts a device at a mount path without hooks and without the lock: read-ahead, options (pOpts->options, when
 *  given, replaces them), the mount point (made 0777 when missing, then 0755), the fstab line, quota, "@tmp" and the
 *  SSD-cache pin service. pOpts may be NULL. Only a quota tool that cannot run fails the quota step, not its exit
 *  code. Answers 0 or -1; a failure after the mount leaves it mounted. */
int VolumeMountNoPlugin(const char* szDevice, const char* szMountPath, const VolumeMountOpts* pOpts);

/** The mount with the "volume/mount" after hook and the lock clean-up: the volume-available lock's semaphore is
 *  deleted after every failure and after a success unless VOLUME_MOUNT_KEEP_LOCK is set. Answers 0 or -1. */
int VolumeMountEx(const char* szDevice, const char* szMountPath, const VolumeMountOpts* pOpts);

/** VolumeMountEx with an all-zero record. */
int VolumeMount(const char* szDevice, const char* szMountPath);

/** Mounts every volume of the volume table that belongs to a volume space, each in a forked worker, under the
 *  "volume/mount_all" hook. A volume that the layers do not let mount (ORVAVSpaceCanMountVolumeCheck answers 0)
 *  counts as a failed mount and the others are still mounted; when the spaces cannot be listed, so that the layers
 *  cannot be asked, nothing is mounted. Answers 0, or -1 when any volume failed to mount (the after hook then does
 *  not run). */
int ORVAVolumeMountAll(void);

/** The worker of ORVAVolumeMountAll: mounts record number index of an array of VolumePluginArg pointers with
 *  VolumeMountNoPlugin. Answers 0 or -1. */
int VolumeMountAllOne(int index, void* pRecords);

/** Replaces the fstab line of a mount path by one for the device, with the type's name and the options. Answers 0,
 *  or -1 (0x0D00 without options or with a negative type). */
int AddFstab(const char* szDevice, const char* szMountPath, const char* szOptions, int type);

/** Makes "<mount path>/@tmp", a folder of mode 01777 owned by root. An existing one is accepted and given that owner
 *  and mode; anything at that name but a real folder (a link included) is refused. Answers 0 or -1. */
int VolumeCreateTmpDir(const char* szMountPath);

/** Remount modes. */
enum VolumeRemountMode {
  VOLUME_REMOUNT_RW = 1,
  VOLUME_REMOUNT_RO = 2,
};

/** Runs "/bin/mount -o remount,<rw|ro> <mount path>". Answers the exit code (0 success), -1 when it could not run
 *  or for another mode (0x0D00). */
int ORVARemount(const char* szMountPath, int mode);

/** ORVARemount between the "volume/remount" hook actions. Answers 0 or -1 (also when the hook cannot be set up, and
 *  then nothing is remounted). */
int ORVAVolRemount(const char* szMountPath, int mode);

/** Applies the access-time policy to a mounted volume: rewrites its fstab line with its options and remounts it
 *  with noatime (enable 0) or relatime. Answers 0 or -1. */
int ORVAVolumeAtimeOptApply(const char* szVolPath, int enable);

/* Unmounting and the volume-available lock. */

/** The kinds of volume lock. */
enum VolumeLockType {
  VOLUME_LOCK_AVAILABLE = 1, /**< held by an unmount while the volume is out of use */
};

/** A row of rgVolumeLockFile. */
typedef struct VolumeLockFile {
  uint32_t type;      /**< a VolumeLockType */
  const char* suffix; /**< appended to "/run/space/lock" and the mount path */
} VolumeLockFile;

/** The lock files of a volume, ended by {0, NULL}: one row, {1, ".available.lock"}. */
extern const VolumeLockFile rgVolumeLockFile[];

/** Writes the lock file of a volume ("/run/space/lock/volume1.available.lock" for /volume1). Answers 0, or -1 for an
 *  unknown type, missing arguments, or a name that does not fit in size bytes or in 256 (it is never cut). */
int ORVAStgCoreVolumeLockFileGet(uint32_t type, const char* szMountPath, char* szBuffer, int size);

/** Takes the lock of a mounted volume (one unit of a SysV semaphore with SEM_UNDO, so it comes back when the holder
 *  exits), waiting up to timeout seconds (-1: no limit). Answers the semaphore id, or -1: not mounted (0xF500), the
 *  wait expired (0x2E00), another failure. */
int ORVAStgCoreVolumeLock(uint32_t type, int timeout, const char* szMountPath);

/** Gives a volume lock back. */
void ORVAStgCoreVolumeUnLock(int semId);

/** Deletes the semaphore behind a volume's available lock; the lock file stays. Answers 0 or -1. */
int ORVAStgCoreVolumeLockDel(const char* szMountPath);

/** VolumeUnmountOpts.flags. */
enum VolumeUnmountFlags {
  VOLUME_UNMOUNT_LOCK_HELD = 0x1,   /**< the caller holds the volume-available lock already */
  VOLUME_UNMOUNT_DELETE_LOCK = 0x2, /**< delete the lock semaphore after a successful unmount */
};

/** How VolumeUnmountEx unmounts; an all-zero record takes the lock, runs the hooks, tries once and keeps the lock
 *  semaphore after success. */
typedef struct VolumeUnmountOpts {
  uint32_t flags;     /**< VolumeUnmountFlags */
  uint32_t timeout;   /**< seconds of each try; 0: one try without a limit, else up to three tries */
  uint8_t skip_hooks; /**< non-zero: run no "volume/unmount" hook */
} VolumeUnmountOpts;

/** Unmounts a volume: takes its lock (60 s), runs the "volume/unmount" hooks around the unmount, and removes its
 *  fstab lines. After a failure the lock semaphore is deleted. Answers 0, or -1 (0xF500: not a mount point). */
int VolumeUnmountEx(const char* szMountPath, const VolumeUnmountOpts* pOpts);

/** VolumeUnmountEx with an all-zero record. */
int VolumeUnmount(const char* szMountPath);

/** VolumeUnmountEx without hooks, one try; the lock is still taken. Answers 0, or -1 (0xF500: not mounted). */
int VolumeUnmountNoPlugin(const char* szMountPath);

/** The unmount command of a mount path, with its tries. Answers 0, or -1 (0xF500: not a mount point). */
int _VolumeUnmount(const char* szMountPath, int timeout);

/** Removes the fstab lines of a mount path. Answers 0 or -1. */
int VolumeUnmountAfterPostHook(const char* szMountPath);

/** Logs "SpaceCommand:Time of <what>: <n> sec" when more than 15 s of the monotonic clock passed since start. */
void RecordTimeReport(const struct timespec* pStart, const char* szWhat);

/** Unmounts every volume, each in a forked worker, under the blocking "volume/unmount_all" hook; a volume that is not
 *  mounted counts as done. Takes no lock. Answers 0 or -1. */
int ORVAVolumeUnmountAll(void);

/** The worker of ORVAVolumeUnmountAll. Answers 0 or -1. */
int VolumeUnmountAllOne(int index, void* pRecords);

/** One volume of a group unmount and the work to do on it; the call-back answers 1 for success, 0 for failure. */
typedef struct VolumeUnmountActionItem {
  const char* mount_path;
  int (*callback)(const char* szMountPath, void* pArg);
  void* arg;
} VolumeUnmountActionItem;

/** Runs the call-back of every item while the group of volumes is out of the service manager's hands, between the
 *  "volume/unmount" hook actions of each volume; an item's after action has RESULT 0 when its call-back answered 1,
 *  else -1. The call-backs do the unmounting themselves. A failing before action calls no call-back. Answers 0, or -1
 *  when a before action failed, an item's call-back answered other than 1 or the item has none, the service manager
 *  failed, or on bad arguments (0x0D00: no items, a count below 1, an item without a mount path). */
int VolumeUnmountActionWrapper(const VolumeUnmountActionItem* pItems, int count);

/** The call-back handed to the service manager by VolumeUnmountActionWrapper. Answers 1; 0 for a NULL context
 *  (0x0D00). */
int VolumeUnmountActionCallBack(void* pContext);

/* Read-ahead. */

/** The read-ahead in 512-byte sectors for a volume device, chosen from /usr/orva/etc.defaults/readahead_custom.xml
 *  by the RAID level and disk models of its space; every failure gives the default (4096, or 16384 with an 802.3ad
 *  bond). */
int VolumeReadaheadGet(const char* szDevice);

/** Sets the read-ahead of every volume device of every volume space and storage pool. */
void VolumeReadaheadAllset(void);

/** Runs "/sbin/blockdev --setra <sectors> <device>". Answers 0, or -1. */
int OLIBVolumeBlkDevReadAheadSet(const char* szDevice, int sectors);

/* Making and growing. */

/** The file-system type that asks volume creation for the appliance's default. */
#define VOLUME_FS_DEFAULT 16

/** Makes the volume of a volume space: reserves its volume id, makes the file system (type VOLUME_FS_DEFAULT: the
 *  default type) on its device between the "volume/create" hook actions, assigns the id and mounts it at the space's
 *  reference path. A btrfs volume gets its scrubbing section. Answers 0, or -1 with the id this call reserved
 *  released (a volume mounted before the failure stays mounted). */
int ORVAVolumeCreate(const SpaceInfo* pSpace, int type);

/** Zeroes 32 KiB of the device's file-system metadata at 64 KiB and makes a file system of type 0 to 3 on the
 *  space's device; a device that is in use (mounted, held) is refused before anything is written. Answers 0 or -1. */
int ORVAVolumeCreateFS(const SpaceInfo* pSpace, int type);

/** Grows the file system on the space's device (ORVAFSExpand) between the "volume/expand" hook actions. Answers the
 *  growth's answer, or -1 when the hook cannot be set up. */
int ORVAVolumeExpand(const SpaceInfo* pSpace);

/** The largest size that the file system of a volume path or device may reach: the smaller of its expansible limit
 *  and the appliance's policy limit. With use_cache the expansible limit may come from the file-system facts cache.
 *  Answers 0, or -1. */
int ORVAVolMaxSizeGet(const char* szVolPath, uint64_t* pullSize, int useCache);

/** 0 when the file system on a device can still grow, -1 when not or on error. */
int ORVAVolExpansible(const char* szDevice);

ORVA_END_DECLS

#endif
