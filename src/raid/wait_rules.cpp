#include "raid/wait_rules.h"

namespace orva::raid {

Next Judge(WaitCounters& counters, const RAIDInfo* info) {
  if (!info) {
    if (counters.failedReads >= kFailedReadsTolerated) return Next::kFail;
    ++counters.failedReads;
    return Next::kWait;
  }
  if (info->rebuild.state != RAID_REBUILD_IDLE) return Next::kWait;
  // Every slot has a member, and a spare among them: its recovery is about to start.
  const bool spareWaits =
      info->status == RAID_STATUS_DEGRADED && info->raidDisks - info->spareDisks == info->activeDisks;
  if (!spareWaits || counters.idleDegraded >= kIdleDegradedSightings - 1) return Next::kEnd;
  ++counters.idleDegraded;
  return Next::kWait;
}

bool StatusAccepted(const RAIDInfo& info, int32_t statusMask) {
  return statusMask == 0 || (info.status & static_cast<uint32_t>(statusMask)) != 0;
}

}  // namespace orva::raid
