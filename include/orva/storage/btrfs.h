/** @file
 *  btrfs volumes through the btrfs tool "/sbin/btrfs": growing a volume's file system and asking whether it can. */
#ifndef ORVA_STORAGE_BTRFS_H
#define ORVA_STORAGE_BTRFS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Grows the btrfs file system mounted at a path to the end of its device ("filesystem resize max"). The device of a
 *  mounted volume stands for its mount path. Answers 0, or -1 (0x2A00 the tool failed). */
int ORVABtrfsResize(const char* szPath);

/** Whether the btrfs file system mounted at a path can grow (a trial resize by 128 MiB); the device of a mounted
 *  volume stands for its mount path. Answers 0 when it can; -1 when it cannot (the error slot untouched) or the tool
 *  failed (0x2A00). */
int ORVABtrfsResizeQuery(const char* szPath);

ORVA_END_DECLS

#endif
