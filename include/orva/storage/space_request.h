/** @file
 *  Small pieces that the space operations share: request records of disk groups and partition plans, unused names,
 *  the ids the user interface shows, per-array queries and the run-time folders. */
#ifndef ORVA_STORAGE_SPACE_REQUEST_H
#define ORVA_STORAGE_SPACE_REQUEST_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** Creates /run/space and /run/orvastorage (mode 0755 whatever the umask; existing ones are fine). Answers 0, or -1
 *  with "Failed to mkdir : /run/space , errno=%m" or "Fail to mkdir [/run/orvastorage]. err=%m". */
int ORVASpaceTmpFolderCreate(void);

/** Writes the pool reuse id ("reuse_<N>") of a space. Answers N, 0 when the space has none, -1 on error (NULL
 *  arguments: 0x0D00). */
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** Writes the id ("ssd_<N>") of an SSD-cache space. Answers N, or -1 (another space type: 0xD900). */
int ORVASpaceSsdCacheIdGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

ORVA_END_DECLS

#endif
