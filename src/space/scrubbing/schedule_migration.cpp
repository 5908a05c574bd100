// The earlier scheduler task's repeat codes and start date, turned into the schedule's interval and start times.
#include "space/scrubbing/schedule_migration.h"

#include <array>

namespace {

constexpr int kTmYearBase = 1900;
constexpr int kTmFirstMonth = 1;
// Lets mktime tell from the zone's rules whether daylight-saving time holds on the day.
constexpr int kDstFromRules = -1;

struct RepeatRow {
  int repeat;
  std::string_view interval;
};

// Repeat codes 1, 2, 6 and those above 7 never scheduled scrubbing.
constexpr std::array<RepeatRow, 5> kRepeats = {{
    {0, "3"},
    {3, "1"},
    {4, "4"},
    {5, "3"},
    {7, "2"},
}};

std::tm MidnightOf(int year, int month, int day) {
  std::tm date{};
  date.tm_year = year - kTmYearBase;
  date.tm_mon = month - kTmFirstMonth;
  date.tm_mday = day;
  date.tm_isdst = kDstFromRules;
  return date;
}

std::optional<time_t> Normalise(std::tm& date) {
  date.tm_isdst = kDstFromRules;
  const time_t value = std::mktime(&date);
  if (value == static_cast<time_t>(-1)) return std::nullopt;
  return value;
}

}  // namespace

namespace orva::scrubbing {

std::optional<std::string_view> IntervalOfRepeat(int repeat) {
  for (const auto& row : kRepeats) {
    if (row.repeat == repeat) return row.interval;
  }
  return std::nullopt;
}

std::optional<time_t> LocalMidnight(int year, int month, int day) {
  std::tm date = MidnightOf(year, month, day);
  return Normalise(date);
}

std::optional<time_t> FirstStartNotBefore(int year, int month, int day, int months, time_t now) {
  std::tm date = MidnightOf(year, month, day);
  std::optional<time_t> start = Normalise(date);
  while (start && *start < now && months > 0) {
    date.tm_mon += months;
    // A midnight that a change of daylight-saving time skipped came out as a later hour; the next step is at midnight.
    date.tm_hour = date.tm_min = date.tm_sec = 0;
    start = Normalise(date);
  }
  return start;
}

}  // namespace orva::scrubbing
