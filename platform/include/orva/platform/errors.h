/** @file
 *  The per-process error slot and the platform's table of error codes.
 *
 *  A failing function records a code with the source file and line where the failure was found; callers read it back
 *  to report the cause. The slot belongs to the process: children inherit a copy and the parent never sees theirs. */
#ifndef ORVA_PLATFORM_ERRORS_H
#define ORVA_PLATFORM_ERRORS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Error codes, multiples of 0x100. */
enum OLIBCErrorCode {
  OLIBC_ERR_NONE = 0x0000,
  OLIBC_ERR_FAILED = 0x0100,            /**< work could not be started (a table of jobs could not be had) */
  OLIBC_ERR_NO_MEMORY = 0x0200,         /**< out of memory */
  OLIBC_ERR_NOT_ALLOWED = 0x0300,       /**< the operation does not apply to this object */
  OLIBC_ERR_LOCK = 0x0400,              /**< a lock was not obtained */
  OLIBC_ERR_UNLOCK = 0x0500,            /**< a lock was not released */
  OLIBC_ERR_NOT_FOUND = 0x0600,         /**< no such device or entry */
  OLIBC_ERR_STATE_FILE = 0x0700,        /**< a state file is missing or unreadable */
  OLIBC_ERR_OPEN = 0x0900,              /**< a file or device cannot be opened, or does not exist */
  OLIBC_ERR_READ = 0x0A00,              /**< a read failed */
  OLIBC_ERR_WRITE = 0x0B00,             /**< a write failed */
  OLIBC_ERR_CREATE = 0x0C00,            /**< something could not be created */
  OLIBC_ERR_BAD_PARAMETER = 0x0D00,     /**< an argument is missing or out of range */
  OLIBC_ERR_NO_KEY = 0x2000,            /**< a key file has no such key */
  OLIBC_ERR_KEY_EXISTS = 0x2100,        /**< a key to be added exists already */
  OLIBC_ERR_NO_SECTION = 0x2200,        /**< a section file has no such section */
  OLIBC_ERR_SECTION = 0x2300,           /**< a section was not added or removed: it exists, or does not */
  OLIBC_ERR_NO_SPACE_LEFT = 0x2900,     /**< a device or buffer is too small */
  OLIBC_ERR_REGISTRY = 0x2A00,          /**< an operation on a registry or an identifier failed */
  OLIBC_ERR_TIMEOUT = 0x2E00,           /**< a semaphore or timed wait failed or expired */
  OLIBC_ERR_NOT_VOLUME_ROOT = 0x3100,   /**< a volume's root is not the root of a btrfs subvolume */
  OLIBC_ERR_PREPARE = 0x6700,           /**< what an operation works on is missing or could not be prepared */
  OLIBC_ERR_SNAPSHOT_LIMIT = 0x6E00,    /**< the btrfs snapshot limit is reached */
  OLIBC_ERR_STORAGE = 0x8000,           /**< a storage operation failed */
  OLIBC_ERR_NO_INFO = 0x8100,           /**< space or RAID information not found */
  OLIBC_ERR_MEMBER_NAME = 0x9A00,       /**< an md member directory has no "dev-" name */
  OLIBC_ERR_NOT_DIRECTORY = 0xA000,     /**< a path that must be a folder is something else */
  OLIBC_ERR_INTERRUPTED = 0xA700,       /**< an md request was interrupted (EINTR) */
  OLIBC_ERR_NO_IMPLEMENTATION = 0xBC00, /**< no implementation of that kind exists */
  OLIBC_ERR_INVALID_PATH = 0xBE00,      /**< a path is not what it should be */
  OLIBC_ERR_PRESENT = 0xC000,           /**< it is present already */
  OLIBC_ERR_FS_UNSUPPORTED = 0xC200,    /**< the file system's type does not support the operation */
  OLIBC_ERR_KIND_UNSUPPORTED = 0xD100,  /**< the appliance does not support that kind now */
  OLIBC_ERR_NOT_SUPPORTED = 0xD900,     /**< this system cannot do it */
  OLIBC_ERR_DISK_IN_USE = 0xDA00,       /**< the disk is in use */
  OLIBC_ERR_NOT_MOUNTED = 0xF500,       /**< the volume is not mounted */
};

/** Records a code with the place where it was found; code 0 clears the slot. The file name is copied. */
void OLIBCErrSetEx(int code, const char* file, int line);
/** The code in the slot; 0 when it is clear. */
int OLIBCErrGet(void);
/** The source file recorded with the code; "" when the slot is clear. */
const char* OLIBCErrorGetFile(void);
/** The source line recorded with the code; 0 when the slot is clear. */
int OLIBCErrorGetLine(void);

ORVA_END_DECLS

#endif
