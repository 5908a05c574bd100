// The scheduler task of the data-scrubbing schedule: App "datascrubbing", run at minute 0 of every hour, its command
// the hourly step of the schedule.
#pragma once

#include <orva/platform/scheduler.h>

namespace orva::scrubbing {

// Removes every saved task that the filter takes. False (logged) when the listing or a removal fails; the tasks
// removed before a failed removal stay removed.
bool RemoveScheduleTasks(ORVASchedTaskFilter filter);

// Saves one new scheduler task of the schedule, beside whatever tasks exist. False (logged) on failure.
bool SaveScheduleTask();

// Replaces the scheduler task of the schedule: every "datascrubbing" task removed, then a new one saved.
bool RegisterScheduleTask();

}  // namespace orva::scrubbing
