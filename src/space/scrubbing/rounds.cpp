// The hourly step of the scrubbing schedule and the choice of the next space of the queue.
#include <algorithm>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/ha.h>
#include <orva/platform/notify.h>
#include <orva/platform/system.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_names.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/action_marker.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/round_decisions.h"
#include "space/scrubbing/section_keys.h"

namespace {

using orva::Owned;
using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kQueueKey;
using orva::scrubbing::kStatusKey;

constexpr const char* kScheduleTrigger = "schedule";
constexpr const char* kUnitPattern = "data-scrubbing@%s";
// The unit's name is at most 63 characters.
constexpr size_t kUnitNameRoom = 64;
constexpr size_t kPoolNameRoom = 256;
constexpr int kEventLog = 1;
constexpr unsigned int kEventScrubPoolStart = 0x13000119;
constexpr const char* kPoolStartNotification = "StgMgrScrubPoolStart";
constexpr const char* kPoolNameKey = "%POOL_NAME%";

struct FreeRaidNodes {
  void operator()(RAIDList* list) const { RAIDListFreeKeepRAIDInfo(list); }
};
// The nodes of a scrubbing list, whose records belong to the space record.
using RaidNodes = std::unique_ptr<RAIDList, FreeRaidNodes>;

// A space that names itself as its parent is top-level; the view makes this a comparison of text,
// not of array addresses.
bool IsTopLevel(const SpaceInfo& space) { return std::string_view(space.szPath) == space.szParent; }

// Callers test failed before path, since an empty path alone means that the search went well and
// found nothing.
struct NextSpace {
  bool failed = false;
  std::string path;  // empty: none
};

// The first queued space that may be scrubbed next; a status that cannot be read fails the choice (logged).
NextSpace FindNextSpace(const std::vector<std::string>& queue) {
  // The queue's order is the order of scrubbing. Each call starts at the front again, so a space
  // that is already running is found anew while its status still makes it a candidate.
  for (const std::string& entry : queue) {
    const auto status = orva::scrubbing::ReadValue(entry.c_str(), kStatusKey, orva::scrubbing::kStatusRoom);
    // A missing status key also ends the search here, whereas the check for a finished round takes
    // it as "not done".
    if (!status) {
      LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kStatusKey, entry.c_str());
      return {.failed = true};
    }
    if (!orva::scrubbing::IsCandidate(*status)) continue;
    Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(entry.c_str(), Out(space)) < 1) {
      LOG(LOG_ERR, "Scurbbing:Failed to get space info of space '%s'", entry.c_str());
      // Unlike an unreadable status, an unreadable space record only costs this entry its turn;
      // the spaces behind it are still tried.
      continue;
    }
    // A space that is not normal is passed over with its stored status unchanged, so it can be
    // chosen later in the round once it is normal again.
    if (ORVASpaceIsNormal(space.get())) return {.path = entry};
  }
  return {};
}

NextSpace NextOfStoredQueue() {
  // A queue that was never written is a failure for both callers, the hourly step and the lookup
  // of the next space.
  const auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kFailure);
  if (!queue) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kQueueKey, kGeneralSection);
    LOG(LOG_ERR, "Scrubbing:Failed to get data scrubbing schedule");
    return {.failed = true};
  }
  return FindNextSpace(*queue);
}

