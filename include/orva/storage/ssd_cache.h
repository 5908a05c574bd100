/** @file
 *  SSD caches as the spaces they serve know them: the cache entries kept in space blocks and pool metadata. */
#ifndef ORVA_STORAGE_SSD_CACHE_H
#define ORVA_STORAGE_SSD_CACHE_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** For a volume, LUN, SSD-cache or unused space, removes the SSD-cache entries that refer to it from the space blocks
 *  (for a pool's logical volume, that volume's entry in its pool's blocks); other types answer 0 at once. Answers 0,
 *  or -1 (NULL: 0x0D00). */
int OLIBSpaceCacheInfoDelete(const SpaceInfo* pSpace);

/** Records an SSD cache on the space it serves: the cache entry in the space block of its members and, for a pool's
 *  logical volume, the pool-metadata keys of that volume. Answers 0, or -1. */
int OLIBSpaceCacheInfoSet(const SpaceInfo* pSpace, const FlashCacheConfig* pConfig);

/** Prepares and partitions the SSDs of an SSD-cache space; the new partition paths, one per SSD in input order, go
 *  into a new list in *ppParts. Answers 0, or -1. */
int ORVASpaceSSDCacheDiskInit(const OLIBCSzList* pslDisks, OLIBCSzList** ppParts);

ORVA_END_DECLS

#endif
