/** @file
 *  SSD caches as the spaces they serve know them: the cache entries kept in space blocks and pool metadata. */
#ifndef ORVA_STORAGE_SSD_CACHE_H
#define ORVA_STORAGE_SSD_CACHE_H

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** For a volume, LUN, SSD-cache or unused space, removes the SSD-cache entries that refer to it from the space blocks
 *  (for a pool's logical volume, that volume's entry in its pool's blocks); other types answer 0 at once. Answers 0,
 *  or -1 (NULL: 0x0D00). */
int OLIBSpaceCacheInfoDelete(const SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