// Copies the value, so the result does not depend on the hash's lifetime. A missing key gives
// nothing, which the gate tells apart from an empty text.
std::optional<std::string> ValueOf(const OLIBCSzHash* hash, const char* key) {
  const char* value = OLIBCSzHashGetValue(hash, key);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The event and notification of a pool whose scheduled run starts afresh.
void AnnounceStart(const SpaceInfo& space) {
  // Volumes inside a pool and SSD caches start without an event, so one pool is announced once and
  // not again for its parts.
  if (!IsTopLevel(space) || space.type == SPACE_TYPE_SSD_CACHE) return;
  char poolName[kPoolNameRoom] = "";
  // The name serves only the notification. A failed lookup is logged, and the event, which uses
  // the space's reference, goes out all the same.
  if (ORVASpaceL10nPoolNameGet(&space, poolName, sizeof poolName) < 0) {
    LOG(LOG_ERR, "Failed to get storage pool ID: [%s]", space.szReference);
  }
  ORVALogSet1(kEventLog, ORVA_LOG_INFO, kEventScrubPoolStart, space.szReference, nullptr, nullptr, nullptr);
  ORVASpaceL10nSendNotification(kPoolStartNotification, kPoolNameKey, poolName, nullptr);
}

// Answers 0 with the user interface to refresh, 1 when the space is busy (no refresh), -1.
constexpr int kBusy = 1;

int StartSpace(const SpaceInfo& space, const std::string& status) {
  // Checked before the marker is written and the start announced, so a busy space leaves no trace
  // of a run that did not begin.
  if (space.status.activity != SPACE_ACTIVITY_IDLE) {
    LOG(LOG_ERR, "Scrubbing:Space '%s' is busy, cannot do data scrubbing", space.szPath);
    return kBusy;
  }
  // The marker tells the unit's program that the schedule started it.
  orva::scrubbing::WriteActionMarker(space, kScheduleTrigger);
  // The status is the one read before the start. A space that was suspended or paused with the
  // schedule goes on with its run, so no second start is announced.
  if (!orva::scrubbing::IsResumption(status)) AnnounceStart(space);
  const std::string unit = orva::Format(kUnitPattern, space.szPath);
  // A name cut to its room would start another space's unit.
  if (unit.size() >= kUnitNameRoom || ORVACSystemdStartNoBlock(unit.c_str()) != 1) {
    return FAIL("Scrubbing:Failed to start data scrubbing");
  }
  return 0;
}

int Suspend(const char* spacePath) {
  Owned<SpaceInfo> space;
  // Filled as a raw pointer and handed to its owner before the result is checked, so the early
  // return frees the nodes too.
  RAIDList* nodes = nullptr;
  Owned<OLIBCSzList> volumes;
  const int listed = ORVASpaceDataScrubbingListGetBySpaceName(spacePath, Out(space), &nodes, Out(volumes));
  // The nodes point into the record, so they go first.
  const RaidNodes raid(nodes);
  if (listed < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get data scrubbing list by space %s", spacePath);
    return FAIL("Scrubbing:Failed to suspend data scrubbing");
  }
  // The suspend mode keeps the positions for a later resumption; the schedule's setter and reset
  // use the cancel mode instead.
  if (ORVASpaceDataScrubbingStop(space.get(), volumes.get(), raid.get(), SCRUBBING_STOP_SUSPEND) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to suspend data scrubbing");
    return FAIL("Scrubbing:Failed to suspend data scrubbing");
  }
  return 0;
}

// The queued spaces stand at "done" but nobody ended the round, as when the last undone space left the schedule.
int EndRoundWithoutNextSpace() {
  const auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kEmpty);
  // The done check answers 1 for an empty queue, since it meets no undone space. Without the test
  // for empty, a schedule with nothing queued would go on to the round-end rule here.
  if (!queue || queue->empty() || ORVASpaceDataScrubbingScheIsDone() != 1) return 0;
  // This may still leave the round open, when a normal scheduled pool outside the queue is not
  // done. If it ends the round, the schedule waits and later steps rest before they get here.
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) return FAIL("Scrubbing:Failed to update config");
  return 0;
}

int RunSpace(const std::string& path, bool allowed) {
  Owned<SpaceInfo> space;
  if (ORVASpaceInfoGet(path.c_str(), Out(space)) < 1) {
    return FAIL("Scrubbing:Failed to get info of space '%s'", path.c_str());
  }
  const auto status = orva::scrubbing::ReadValue(path.c_str(), kStatusKey, orva::scrubbing::kStatusRoom);
  if (!status) {
    return FAIL("Scrubbing:Failed to get value of key '%s' of section '%s'", kStatusKey, path.c_str());
  }
  // Only the answer 1 counts as running; an error is treated like a space at rest.
  const bool running = ORVASpaceDataScrubbingIsRunning(space.get()) == 1;
  switch (orva::scrubbing::SpaceStepOf(running, allowed, *status)) {
    case orva::scrubbing::SpaceStep::kNothing:
      break;
    case orva::scrubbing::SpaceStep::kSuspend:
      if (Suspend(path.c_str()) < 0) return -1;
      break;
    case orva::scrubbing::SpaceStep::kMarkSuspended:
      // Written once per forbidden stretch: in the next forbidden hour the status reads suspended
      // and the step is kNothing.
      if (ORVASpaceDataScrubbingConfigStatusSet(path.c_str(), SCRUBBING_STATUS_SUSPENDED) < 0) {
        return FAIL("Scrubbing:Failed to set section '%s'", path.c_str());
      }
      break;
    case orva::scrubbing::SpaceStep::kStart:
      // A busy space is no failure: the step ends well without a refresh, and the status stays as
      // it was, so a later hour tries again.
      if (const int started = StartSpace(*space, *status); started != 0) return started == kBusy ? 0 : -1;
      break;
  }
  ORVASpaceDataScrubbingScheEmitToUI();
  return 0;
}

}  // namespace

