/** @file
 *  The hybrid RAID (JVX): what the capability checks ask of it. */
#ifndef ORVA_STORAGE_SPACE_JVX_H
#define ORVA_STORAGE_SPACE_JVX_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** 1 when a JVX space that reports healthy has failing disks that still carry normal members, else 0. The optional
 *  count receives the number of such disks. */
int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo* pSpace, int* pFailedDisks);

/** The fewest disks that moving a JVX space to two-disk redundancy needs; 0 for a space without arrays. */
int ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(const SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
