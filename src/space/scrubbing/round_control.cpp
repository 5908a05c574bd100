// What moves a scrubbing round from outside: the pause and resume of the whole schedule, a removed volume, and a
// scheduled space that degraded or crashed.
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_names.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/round_decisions.h"
#include "space/scrubbing/section_keys.h"

namespace {

using orva::Owned;
using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kQueueKey;
using orva::scrubbing::kStatusKey;

constexpr std::string_view kPauseText = "1";
constexpr const char* kTakeOut = "0";
// A resumed schedule gives the unit it started this long before the user interface is asked to refresh.
constexpr unsigned int kResumeSettleSeconds = 2;
constexpr size_t kPoolNameRoom = 64;
constexpr const char* kPoolNameKey = "%POOL_NAME%";
constexpr const char* kPoolCrashedNotification = "StgMgrScrubbingSchePoolCrashed";
constexpr const char* kPoolDegradedNotification = "StgMgrScrubbingSchePoolDegrade";

// Compares the characters, not the pointers: a space is at the top when it is its own parent.
bool IsTopLevel(const SpaceInfo& space) { return std::string_view(space.szPath) == space.szParent; }

// A missing key counts as a failure here, so the callers stop instead of taking it for an empty
// queue.
std::optional<std::vector<std::string>> ReadQueueOrLog() {
  auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kFailure);
  if (!queue) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kQueueKey, kGeneralSection);
    LOG(LOG_ERR, "Scrubbing:Failed to get data scrubbing schedule");
  }
  return queue;
}

// Stops the running scrubs of the queue with their positions kept; runs by hand or by the system are left alone.
bool PauseQueuedSpaces() {
  const auto queue = ReadQueueOrLog();
  if (!queue) return false;
  for (const std::string& path : *queue) {
    const auto status = orva::scrubbing::ReadValue(path.c_str(), kStatusKey, orva::scrubbing::kStatusRoom);
    if (!status) {
      LOG(LOG_ERR, "Scrubbing:Failed to get key '%s' of section '%s'", kStatusKey, path.c_str());
      return false;
    }
    // Tested before the space is looked up, so a scrub held elsewhere is neither stopped nor able
    // to fail the pause through its space info.
    if (orva::scrubbing::IsHeldElsewhere(*status)) continue;
    Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(path.c_str(), Out(space)) < 1) {
      LOG(LOG_ERR, "Scrubbing:Failed to get info of space '%s'", path.c_str());
      return false;
    }
    // Only a running space is cancelled, and an answer of 0 from the cancel is the failure, unlike
    // the calls here that fail below 0.
    if (ORVASpaceDataScrubbingIsRunning(space.get()) &&
        ORVACancelDataScrubbingEntry(space.get(), SCRUBBING_STOP_PAUSE_ALL) == 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to stop data scrubbing");
      return false;
    }
  }
  LOG(LOG_INFO, "Scrubbing:Pause data scrubbing schedule");
  return true;
}

}  // namespace

