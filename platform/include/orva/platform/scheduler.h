/** @file
 *  The task scheduler: commands that run at set times, each task known by its id. */
#ifndef ORVA_PLATFORM_SCHEDULER_H
#define ORVA_PLATFORM_SCHEDULER_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Removes a task by its id; a task that does not exist is already removed. Answers 0, or -1 (0x0D00 for an id
 *  below 1). */
int ORVASchedTaskRemove(long taskId);

ORVA_END_DECLS

#endif
