// The sync of the scrubbing files with the spaces, arrays and volumes that exist.
#pragma once

#include <orva/platform/scheduler.h>

namespace orva::scrubbing {

// What a section describes, and so which keys its reset writes and whether a matching one is looked at further.
enum class SectionKind {
  kSpace,   // named by the space path; its identity the space's UUID
  kMd,      // "md<N>"; the array's UUID
  kVolume,  // the last component of a btrfs volume's path; the file system's UUID
};

// Keeps a section whose "uuid" is the current identity (a space's run by hand becomes idle and a running scrub of
// it is cancelled) and writes every other one afresh, as never scrubbed; a space written afresh is also out of the
// schedule, flag and queue (`DataScrubbingSpaceConfigCheck`). Answers 0, or -1.
int DataScrubbingSpaceConfigCheck(const char* section, const char* identity, SectionKind kind);

// 1 for a task of the earlier scheduler's scrubbing schedule (application name
// "ORVA.WUX.TaskScheduler.ScheduleRaidDataScrubbing"), else 0, also for no task (`DataScrubbingIsOldScheTask`).
int DataScrubbingIsOldScheTask(const ORVASchedTask* task);

}  // namespace orva::scrubbing
