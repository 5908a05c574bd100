/** @file
 *  Questions about the member disks of spaces: which disks carry a space, failures, sizes, enclosures, flag files
 *  and the status of a disk. */
#ifndef ORVA_STORAGE_SPACE_DISK_H
#define ORVA_STORAGE_SPACE_DISK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** What ORVASpaceDiskStatusGet is asked about. */
typedef struct SpaceDiskStatusInput {
  const char* szDisk;               /**< "/dev/sda" */
  const struct RAIDSystem* pSystem; /**< the system arrays as RAIDSystemGet reads them, or NULL to skip them */
  const SpaceInfo* pSpaces;         /**< the spaces to look through, or NULL */
} SpaceDiskStatusInput;

/** SpaceDiskStatus.status bits. */
enum SpaceDiskStatusBits {
  SPACE_DISK_IN_SPACE = 1,         /**< the disk carries a space */
  SPACE_DISK_FAILED_MEMBER = 2,    /**< a failed member of that space */
  SPACE_DISK_IN_SYSTEM = 4,        /**< the disk is in the system arrays */
  SPACE_DISK_SYSTEM_REPAIR = 8,    /**< its system partitions need repair */
  SPACE_DISK_DEACTIVATED = 16,     /**< its deactivated flag exists */
  SPACE_DISK_SYS_NOT_SUPPORT = 32, /**< its "sys_not_support" flag exists */
};

/** The status of a disk. */
typedef struct SpaceDiskStatus {
  char szDisk[64];
  char szSpacePath[128]; /**< the space on the disk, when bit 1 is set */
  uint32_t spaceType;    /**< its SpaceType */
  uint32_t status;       /**< SpaceDiskStatusBits */
} SpaceDiskStatus;

/** Fills the status of a disk from its flags, the spaces and the system arrays. Answers 0, or -1 ("Bad parameters"
 *  for a NULL disk or output). */
int ORVASpaceDiskStatusGet(const SpaceDiskStatusInput* pInput, SpaceDiskStatus* pStatus);

ORVA_END_DECLS

#endif