// One call acts on at most one space. Besides the hourly task, the setter of the schedule calls it
// to apply new settings at once.
int ORVASpaceDataScrubbingScheRun(void) try {
  // In a running cluster only the active node drives the schedule; the passive one answers
  // success.
  if (ORVAHAIsRunning() && ORVAHAIsActive() == 0) return 0;

  Owned<OLIBCSzHash> section = orva::scrubbing::NewSectionHash();
  OLIBCSzHash* raw = section.get();
  if (ORVASpaceDataScrubbingGetSection(kGeneralSection, &raw) < 0) {
    return FAIL("Scrubbing:Failed to get section '%s'", kGeneralSection);
  }
  const orva::scrubbing::GeneralState general{
      .scheduleStatus = ValueOf(raw, orva::scrubbing::kScheduleStatusKey),
      .enabled = ValueOf(raw, orva::scrubbing::kEnabledKey),
      .nextStart = ValueOf(raw, orva::scrubbing::kNextStartKey),
  };
  // Decided before the clock and the plan are read, so a paused or switched-off schedule does not
  // fail over an unreadable plan.
  const auto gate = orva::scrubbing::GateOf(general);
  if (gate == orva::scrubbing::RoundStep::kBroken) return -1;
  if (gate == orva::scrubbing::RoundStep::kRest) return 0;

  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return FAIL("Scrubbing:Failed to get current time");
  int allowed = 0;
  // Read before a round may begin, so a plan that cannot be read fails the step while the statuses
  // of the last round still stand.
  if (ORVASpaceDataScrubbingScheduleCanTrigger(&allowed) < 0) {
    return FAIL("Scrubbing:Failed to check data scrubbing can trigger now or not");
  }
  switch (orva::scrubbing::RoundStepOf(general, now)) {
    case orva::scrubbing::RoundStep::kBroken:
      return -1;
    case orva::scrubbing::RoundStep::kRest:
      return 0;
    case orva::scrubbing::RoundStep::kBeginRound:
      // This sets the queued spaces idle and the schedule running. The step then goes on to choose
      // a space, so a new round gets its first space in the same call.
      if (ORVASpaceDataScrubbingAllSpaceStatusClean() < 0) return FAIL("Scrubbing:Failed to clean status of all space");
      LOG(LOG_INFO, "Scrubbing:Start next data scrubbing round");
      break;
    case orva::scrubbing::RoundStep::kGoOn:
      break;
  }

  // The queue must be searched after the cleaning above; before it, the spaces done in the last
  // round would all be passed over.
  const NextSpace next = NextOfStoredQueue();
  if (next.failed) return FAIL("Scrubbing:Failed to get next space to do data scrubbing");
  if (next.path.empty()) return EndRoundWithoutNextSpace();
  return RunSpace(next.path, allowed != 0);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingNextSpaceGet(char* szBuffer, size_t cbBuffer) try {
  if (!szBuffer || cbBuffer < 1) return FAIL("Scrubbing:Bad parameter");
  const NextSpace next = NextOfStoredQueue();
  if (next.failed) return -1;
  // The buffer is left untouched here, so callers may read it only after the answer 1.
  if (next.path.empty()) return 0;
  // The path is cut to the caller's room.
  const size_t length = std::min(next.path.size(), cbBuffer - 1);
  // The copy adds no terminator, hence the next line. With room for 8, a path of 10 characters
  // gives 7 and the NUL at index 7.
  next.path.copy(szBuffer, length);
  szBuffer[length] = '\0';
  return 1;
}
CATCH_NO_MEMORY(-1)
