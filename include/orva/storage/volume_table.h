/** @file
 *  Keeping the volume table (see orva/platform/volume_table.h) true to the volume spaces: one line per volume space,
 *  updated line by line so that the lines of unchanged volumes stay as they are. */
#ifndef ORVA_STORAGE_VOLUME_TABLE_H
#define ORVA_STORAGE_VOLUME_TABLE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/volume_table.h>

ORVA_BEGIN_DECLS

/** The length of _gAvailTaskWhiteList. */
#define SPACE_AVAIL_TASK_COUNT 20

/** The SpaceTaskType values during which a volume stays usable: a volume whose space is acting on one of them is
 *  "not-building", on any other task "building". In order: 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 22, 23, 24, 26,
 *  27, 28, 31, 32. */
extern const uint32_t _gAvailTaskWhiteList[SPACE_AVAIL_TASK_COUNT];

/** Brings the volume table up to date with the volume spaces, under the space lock (platform file lock 0x400000):
 *  adds a line for a new volume, rewrites the line of a volume whose crashed state, build state, device or container
 *  changed, and removes the lines of volumes that no longer exist; each line is found by its mount path. A line that
 *  cannot be added, replaced or removed is logged and the others still go on. Answers 0, or -1 when the spaces or the
 *  table cannot be read, the table's folder cannot be made or the lock cannot be taken. */
int ORVASpaceVolumeTableUpdate(void);

/** The table reader's filter of the update: pMask points to a uint32_t of VolumeTableLocation bits. Answers 0 (keep)
 *  when the entry's location has a bit of the mask, 1 when it has none or pMask is NULL, 3 for a NULL entry. */
int SpaceVolumeTableEnumFilter(const VolumeTableEntry* pEntry, void* pMask);

/** The room of a buffer of SpaceVolumeTableLineFormat, terminating zero included; every line of an entry fits. */
#define SPACE_VOLUME_TABLE_LINE_SIZE 4096

/** Writes the line of a parsed entry into a buffer of SPACE_VOLUME_TABLE_LINE_SIZE characters: device, mount path,
 *  "normal" for status 1 and "crashed" for any other, "not-building" for build state 1 and "building" for any other,
 *  "loc-internal", and the container word. Answers 0, or -1 for NULL arguments (0x0D00). */
int SpaceVolumeTableLineFormat(const VolumeTableEntry* pEntry, char* szBuffer);

ORVA_END_DECLS

#endif
