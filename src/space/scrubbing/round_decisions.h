// The decisions of a scrubbing round, made over the values of the scrubbing files, the clock and the plan's hour.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orva::scrubbing {

// The keys of "ScrubbingGeneral" that the hourly step weighs; nothing for a key that the section lacks.
struct GeneralState {
  std::optional<std::string> scheduleStatus;
  std::optional<std::string> enabled;
  std::optional<std::string> nextStart;
};

// What the hourly step does once it has read the general section and the hour.
enum class RoundStep {
  kBroken,      // a key it needs is missing: a failure without a line of its own
  kRest,        // paused, switched off, no round due yet: nothing to do
  kBeginRound,  // the finished round's next start time has come
  kGoOn,        // the round runs: on to the next space
};

// The gate of the hourly step before the clock is read: kBroken, kRest, or kGoOn to read it.
RoundStep GateOf(const GeneralState& general);
// The step once the clock is read; the gate said kGoOn.
RoundStep RoundStepOf(const GeneralState& general, time_t now);

// What the hourly step does with the first candidate of the queue.
enum class SpaceStep {
  kNothing,        // it runs in an allowed hour, or stands suspended in a forbidden one
  kSuspend,        // it runs in a forbidden hour: stopped with its positions kept
  kMarkSuspended,  // it does not run in a forbidden hour: marked suspended all the same
  kStart,          // it does not run in an allowed hour
};

SpaceStep SpaceStepOf(bool running, bool allowed, std::string_view spaceStatus);

// A space's "scrubbingstatus" that may be chosen as the next space: not done, not run or held by someone else. A text
// that is no number is a candidate.
bool IsCandidate(std::string_view spaceStatus);
// A candidate that the schedule itself stopped (paused with the schedule, or suspended): its start is a resumption,
// without the start event.
bool IsResumption(std::string_view spaceStatus);
// Started or paused by someone other than the schedule (by hand, by the system): a pause of the schedule leaves it.
bool IsHeldElsewhere(std::string_view spaceStatus);
// Done ("2"); a missing key is passed as nothing and is not done.
bool IsDoneStatus(const std::optional<std::string>& spaceStatus);

}  // namespace orva::scrubbing
