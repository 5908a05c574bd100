/** @file
 *  The space block: the record on every member disk that says which space its arrays belong to, and its SSD-cache
 *  entries. */
#ifndef ORVA_STORAGE_SPACE_BLOCK_H
#define ORVA_STORAGE_SPACE_BLOCK_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** Wipes the space block of every disk of the list. Answers 0, or -1. */
int ORVASpaceDiskBlockRemove(const OLIBCSzList* disks);

ORVA_END_DECLS

#endif
