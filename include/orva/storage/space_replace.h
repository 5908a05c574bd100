/** @file
 *  Disk replacement: one member disk's data moves onto a new disk while the space stays online. */
#ifndef ORVA_STORAGE_SPACE_REPLACE_H
#define ORVA_STORAGE_SPACE_REPLACE_H

#include <orva/platform/api.h>
#include <orva/storage/space_add_disk.h>

ORVA_BEGIN_DECLS

/** Replaces the input's replaced disk by its first new disk (a hybrid space takes the whole list) through md hot
 *  replacement, inside the "space/disk_replace" hook; deactivates the old disk when no array needs it and, unless
 *  the no-grow flag is set, grows the space into unallocated room. Blocks until the rebuild ends. Answers 0, or -1. */
int ORVASpaceDiskReplace(const AddDiskInput* pInput);

ORVA_END_DECLS

#endif
