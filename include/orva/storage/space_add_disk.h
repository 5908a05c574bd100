/** @file
 *  Shared internals of the operations that add disks to a space. */
#ifndef ORVA_STORAGE_SPACE_ADD_DISK_H
#define ORVA_STORAGE_SPACE_ADD_DISK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct SpaceMeta;

/** Takes a new pool reuse id ("reuse_<N>") from the resource registry into the buffer. Answers 0, or -1. */
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer);

/** Stores the descriptions and reuse id of a space where they live (its space block, or its pool's metadata for a
 *  pool's logical volume) and in the space meta registry; with no entry, removes them. Answers 0, or -1. */
int SpaceMetaSetEx(const SpaceInfo* pSpace, const struct SpaceMeta* pMeta);

ORVA_END_DECLS

#endif
