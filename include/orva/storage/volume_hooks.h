/** @file
 *  The hooks of volume operations: a hook of group "volume" per event ("volume/mount", ...), the named arguments
 *  that describe a volume, and the before (4) and after (5) actions, the after action carrying the operation's
 *  RESULT.
 *
 *  The setters and the action runner do nothing and answer 0 on a handle that was never opened, so operations call
 *  them unconditionally. A setter that the hook refuses disables the handle: no later action runs a program. */
#ifndef ORVA_STORAGE_VOLUME_HOOKS_H
#define ORVA_STORAGE_VOLUME_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>

ORVA_BEGIN_DECLS

/** One volume's hook arguments; a list is linked through next (free it with OLIBVolumePluginArgsFree). */
typedef struct VolumePluginArg {
  char device[128];     /**< the space's top device, or its space path when it has none */
  char mountpoint[128]; /**< "/volume<N>", or an external share's path */
  char type[32];        /**< the file-system type's name; "unknown" when the id has none */
  char location[32];    /**< the location word (OLIBVolumeDevLocationToStr) */
  char access_mode[3];  /**< "RW" or "RO" */
  char uuid[40];        /**< the file system's UUID; empty when it cannot be read */
  int32_t fs_type;      /**< the file-system type id */
  struct VolumePluginArg* next;
} VolumePluginArg;

/** Openers of the events; each takes the address of the handle word and answers what OLIBPluginSDKInit answers
 *  (negative on failure), -1 for a NULL address. "volume/unmount_all" is made blocking by its opener. */
int OLIBVolumeMountPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeUnmountPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeExpandPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeRemountPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeMountAllPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeUnmountAllPluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeCreatePluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeDeletePluginInit(OLIBPluginHandle* pHandle);
int OLIBVolumeCrashedPluginInit(OLIBPluginHandle* pHandle);

/** Builds the record of a volume from its mount path (the volume's space gives the device). Answers 0 with the record
 *  handed out, or -1. */
int OLIBVolumePluginPrepareArgs(const char* szMountPath, VolumePluginArg** ppArg);

/** Builds one record per volume of the volume table that belongs to a volume space, in the table's order. Answers
 *  their number (*ppList NULL for 0), or -1. */
int OLIBVolumePluginPrepareAllArgs(VolumePluginArg** ppList);

/** Fills a record from one volume's information (detecting its type when the entry has none). Answers 0, or -1 for a
 *  location without a word. */
int VolumePluginArgFill(VolumeInfo* pInfo, VolumePluginArg* pArg);

/** Sets DEVICE, MOUNTPOINT, TYPE, LOCATION and UUID. Answers 0 or -1. */
int OLIBVolumePluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg);

/** The five, then ACCESS_MODE: "RW" for mode 1, else "RO". */
int OLIBVolumeMountPluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg, int mode);

/** The five, then ORIG_ACCESS_MODE (the record's) and NEW_ACCESS_MODE ("RW" for mode 1, else "RO"). */
int OLIBVolumeRemountPluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg, int newMode);

/** DEVICE_n, MOUNTPOINT_n, TYPE_n and LOCATION_n for the n-th record (from 1), then VOLUME_NUMBER. */
int OLIBVolumePluginSetAllArgs(OLIBPluginHandle handle, const VolumePluginArg* pList);

/** Sets RESULT, then runs the action. Answers what the hook answers, or -1 when RESULT cannot be set. */
int OLIBVolumePluginAction(int action, OLIBPluginHandle handle, int result);

/** Frees a list of records; NULL is allowed. */
void OLIBVolumePluginArgsFree(VolumePluginArg* pList);
ORVA_FREED_BY(VolumePluginArg, OLIBVolumePluginArgsFree)

/** Runs the "volume/crashed" after action of a volume. Answers 0 when it ran, else -1. */
int ORVAVolumeCrashedPluginExec(const char* szMountPath);

/** The word of a VolumeLocation: "INTERNAL", "EUNIT", "USB", "ESATA", "TMPFS", "SSDCACHE". Answers 0, or -1 for any
 *  other code or bad arguments (0x0D00). */
int OLIBVolumeDevLocationToStr(int location, char* szBuffer, size_t size);

ORVA_END_DECLS

#endif