// Answers 1 for success and 0 for failure, where the other two entry points of this file answer 0
// and -1.
int ORVASpaceDataScrubbingScheduleStatusSet(const char* szStatus) try {
  constexpr int kDone = 1, kFailed = 0;
  if (!szStatus) {
    LOG(LOG_ERR, "Scrubbing:Bad parameter");
    return kFailed;
  }
  // Stored before any scrub is stopped or started. When a later step fails, the answer is 0 but
  // the new text stays stored.
  if (!orva::scrubbing::SetKeys(kGeneralSection, {{orva::scrubbing::kScheduleStatusKey, szStatus}})) {
    LOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", kGeneralSection);
    return kFailed;
  }
  // Compares the text, as kPauseText is a string_view. Only "1" pauses; any other text, ""
  // included, takes the resume branch.
  if (szStatus == kPauseText) {
    if (!PauseQueuedSpaces()) return kFailed;
  } else {
    if (ORVASpaceDataScrubbingScheRun() < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to run data scrubbing scheduler");
      return kFailed;
    }
    LOG(LOG_INFO, "Scrubbing:Resume data scrubbing schedule");
    sleep(kResumeSettleSeconds);
  }
  ORVASpaceDataScrubbingScheEmitToUI();
  return kDone;
}
// Spelled as a number because kFailed belongs to the body and is out of scope in the handler of a
// function try block.
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(void) try {
  const auto queue = ReadQueueOrLog();
  if (!queue) return -1;
  // With nothing queued, neither the config update nor the scheduler run below takes place.
  if (queue->empty()) return 0;
  // The loop walks a copy read beforehand, so taking a space out of the schedule does not disturb
  // it. A space whose info cannot be read ends the call with -1, and the take-outs before it
  // stand.
  for (const std::string& path : *queue) {
    Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(path.c_str(), Out(space)) < 1) {
      return FAIL("Scrubbing:Fail to get info of space '%s'", path.c_str());
    }
    // The space lost its last parity array or btrfs volume; a failure to take it out is repaired by the next sync.
    if (!ORVASpaceSupportDataScrubbing(space.get())) ORVASpaceDataScrubbingScheduleSet(space.get(), kTakeOut);
  }
  // The update comes after all take-outs and the run last, so the scheduler starts from the
  // changed queue.
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) return FAIL("Scrubbing:Failed to updata config");
  if (ORVASpaceDataScrubbingScheRun() < 0) return FAIL("Scrubbing:Failed to trigger next space");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingAbnormalSpaceRemove(const struct SpaceInfo* pSpace, int crashed) try {
  if (!pSpace) return FAIL("Scrubbing:Bad parameter");
  // A space below another one is a success with nothing done; only the call for the top-level
  // space acts.
  if (!IsTopLevel(*pSpace)) return 0;
  LOG(LOG_INFO, "Scrubbing:Space '%s' is degraded or crash", pSpace->szPath);

  // Outside the schedule there is no round to move on: the member statuses are cleaned, and no
  // notification is sent and no scheduler run made.
  if (!ORVASpaceDataScrubbingIsScheduled(pSpace->szPath)) {
    if (ORVASpaceDataScrubbingAllMemberStatusClean(pSpace) < 0) {
      return FAIL("Scrubbing:Failed to clean data scrubbing status of space '%s'", pSpace->szPath);
    }
    return 0;
  }
  // A degraded space stays queued: the round passes it over until it is normal again.
  if (crashed && ORVASpaceDataScrubbingScheduleSet(pSpace, kTakeOut) == 0) {
    return FAIL("Scrubbing:Failed to remove '%s' from schedule", pSpace->szPath);
  }
  // Applies to both cases: a degraded space keeps its place in the queue, but its running scrub is
  // cancelled too.
  if (ORVASpaceDataScrubbingIsRunning(pSpace) && ORVACancelDataScrubbingEntry(pSpace, SCRUBBING_STOP_CANCEL) == 0) {
    return FAIL("Scrubbing:Failed to stop data scrubbing");
  }
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) return FAIL("Scrubbing:Failed to update config");

  char poolName[kPoolNameRoom] = "";
  // Only the notification needs the pool's name, so a failure here is logged and the round still
  // moves on.
  if (ORVASpaceL10nPoolNameGet(pSpace, poolName, sizeof poolName) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get pool unicode name of space %s", pSpace->szPath);
    LOG(LOG_ERR, "Scrubbing:Failed to notify UI");
  } else {
    ORVASpaceL10nSendNotification(crashed ? kPoolCrashedNotification : kPoolDegradedNotification, kPoolNameKey,
                                  poolName, nullptr);
  }
  // Comes last, once the space is stopped and the config updated, so that the scheduler does not
  // meet its scrub still running.
  if (ORVASpaceDataScrubbingScheRun() < 0) return FAIL("Scrubbing:Failed to run data scrubbing schedule");
  return 0;
}
CATCH_NO_MEMORY(-1)
