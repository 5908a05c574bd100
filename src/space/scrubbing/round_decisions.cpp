/*
 * Turns stored status texts and the clock into the steps of the hourly run, without reading or
 * writing anything itself. The gate weighs the general keys first, and the round step repeats it
 * before it looks at the time. Once a round goes on, the candidate test picks a space and the
 * space step says what to do with it. Statuses are compared as numbers, switches as plain text.
 */
#include "space/scrubbing/round_decisions.h"

#include <initializer_list>

#include <orva/storage/data_scrubbing.h>

#include "base/text.h"

namespace orva::scrubbing {
namespace {

constexpr std::string_view kSwitchedOff = "0";
constexpr std::string_view kNoStartTime = "0";

// A text that is no number equals no status, so it passes every "is none of these" test.
bool Is(std::string_view text, int value) { return ParseInt(text) == value; }

bool IsAnyOf(std::string_view spaceStatus, std::initializer_list<ScrubbingStatus> values) {
  for (const ScrubbingStatus value : values) {
    if (Is(spaceStatus, value)) return true;
  }
  return false;
}

}  // namespace

RoundStep GateOf(const GeneralState& general) {
  if (!general.scheduleStatus || !general.enabled) return RoundStep::kBroken;
  // The next start is weighed only after this line, so a paused or switched-off schedule rests
  // even when that key is missing.
  if (Is(*general.scheduleStatus, SCRUBBING_SCHEDULE_PAUSED) || *general.enabled == kSwitchedOff) {
    return RoundStep::kRest;
  }
  if (!general.nextStart) return RoundStep::kBroken;
  if (*general.nextStart == kNoStartTime) return RoundStep::kRest;
  return RoundStep::kGoOn;
}

RoundStep RoundStepOf(const GeneralState& general, time_t now) {
  const RoundStep gate = GateOf(general);
  if (gate != RoundStep::kGoOn) return gate;
  if (!Is(general.scheduleStatus.value_or(""), SCRUBBING_SCHEDULE_WAITING)) return RoundStep::kGoOn;
  // A next start time that is no number never comes: the schedule waits until it is set again.
  const auto nextStart = ParseInt(general.nextStart.value_or(""));
  // The start second itself counts as due: with a next start of 1000, 999 rests and 1000 begins
  // the round.
  if (!nextStart || now < *nextStart) return RoundStep::kRest;
  return RoundStep::kBeginRound;
}

SpaceStep SpaceStepOf(bool running, bool allowed, std::string_view spaceStatus) {
  if (running) return allowed ? SpaceStep::kNothing : SpaceStep::kSuspend;
  if (allowed) return SpaceStep::kStart;
  return Is(spaceStatus, SCRUBBING_STATUS_SUSPENDED) ? SpaceStep::kNothing : SpaceStep::kMarkSuspended;
}

bool IsCandidate(std::string_view spaceStatus) {
  return !IsAnyOf(spaceStatus, {SCRUBBING_STATUS_DONE, SCRUBBING_STATUS_MANUAL, SCRUBBING_STATUS_PAUSED,
                                SCRUBBING_STATUS_BY_SYSTEM, SCRUBBING_STATUS_PAUSED_AGAIN});
}

bool IsResumption(std::string_view spaceStatus) {
  return IsAnyOf(spaceStatus, {SCRUBBING_STATUS_PAUSED_ALL, SCRUBBING_STATUS_SUSPENDED});
}

bool IsHeldElsewhere(std::string_view spaceStatus) {
  return IsAnyOf(spaceStatus, {SCRUBBING_STATUS_MANUAL, SCRUBBING_STATUS_PAUSED, SCRUBBING_STATUS_BY_SYSTEM,
                               SCRUBBING_STATUS_PAUSED_AGAIN});
}

bool IsDoneStatus(const std::optional<std::string>& spaceStatus) {
  return spaceStatus && Is(*spaceStatus, SCRUBBING_STATUS_DONE);
}

}  // namespace orva::scrubbing
