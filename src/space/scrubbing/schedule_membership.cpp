// Putting a space into the schedule and taking it out: its flag "scrubbingscheduled" first, then the queue.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/section_keys.h"

namespace {

using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kQueueKey;
using orva::scrubbing::kQueueRoom;
using orva::scrubbing::kScheduledKey;
using orva::scrubbing::kStatusKey;
using orva::scrubbing::kStatusRoom;
using orva::scrubbing::MissingQueue;

constexpr const char* kPutIn = "1";
constexpr const char* kTakeOut = "0";
constexpr const char* kIdle = "0";
// The answers of the schedule setter.
constexpr int kSetDone = 1;
constexpr int kSetFailed = 0;

// Adds the error line that ReadValue leaves to its caller. The room counts the terminating zero,
// so a status read with kStatusRoom (4) has at most three characters.
std::optional<std::string> SectionValue(const char* section, const char* key, size_t room) {
  auto value = orva::scrubbing::ReadValue(section, key, room);
  if (!value) LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", key, section);
  return value;
}

// A run by hand or by the system, or a pause that the schedule did not make: a take-out leaves it alone.
bool IsOutsideTheSchedule(std::string_view status) {
  // Text that is not a number gives no code and counts as belonging to the schedule, so a take-out
  // then stops the run. The test is a range: a status code numbered between the two ends counts as
  // outside too.
  const auto code = orva::ParseInt(status);
  return code && *code >= SCRUBBING_STATUS_MANUAL && *code <= SCRUBBING_STATUS_PAUSED_AGAIN;
}

// Stops the space's scrubbing and cleans its members, so that it waits for its turn in the round.
bool MakeIdle(const SpaceInfo& space) {
  // The cancel entry answers 0 for failure and 1 for success, unlike the negative failures of the
  // calls around it. The cleaning follows the stop, and happens even when nothing runs, because a
  // paused run leaves its positions in the members' sections.
  if (ORVASpaceDataScrubbingIsRunning(&space) == 1 &&
      ORVACancelDataScrubbingEntry(&space, SCRUBBING_STOP_CANCEL) == 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to stop data scrubbing");
    return false;
  }
  if (ORVASpaceDataScrubbingAllMemberStatusClean(&space) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to clean data scrubbing status of space '%s'", space.szPath);
    return false;
  }
  return true;
}

// Collects the keys in one hash so that status and flag reach the section in a single write. With
// idle false the status stays out of the hash, which is how a run outside the schedule keeps its
// status.
bool WriteKeys(const char* section, bool idle, const char* value) {
  orva::Owned<OLIBCSzHash> hash = orva::scrubbing::TryNewSectionHash();
  if (!hash) return false;
  OLIBCSzHash* raw = hash.get();
  if (idle && OLIBCSzHashSetValue(&raw, kStatusKey, kIdle) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", kStatusKey, kIdle);
    return false;
  }
  if (OLIBCSzHashSetValue(&raw, kScheduledKey, value) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", kScheduledKey, value);
    return false;
  }
  if (ORVASpaceDataScrubbingSetSection(section, hash.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", section);
    return false;
  }
  return true;
}

// The comparison is by text. A value other than "1" or "0" passes both tests, so the queue stays
// as it is and the answer is true.
bool ChangeQueue(const char* path, std::string_view value) {
  if (value == kTakeOut && ORVASpaceDataScrubbingRemoveSpaceFromSchedule(path) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove '%s' from raid data scrubbing schedule queue", path);
    return false;
  }
  if (value == kPutIn && ORVASpaceDataScrubbingAddSpaceToSchedule(path) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to add '%s' to raid data scrubbing schedule queue", path);
    return false;
  }
  return true;
}

}  // namespace

int ORVASpaceDataScrubbingScheduleSet(const SpaceInfo* pSpace, const char* szValue) try {
  if (!pSpace || !szValue) {
    LOG(LOG_ERR, "Scrubbing:Bad Parameter");
    return kSetFailed;
  }
  const std::string_view value = szValue;
  const char* path = pSpace->szPath;
  const auto scheduled = SectionValue(path, kScheduledKey, kQueueRoom);
  if (!scheduled) return kSetFailed;
  // An unchanged flag ends the call before the health check, and neither a run nor the queue is
  // touched.
  if (*scheduled == value) {
    LOG(LOG_INFO, "Scrubbing:Schedule setting of %s does not change, no need to set", path);
    return kSetDone;
  }
  // A space that is busy (rebuilding, for one) may be degraded and still be put in.
  if (value == kPutIn && pSpace->status.activity == SPACE_ACTIVITY_IDLE && ORVASpaceIsNormal(pSpace) != 1) {
    LOG(LOG_ERR, "Scrubbing:Space '%s' is abnormal to add to data scrubbing schedule", path);
    return kSetFailed;
  }
  const auto status = SectionValue(path, kStatusKey, kStatusRoom);
  if (!status) return kSetFailed;
  // Taking out ("0") a space whose status is SCRUBBING_STATUS_MANUAL gives true: its run goes on,
  // and just the flag and the queue change. Putting in ("1") gives false whatever the status, so
  // even a run by hand is cancelled first.
  const bool keepRun = value == kTakeOut && IsOutsideTheSchedule(*status);
  if (!keepRun && !MakeIdle(*pSpace)) return kSetFailed;
  if (!WriteKeys(path, !keepRun, szValue) || !ChangeQueue(path, value)) return kSetFailed;
  LOG(LOG_INFO, "Scrubbing:Set '%s' to space '%s'", szValue, path);
  return kSetDone;
}
CATCH_NO_MEMORY(kSetFailed)

int ORVASpaceDataScrubbingAddSpaceToSchedule(const char* szSpacePath) try {
  if (!szSpacePath) return FAIL("Scrubbing:Bad parameters");
  // A missing queue counts as empty here, so that the first space can be added.
  const auto queue = orva::scrubbing::ReadQueue(MissingQueue::kEmpty);
  if (!queue) return FAIL("Scrubbing:Failed to get key '%s' of section '%s'", kQueueKey, kGeneralSection);
  auto entries = orva::scrubbing::QueueEntries(*queue);
  // A path that is already queued is a success without a write: it gets no second entry and keeps
  // its place.
  if (std::find(entries.begin(), entries.end(), szSpacePath) != entries.end()) return 0;
  entries.emplace_back(szSpacePath);
  return orva::scrubbing::WriteQueue(orva::scrubbing::QueueText(entries)) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* szSpacePath) try {
  if (!szSpacePath) return FAIL("Scrubbing:Bad parameters");
  // Unlike in the adding, a missing queue is a failure here.
  const auto queue = orva::scrubbing::ReadQueue(MissingQueue::kFailure);
  if (!queue) return FAIL("Scrubbing:Failed to get key '%s' of section '%s'", kQueueKey, kGeneralSection);
  return orva::scrubbing::WriteQueue(orva::scrubbing::QueueWithout(*queue, szSpacePath)) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
