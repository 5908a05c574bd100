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

ORVA_END_DECLS

#endif
