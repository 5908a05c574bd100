/** @file
 *  Calls into the high-availability library, looked up at run time. Without that library (as on this system) each
 *  answers as a unit that has no peer. */
#ifndef ORVA_STORAGE_HA_H
#define ORVA_STORAGE_HA_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Which partition ORVAHAGetPartitionSizeDL asks about. */
enum ORVAHAPartitionKind {
  ORVA_HA_PARTITION_DISK = 0,    /**< the whole disk */
  ORVA_HA_PARTITION_LOGICAL = 2, /**< the logical data partitions */
  ORVA_HA_PARTITION_DATA = 3,    /**< the primary data partition */
};

/** The size in 512-byte sectors of the matching partition of that disk on the HA peer; 0 when unknown or when the
 *  library or the peer is not there. */
uint64_t ORVAHAGetPartitionSizeDL(const char* szDisk, int iPartKind);

ORVA_END_DECLS

#endif
