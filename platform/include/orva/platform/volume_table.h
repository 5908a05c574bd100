/** @file
 *  The volume table: which volumes exist, on which device, whether each is usable and whether an operation runs on
 *  it. One line per volume, six fields separated by single blanks:
 *
 *      <device> <mount path> <status> <build state> <location> <container>
 *
 *  status "normal", "crashed" or "not_support"; build state "building" or "not-building"; location "loc-internal";
 *  container "cnr-cross", "cnr-internal", "cnr-eunit" or "cnr-none". The storage core writes the table; anyone may
 *  read it. */
#ifndef ORVA_PLATFORM_VOLUME_TABLE_H
#define ORVA_PLATFORM_VOLUME_TABLE_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The table. */
#define VOLUME_TABLE_FILE "/run/orvastorage/volumetab"

/** The words of the table's fields. */
#define VOLUME_TABLE_WORD_NORMAL "normal"
#define VOLUME_TABLE_WORD_CRASHED "crashed"
#define VOLUME_TABLE_WORD_NOT_SUPPORT "not_support"
#define VOLUME_TABLE_WORD_BUILDING "building"
#define VOLUME_TABLE_WORD_NOT_BUILDING "not-building"
#define VOLUME_TABLE_WORD_LOC_INTERNAL "loc-internal"
#define VOLUME_TABLE_WORD_CNR_CROSS "cnr-cross"
#define VOLUME_TABLE_WORD_CNR_INTERNAL "cnr-internal"
#define VOLUME_TABLE_WORD_CNR_EUNIT "cnr-eunit"
#define VOLUME_TABLE_WORD_CNR_NONE "cnr-none"

/** VolumeTableEntry.status. A volume whose file system this system does not mount reads as usable ("not_support" is
 *  1), since nothing about its space is wrong. */
enum VolumeTableStatus {
  VOLUME_TABLE_STATUS_UNKNOWN = 0, /**< a word the reader does not know */
  VOLUME_TABLE_STATUS_NORMAL = 1,  /**< "normal" or "not_support" */
  VOLUME_TABLE_STATUS_CRASHED = 2,
};

/** VolumeTableEntry.buildState. */
enum VolumeTableBuildState {
  VOLUME_TABLE_BUILD_UNKNOWN = 0,
  VOLUME_TABLE_NOT_BUILDING = 1,
  VOLUME_TABLE_BUILDING = 2,
};

/** VolumeTableEntry.containerType: the container types of a space record. */
enum VolumeTableContainer {
  VOLUME_TABLE_CNR_NONE = 0, /**< "cnr-none", or a word the reader does not know */
  VOLUME_TABLE_CNR_CROSS = 1,
  VOLUME_TABLE_CNR_INTERNAL = 2,
  VOLUME_TABLE_CNR_EUNIT = 4,
};

/** VolumeTableEntry.location bits; 0 for a word the reader does not know. */
enum VolumeTableLocation {
  VOLUME_TABLE_LOC_INTERNAL = 1,
};

/** Room of the text fields of an entry, terminating zero included. */
#define VOLUME_TABLE_FIELD_SIZE 128

/** One line of the table; a list is linked through pNext. A field missing from the line reads as 0. */
typedef struct VolumeTableEntry {
  char szDevice[VOLUME_TABLE_FIELD_SIZE];
  char szMountPath[VOLUME_TABLE_FIELD_SIZE];
  uint32_t status;        /**< a VolumeTableStatus */
  uint32_t buildState;    /**< a VolumeTableBuildState */
  uint32_t containerType; /**< a VolumeTableContainer */
  uint32_t location;      /**< VolumeTableLocation bits */
  struct VolumeTableEntry* pNext;
} VolumeTableEntry;

/** Chooses the entries of a reading: 0 keeps the entry, any other answer drops it. */
typedef int (*VolumeTableEnumFilter)(const VolumeTableEntry* pEntry, void* pArgument);

/** Reads the table into a new list in file order (*ppList must be NULL; NULL when no entry is kept), keeping the
 *  entries that the filter (NULL: every one) answers 0 for, with the argument handed through. Blank lines, and lines
 *  with fewer than two fields or a field too long for an entry, are skipped. A missing table is an empty one. Answers
 *  the number of entries kept, or -1 (0x0D00 bad arguments, 0x0A00 an unreadable table, 0x0700 a damaged one). Free
 *  the list with OLIBVolumeTableFree. */
int OLIBVolumeTableEnum(VolumeTableEnumFilter filter, void* pArgument, VolumeTableEntry** ppList);
/** Frees a list of entries; NULL is allowed. */
void OLIBVolumeTableFree(VolumeTableEntry* pList);
ORVA_FREED_BY(VolumeTableEntry, OLIBVolumeTableFree)

ORVA_END_DECLS

#endif
