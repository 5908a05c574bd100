/** @file
 *  Data scrubbing: the scrubbing configuration and status files, their schedule, and the scrubbing of one space. */
#ifndef ORVA_STORAGE_DATA_SCRUBBING_H
#define ORVA_STORAGE_DATA_SCRUBBING_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Takes over the peer's scrubbing status when this unit becomes the active node of a high-availability pair: when
 *  the copy of the status file kept for the peer exists, its sections ("ScrubbingGeneral" and one per space) are set
 *  into the status file, logging "Scrubbing:Migrate ha data scrubbing config". Answers 0, also when there is no copy
 *  (nothing to do); a negative value on failure. */
int ORVASpaceDataScrubbingConfigMigrate(void);

ORVA_END_DECLS

#endif
