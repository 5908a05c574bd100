/* The caller's side of growing and repairing a space, as the appliance's storage daemon does it: a space grows by new
 * disks, by a new RAID group or into room its disks already have, a pool's logical volume grows, a degraded space is
 * repaired with new disks, and an interrupted hybrid expansion is finished. The library's operations block until
 * their rebuilds end; around each, the caller writes the build file that lists the space as busy, and afterwards it
 * grows the file systems that stand on the space.
 *
 * Each road first asks the library what size the space will have and hands that back, so that a caller can show it
 * before the work and compare it after. Every function answers 0 on success and -1 on failure; OrvaExampleError
 * (storage_example.h) then tells which step failed. Progress goes to the stream handed in (NULL: none). */
#ifndef ORVA_EXAMPLES_GROW_EXAMPLE_H
#define ORVA_EXAMPLES_GROW_EXAMPLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/** How OrvaExampleExpand grows a space. */
typedef enum OrvaExampleGrowth {
  ORVA_EXAMPLE_GROW_BY_DISKS = 0,    /**< the disks join the space's arrays (or its tiers, for a hybrid space) */
  ORVA_EXAMPLE_GROW_BY_GROUP = 1,    /**< the disks make a new RAID group in a space of several groups */
  ORVA_EXAMPLE_GROW_UNALLOCATED = 2, /**< the arrays take the room their disks have beyond them; no disks */
  ORVA_EXAMPLE_GROW_POOL_VOLUME = 3, /**< a pool's logical volume takes the new size; no disks */
} OrvaExampleGrowth;

/** What to grow or repair. */
typedef struct OrvaExampleGrowArgs {
  const char* spacePath;    /**< the space ("/dev/vg1", "/dev/md2", or a pool's "/dev/vg1/volume_1") */
  const char* const* disks; /**< the new disks ("/dev/sdd") */
  size_t diskCount;
  OrvaExampleGrowth growth; /**< OrvaExampleExpand only */
  uint64_t newSizeMiB;      /**< ORVA_EXAMPLE_GROW_POOL_VOLUME: the logical volume's new size */
  const char* failedDisk;   /**< OrvaExampleRepair: the disk that failed or was pulled ("/dev/sdc"), or NULL */
} OrvaExampleGrowArgs;

/** Grows a space as asked, then the file system of every mounted volume on it. *pForetold (may be NULL) receives the
 *  size in bytes that the library foretold for the space: the sum of its arrays for a space in a volume group, the
 *  new size for a pool's logical volume. */
int OrvaExampleExpand(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out);

/** Repairs a degraded space with the new disks. A failed disk is flagged faulty first, so that a hybrid space plans
 *  its tiers without it; after the rebuild, members left faulty on failed disks are taken out of their arrays when
 *  that is safe, since the appliance's disk manager that would do it is not there. The file systems grow when the
 *  repair added room. *pForetold as for OrvaExampleExpand. */
int OrvaExampleRepair(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out);

/** Finishes a hybrid expansion that was interrupted after its partitions were made: the new disks that are not
 *  members yet are planned into the tiers with the space's unused partitions. *pForetold as for
 *  OrvaExampleExpand. */
int OrvaExampleFinishExpansion(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out);

#ifdef __cplusplus
}
#endif

#endif
