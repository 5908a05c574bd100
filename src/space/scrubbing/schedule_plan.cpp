// The rules of the schedule over values.
#include "space/scrubbing/schedule_plan.h"

#include <array>
#include <utility>

namespace {

constexpr int kHoursPerDay = 24;

constexpr std::array<std::pair<std::string_view, int>, 4> kIntervals = {{
    {"1", 1},
    {"2", 3},
    {"3", 6},
    {"4", 12},
}};

}  // namespace

namespace orva::scrubbing {

std::optional<bool> PlanAllows(std::string_view plan, const std::tm& local) {
  const int hourOfTheWeek = local.tm_hour + kHoursPerDay * local.tm_wday;
  if (hourOfTheWeek < 0) return std::nullopt;
  const auto index = static_cast<std::size_t>(hourOfTheWeek);
  if (index >= plan.size() || index >= kHoursOfTheWeek) return std::nullopt;
  if (plan[index] == kHourAllowed) return true;
  if (plan[index] == kHourBarred) return false;
  return std::nullopt;
}

std::optional<int> IntervalMonths(std::string_view code) {
  for (const auto& [name, months] : kIntervals) {
    if (name == code) return months;
  }
  return std::nullopt;
}

std::optional<std::time_t> NextStartTime(std::time_t base, int months, std::time_t now) {
  if (months < 1) return std::nullopt;
  std::tm local{};
  if (!::localtime_r(&base, &local)) return std::nullopt;
  std::time_t next = base;
  // The start keeps its time of day on the wall clock across a change of daylight-saving time: each step lets
  // mktime find the flag of the new date rather than carrying the base's.
  while (next < now) {
    local.tm_mon += months;
    local.tm_isdst = -1;
    next = std::mktime(&local);
    if (next == static_cast<std::time_t>(-1)) return std::nullopt;
  }
  return next;
}

}  // namespace orva::scrubbing
