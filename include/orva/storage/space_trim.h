/** @file
 *  TRIM of volumes: the table of volumes whose TRIM is scheduled (key: the volume path, value: the scheduler task
 *  id, "%ld"), and whether a space's disks and arrays support TRIM. */
#ifndef ORVA_STORAGE_SPACE_TRIM_H
#define ORVA_STORAGE_SPACE_TRIM_H

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The table of scheduled TRIM. */
#define SPACE_TRIM_TABLE "/usr/orva/etc/volume_trim_tbl"

/** Answers of ORVASpaceTrimSupport. */
typedef enum SpaceTrimSupport {
  SPACE_TRIM_UNDECIDED = 0, /**< the space has no member disk */
  SPACE_TRIM_UNSUPPORTED = 1,
  SPACE_TRIM_NO_ZEROES = 2, /**< supported, but discarded blocks may not read back as zeroes under parity */
  SPACE_TRIM_SUPPORTED = 3,
} SpaceTrimSupport;

/** {1, task id} when the volume's TRIM is scheduled, {0, -1} when not. Answers 0, or -1 (outs untouched). */
int ORVASpaceTrimEnableGet(const char* szVolumePath, int* pblEnabled, long* pTaskId);
/** Records (enable) or removes the volume's entry. Answers 0, or -1. */
int ORVASpaceTrimEnableSet(const char* szVolumePath, int blEnable, long taskId);
/** Removes the volume's scheduler task and its entry; 0 also when TRIM was not scheduled, -1 on failure. */
int ORVASpaceTrimAndScheduleDisable(const char* szVolumePath);
/** Whether a space supports TRIM (a SpaceTrimSupport). Answers 0, the member-disk count when it is below 1, or -1. */
int ORVASpaceTrimSupport(const SpaceInfo* pSpace, int* pSupport);

ORVA_END_DECLS

#endif
