/** @file
 *  File systems found on devices, and the numbering of file-system types. */
#ifndef ORVA_PLATFORM_FS_H
#define ORVA_PLATFORM_FS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** File-system type ids. */
enum ORVAFSType {
  ORVA_FS_UNKNOWN = -1,
  ORVA_FS_VFAT = 0,
  ORVA_FS_EXT3 = 1,
  ORVA_FS_EXT4 = 2,
  ORVA_FS_BTRFS = 3,
  ORVA_FS_NTFS = 5,
  ORVA_FS_HFSPLUS = 7,
  ORVA_FS_EXFAT = 18,
};

/** The type id of what a device holds; -1 when it holds no known file system or cannot be read (0x0900). */
int ORVAFSTypeGetFromDisk(const char* device);
/** The UUID of the file system on a device. Answers 0, or -1 (0x0900 unreadable, 0x0600 none, 0x2900 too long). */
int ORVAFSUuidGetFromDisk(const char* device, char* buffer, size_t size);
/** The name that mount and mkfs know a type by ("ext4"). Answers 0, or -1 (0x0D00 unknown id). */
int ORVAFSGetFSNameById(int type, char* buffer, size_t size);
/** The type id of a name; -1 when unknown. */
int ORVAFSGetFSIdByName(const char* name);
/** 1 for a known type id, else 0. */
int ORVAFSTypeIsValid(int type);

/** The state of a mounted file system. */
enum ORVAFSState {
  ORVA_FS_STATE_NORMAL = 1, /**< mounted and working as it was mounted */
  ORVA_FS_STATE_ERROR = 2,  /**< needs attention: mounted read-write but made read-only by the kernel after an error,
                                 an ext3 or ext4 that has recorded errors since its last check, or a btrfs that has
                                 counted errors on a member since its counters were last reset. When the kernel
                                 gives no count, a warning is logged and the flags alone decide. */
};

/** What is mounted at a path. */
typedef struct FSInfo {
  char szDevice[256];                /**< the mounted device ("/dev/md2", "/dev/vg1/volume_1") */
  int type;                          /**< an ORVAFSType; ORVA_FS_UNKNOWN for other types */
  unsigned long long ullTotalBytes;  /**< the size of the file system */
  unsigned long long ullFreeBytes;   /**< the room that can still be written (statvfs f_bavail) */
  int state;                         /**< an ORVAFSState */
  int readWrite;                     /**< 1 unless the mount or the file system is flagged read-only */
  unsigned long long ullFreeInodes;  /**< the inodes that can still be made */
  unsigned long long ullTotalInodes; /**< every inode; 0 for file systems without a fixed count (btrfs) */
  char szMountPath[256];             /**< the mount point */
  char szTypeName[32];               /**< the type as the kernel names it ("btrfs", "tmpfs") */
} FSInfo;

/** The file system mounted at a mount point (the topmost, when several are mounted there; a path inside a mount is
 *  not its mount point). Answers 1 with a record handed out (free it with FSInfoFree), 0 when nothing is mounted
 *  there (*info NULL, error slot untouched), or -1 (0x0D00 bad arguments, 0x0900 the mount table or the file system
 *  cannot be read, 0x2900 a name too long for the record). */
int FSInfoGet(const char* mountPath, FSInfo** info);
/** Frees a record of FSInfoGet; NULL is allowed. */
void FSInfoFree(FSInfo* info);
ORVA_FREED_BY(FSInfo, FSInfoFree)

/** How ORVAGetFSType reads its path. */
enum ORVAGetFSTypeMode {
  ORVA_GET_FS_TYPE_MOUNT_POINT = 0, /**< the path is a mount point */
  ORVA_GET_FS_TYPE_ANY_PATH = 1,    /**< any path: the file system that holds it (links followed) */
};
/** The type id of the file system mounted at a mount point (mode ORVA_GET_FS_TYPE_MOUNT_POINT), or of the one that
 *  holds a path (ORVA_GET_FS_TYPE_ANY_PATH). Every other answer is -1, which is also ORVA_FS_UNKNOWN, the answer for
 *  a type without an id; only the error slot tells them apart: untouched for a mounted type without an id, 0x0600
 *  when nothing is mounted there (without a log line), 0x0D00 on bad arguments, 0x0900 when the mount table or the
 *  path cannot be read. */
int ORVAGetFSType(const char* path, int mode);

/** 1 for the types that this system makes its volumes with and mounts itself (ext3, ext4, btrfs); 0 for the others,
 *  which it reads only on external disks. */
int ORVAFSTypeInternalSupported(int type);

/** The number of a volume path "/volume<N>" (N from 1, in decimal without leading zeros, nothing after it). Answers
 *  N, or -1 (0x0D00) for anything else. */
int ORVAVolIDParse(const char* volumePath);

/** The UUID of the btrfs file system mounted at a path (a mount point or any path inside it). Answers 0, or -1:
 *  bad arguments (0x0D00), not btrfs (0xD900), unreadable (0x0A00), a buffer too small (0x2900). */
int ORVAFSGetBTRFSUuid(const char* path, char* buffer, size_t size);

/** The UUID of the btrfs file system on a device, mounted or not. Answers 0, or -1: bad arguments (0x0D00), unreadable
 *  (0x0900), no btrfs there (0xD900), a buffer too small (0x2900). */
int ORVAFSGetBTRFSUuidFromDisk(const char* device, char* buffer, size_t size);

/** The UUID of the ext3 or ext4 file system on a device. Answers 0, or -1: bad arguments (0x0D00), unreadable
 *  (0x0900), no ext file system (0x0600), a buffer too small (0x2900). */
int ORVAFSGetExt4Uuid(const char* device, char* buffer, size_t size);

ORVA_END_DECLS

#endif
