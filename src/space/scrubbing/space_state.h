// The decisions behind a space's scrubbing state: its status word and its progress, as pure functions over values.
#pragma once

#include <cstdint>

#include <orva/storage/raid.h>

namespace orva::scrubbing {

// What the status word of a space that is neither busy nor unhealthy depends on.
struct RunFacts {
  int status;          // the space's "scrubbingstatus"
  bool running;        // an md pass or a btrfs scrub of the space runs
  bool inSchedule;     // the space is in the queue and the schedule is enabled
  int scheduleStatus;  // "schedulestatus" of "ScrubbingGeneral"
};

// "kernel_running", "manual_running", "schedule_running", "paused", "schedule_paused", "schedule_done", "finished",
// "suspend", "waiting" or "ready".
const char* RunWord(const RunFacts& facts);

// Bytes scrubbed and bytes to scrub of one member.
struct Share {
  uint64_t done = 0;
  uint64_t total = 0;
};

// An array counts its whole size once done; while md runs its pass, the part of the size that the pass has covered.
// md counts the pass in sectors of one member, so the count is scaled to the array's size.
Share ArrayShare(uint64_t arrayBytes, bool done, const RAIDRebuildStatus& sync);
// A btrfs volume counts its used bytes; a scrub that reports more than that counts as all of them.
Share VolumeShare(uint64_t usedBytes, bool done, uint64_t scrubbedBytes);

}  // namespace orva::scrubbing
