// The schedule that the earlier scheduler task kept, in the terms of "ScrubbingGeneral".
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace orva::scrubbing {

// The "scheduleinterval" code that an earlier task's repeat code stands for; nothing for a code that never
// scheduled scrubbing.
std::optional<std::string_view> IntervalOfRepeat(int repeat);

// The first start not before now: local midnight of the start date (month 1 to 12), moved on by whole steps of the
// interval's months. A day that a month lacks carries into the next month, and later steps go on from there; every
// start stays at midnight across a change of daylight-saving time. Nothing when the clock cannot represent a start.
std::optional<time_t> FirstStartNotBefore(int year, int month, int day, int months, time_t now);

// Local midnight of a date (month 1 to 12); nothing when it cannot be represented.
std::optional<time_t> LocalMidnight(int year, int month, int day);

}  // namespace orva::scrubbing
