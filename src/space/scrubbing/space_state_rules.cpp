// The status word and the progress shares of a space's scrubbing, decided over values.
#include <algorithm>

#include <orva/storage/data_scrubbing.h>

#include "space/scrubbing/space_state.h"

namespace orva::scrubbing {

const char* RunWord(const RunFacts& facts) {
  const bool paused = facts.status == SCRUBBING_STATUS_PAUSED || facts.status == SCRUBBING_STATUS_PAUSED_AGAIN;
  if (!facts.inSchedule) {
    if (facts.status == SCRUBBING_STATUS_BY_SYSTEM) return "kernel_running";
    if (facts.running) return "manual_running";
    if (paused) return "paused";
    return "ready";
  }
  if (facts.status == SCRUBBING_STATUS_MANUAL) return "manual_running";
  if (facts.status == SCRUBBING_STATUS_BY_SYSTEM) return "kernel_running";
  if (facts.running) return "schedule_running";
  if (paused) return "paused";
  if (facts.scheduleStatus == SCRUBBING_SCHEDULE_PAUSED) return "schedule_paused";
  if (facts.scheduleStatus == SCRUBBING_SCHEDULE_WAITING) return "schedule_done";
  if (facts.status == SCRUBBING_STATUS_DONE) return "finished";
  if (facts.status == SCRUBBING_STATUS_SUSPENDED) return "suspend";
  return "waiting";
}

Share ArrayShare(uint64_t arrayBytes, bool done, const RAIDRebuildStatus& sync) {
  if (done) return {arrayBytes, arrayBytes};
  if (sync.state != RAID_REBUILD_RUNNING || sync.ullTotal == 0) return {0, arrayBytes};
  const uint64_t synced = std::min(sync.ullDone, sync.ullTotal);
  const auto scaled = static_cast<unsigned __int128>(arrayBytes) * synced / sync.ullTotal;
  return {static_cast<uint64_t>(scaled), arrayBytes};
}

Share VolumeShare(uint64_t usedBytes, bool done, uint64_t scrubbedBytes) {
  return {done ? usedBytes : std::min(scrubbedBytes, usedBytes), usedBytes};
}

}  // namespace orva::scrubbing
