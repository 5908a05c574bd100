/** @file
 *  Snapshot-origin devices: the device-mapper origin that tops a volume's layers. */
#ifndef ORVA_STORAGE_SNAPSHOT_ORIGIN_H
#define ORVA_STORAGE_SNAPSHOT_ORIGIN_H

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** For every volume record of the list whose snapshot-origin device exists as a block device, records that path in
 *  the record. Answers 0, or -1 for NULL. */
int ORVASnapOriginCheck(SpaceInfo* pList);

ORVA_END_DECLS

#endif
