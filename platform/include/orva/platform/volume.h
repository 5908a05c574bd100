/** @file
 *  Volumes as the system sees them: which volumes exist, where they are mounted, and what a path inside one belongs
 *  to. The volumes are those of the volume table (see orva/platform/volume_table.h), mounted or not; their devices are
 *  spelt as the table spells them, not as /dev/mapper shows them. */
#ifndef ORVA_PLATFORM_VOLUME_H
#define ORVA_PLATFORM_VOLUME_H

#include <stddef.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Where a volume lives. */
enum VolumeLocation {
  VOLUME_LOCATION_INTERNAL = 1, /**< on the unit's own disks */
  VOLUME_LOCATION_EUNIT = 2,    /**< on an expansion unit */
  VOLUME_LOCATION_USB = 4,
  VOLUME_LOCATION_ESATA = 8,
  VOLUME_LOCATION_TMPFS = 16,
  VOLUME_LOCATION_SSDCACHE = 32,
};

/** VolumeInfo.fsType of an entry whose type has not been looked at yet (beside the ORVAFSType ids). */
#define VOLUME_INFO_FS_UNDETECTED 17

/** Room of VolumeInfo.szDevName, terminating zero included. */
#define VOLUME_INFO_DEVICE_SIZE 32
/** Room of VolumeInfo.szMountPath, terminating zero included. */
#define VOLUME_INFO_PATH_SIZE 128

/** One volume; a list is linked through pNext. */
typedef struct VolumeInfo {
  int location;                            /**< a VolumeLocation */
  int fsType;                              /**< an ORVAFSType, or VOLUME_INFO_FS_UNDETECTED */
  char szDevName[VOLUME_INFO_DEVICE_SIZE]; /**< the volume's device ("/dev/md2", "/dev/vg1/volume_1") */
  char szMountPath[VOLUME_INFO_PATH_SIZE]; /**< its mount path ("/volume1") */
  int blMounted;                           /**< 1 while its file system is mounted at the mount path */
  int blReadWrite;                         /**< 1 when mounted read-write; 0 when read-only or not mounted */
  struct VolumeInfo* pNext;
} VolumeInfo;

/** What ORVAMountVolInfoEnum lists. */
enum VolumeInfoEnumKind {
  VOLUME_INFO_ENUM_ALL = 2, /**< every volume of the volume table, mounted or not */
};

/** The volume that holds a path: a volume path ("/volume1") or any path inside one. Fills the caller's record (its
 *  pNext NULL). Answers 0, or -1: bad arguments (0x0D00), no volume holds the path (0x0600), the tables cannot be
 *  read (0x0A00). */
int ORVAMountVolInfoGet(const char* path, VolumeInfo* info);

/** The volumes at some locations (locationMask of VolumeLocation bits; 0 every location), in the order of the volume
 *  table. Answers the list (free it with ORVAMountVolInfoFree), or NULL: with the error slot untouched when there is
 *  no volume, set when the tables cannot be read (0x0A00) or the kind is unknown (0x0D00). */
VolumeInfo* ORVAMountVolInfoEnum(int locationMask, int kind);

/** The volumes of the volume table and of external disks alike, at some locations (locationMask of VolumeLocation
 *  bits; 0 every location): those of the table in its order (with mountedOnly other than 0 only the mounted ones),
 *  then the mounted external shares (the topmost mount at "/volumeUSB<n>[/usbshare<m>]" or
 *  "/volumeSATA<n>[/usbshare<m>]", its source as the device) in the order of the mount table. Flags are reserved
 *  (0). Answers the list (free it with ORVAMountVolInfoFree), or NULL as ORVAMountVolInfoEnum. */
VolumeInfo* ORVAMountVolAllEnum(int locationMask, int mountedOnly, int flags);

/** Frees a list of ORVAMountVolInfoEnum or ORVAMountVolAllEnum; NULL is allowed. */
void ORVAMountVolInfoFree(VolumeInfo* list);
ORVA_FREED_BY(VolumeInfo, ORVAMountVolInfoFree)

/** The device of a volume, as the volume table spells it: a volume path gives its device, mounted or not; a device
 *  path ("/dev/...") is handed back unchanged. Answers 0, or -1: bad arguments (0x0D00), no volume of that path
 *  (0x0600), a buffer too small (0x2900). */
int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size);

/** 1 when a path is a mount point (something is mounted exactly there), 0 when not, -1 on bad arguments (0x0D00) or
 *  an unreadable mount table (0x0A00). */
int ORVAFSHasMountPoint(const char* path);

/** What kind of place a path names. */
enum VolumePathKind {
  VOLUME_PATH_NONE = 0,     /**< not inside a volume */
  VOLUME_PATH_INTERNAL = 1, /**< inside a volume of the unit ("/volume<N>") */
  VOLUME_PATH_EXTERNAL = 2, /**< inside an external disk's share ("/volumeUSB<n>", "/volumeSATA<n>") */
};

/** A path taken apart. */
typedef struct VolumePathInfo {
  int kind;                                 /**< a VolumePathKind */
  int location;                             /**< a VolumeLocation; 0 for VOLUME_PATH_NONE */
  char szVolumePath[VOLUME_INFO_PATH_SIZE]; /**< the volume's root ("/volume1"); empty for VOLUME_PATH_NONE */
} VolumePathInfo;

/** Takes a volume path apart, by its name alone (the volume need not exist): "/volume<N>" is internal,
 *  "/volumeUSB<n>" and "/volumeSATA<n>" (with or without "/usbshare<m>" after them) are external. Answers the kind
 *  (1 or more), 0 for a path that names no volume, -1 for bad arguments (0x0D00). */
int VolumePathParse(const char* path, VolumePathInfo* info);

/** As VolumePathParse for any path inside a volume, after making it absolute and canonical (".", ".." and repeated
 *  "/" removed, without following links). Answers 0 (kind VOLUME_PATH_NONE included), or -1 for bad arguments or a
 *  path that is not absolute (0x0D00). */
int VolumePathParseEx(const char* path, VolumePathInfo* info);

/** The attribute of a volume (the number kept in the extended attribute "user.orva.vol.attr" of its mount path).
 *  Answers 0 with the value, or -1: bad arguments (0x0D00), no attribute (0x2000), unreadable (0x0A00). */
int ORVAVolumeAttributeGet(const char* volumePath, int* value);

ORVA_END_DECLS

#endif
