/** @file
 *  The high-availability service. No such service is installed here, so this unit is never part of a pair. */
#ifndef ORVA_PLATFORM_HA_H
#define ORVA_PLATFORM_HA_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** 1 when the high-availability service runs, else 0. */
int ORVAHAIsRunning(void);
/** 1 when this unit is the active node of a running pair, else 0. */
int ORVAHAIsActive(void);

ORVA_END_DECLS

#endif
