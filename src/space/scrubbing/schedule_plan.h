// The rules of the schedule over values: the hour plan, the interval codes and the next round's start.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace orva::scrubbing {

// "scheduleplan": one character per hour of the week, index hour + 24 × weekday (0 Sunday) in local time.
constexpr std::size_t kHoursOfTheWeek = 168;
constexpr char kHourAllowed = '1';
constexpr char kHourBarred = '0';

// Whether the plan lets scrubbing run in the hour of a local time; nothing when the plan ends before that hour or
// holds another character there.
std::optional<bool> PlanAllows(std::string_view plan, const std::tm& local);

// The months between round starts for a code of "scheduleinterval"; nothing for an unknown code.
std::optional<int> IntervalMonths(std::string_view code);

// The first of base, base + months, base + 2 × months, ... in local time that is not earlier than now. Each step
// adds the months to the broken-down time that mktime normalised in the step before, and keeps the base's hour on the
// wall clock whether summer time holds or not: 31 January plus one month is 3 March (in a common year), and the next
// step 3 April.
// Nothing when the time cannot be broken down or put back together.
std::optional<std::time_t> NextStartTime(std::time_t base, int months, std::time_t now);

}  // namespace orva::scrubbing
