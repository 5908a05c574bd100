/** @file
 *  Volumes: mounting and unmounting the file system of a space at its volume path. */
#ifndef ORVA_STORAGE_VOLUME_H
#define ORVA_STORAGE_VOLUME_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Unmounts a volume path ("/volume<N>") without running the "volume/unmount" hooks. Answers 0, or -1 with the
 *  error slot set; 0xF500 means that the volume was not mounted. */
int VolumeUnmountNoPlugin(const char* szMountPath);

/** Whether a volume on a device or space path may be mounted on this model: 1 may, 0 may not (a path that holds no
 *  btrfs always may), -1 for NULL (0x0D00). */
int OLIBVolumePetaCanMountCheck(const char* szDevice);

ORVA_END_DECLS

#endif
