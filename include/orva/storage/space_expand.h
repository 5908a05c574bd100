/** @file
 *  Space expansion: with new disks, with a new array in the volume group, into room the member disks already have,
 *  and the end of an interrupted hybrid expansion. All run in the caller's process and block until the rebuilds end;
 *  none grows the file system (the caller runs ORVAVolumeExpand). */
#ifndef ORVA_STORAGE_SPACE_EXPAND_H
#define ORVA_STORAGE_SPACE_EXPAND_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>

ORVA_BEGIN_DECLS

/** Makes a space larger with the input's new disks, or resizes a pool's logical volume to the input's new size,
 *  inside the "space/expand" (or "space/expand_lv") hook. The input is checked before any disk is touched (0x0D00).
 *  With disk groups every group is tried and every reshape started is waited for; any failed group fails the call.
 *  Answers 0, or -1. */
int ORVASpaceExpand(const AddDiskInput* pInput);

/** Grows a space's arrays and volume group into room its member disks already have, inside the
 *  "space/expand_unallocated" hook. Only the space and the progress callback of the input are read. An array whose
 *  capped member size is not above its present one keeps its size; "lv" of a volume, LUN or unused space grows only
 *  when its group has a free extent. Answers 0, or -1. */
int ORVASpaceExpandUnalloc(const AddDiskInput* pInput);

/** Creates a new array of the level over the partitions and adds it to the space's volume group; a volume's or LUN's
 *  "lv" grows over it. Answers 0, or -1. */
int ORVASpaceExpandByCreateRAID(const SpaceInfo* pSpace, RAIDLevelMask level, const OLIBCSzList* pslParts);

/** Finishes an interrupted hybrid expansion: the unused partitions of the space's disks and the input's new disks
 *  are planned and added (mode 1: task 6, any other: task 27), then the space grows into unallocated room. A crashed
 *  space (0xD900) and new disks that a space holds (0xDA00) are refused before any disk is touched; a plan with
 *  nothing to do fails. Answers 0, or -1. */
int ORVASpaceExpandUnfinishedJVX(const AddDiskInput* pInput, int mode);

ORVA_END_DECLS

#endif
