// The hour plan, the interval codes and the next round's start over local time: month ends, a leap day and a change
// of daylight-saving time.
#include "space/scrubbing/schedule_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace orva::scrubbing {
namespace {

// Central European time, by rule, so that no zone file is needed: summer time from the last Sunday of March, 02:00,
// to the last Sunday of October, 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// A zone without offset or summer time, so wall-clock values in the tests equal UTC whatever zone
// the machine is set to.
constexpr const char* kUniversal = "UTC0";

// Setting TZ alone changes only the environment. tzset makes the C library read it again, which
// localtime_r need not do by itself, so an earlier zone could otherwise stay in force.
void UseZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

// A wall-clock time of the zone in use.
std::time_t At(int year, int month, int day, int hour, int minute = 0) {
  // The fields not set below stay zero, so the time falls on a full minute. tm counts years from
  // 1900 and months from 0: January 2025 is 125 and 0.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // With -1, mktime finds out from the zone's rules whether summer time holds. A fixed 0 would
  // read 10:00 on a July day in Central Europe as standard time, an hour off.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Includes the zone's short name, as in "2025-04-15 10:00 CEST", so a wrong hour and a wrong
// season both show in a failure message. Seconds are left out.
std::string Shown(std::time_t value) {
  std::tm local{};
  ::localtime_r(&value, &local);
  char text[32] = "";
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M %Z", &local);
  return text;
}

// Splits the instant by the zone in use, so UseZone has to come before it.
std::tm LocalOf(std::time_t value) {
  std::tm local{};
  ::localtime_r(&value, &local);
  return local;
}

class SchedulePlan : public testing::Test {
 protected:
  // TZ belongs to the whole process. Without this, a test that ran on Central European time would
  // pass that zone on to whatever runs next.
  void TearDown() override { UseZone(kUniversal); }
};

// The index is weekday times 24 plus hour, with Sunday as day 0: Saturday 23:30 gives 6 * 24 + 23
// = 167, Monday 09:30 gives 24 + 9 = 33. Minutes do not count.
TEST_F(SchedulePlan, TheHourOfTheWeekIndexesThePlan) {
  UseZone(kUniversal);
  struct Case {
    std::time_t now;
    std::size_t index;
  };
  // 2025-01-05 is a Sunday, 2025-01-11 a Saturday, 2025-01-06 a Monday.
  const Case cases[] = {
      {At(2025, 1, 5, 0, 0), 0},
      {At(2025, 1, 5, 0, 59), 0},
      {At(2025, 1, 11, 23, 30), 167},
      {At(2025, 1, 6, 9, 30), 33},
  };
  for (const auto& c : cases) {
    // Only the expected hour differs from the rest of the plan, so a lookup that is off by an hour
    // or a day gets the wrong answer.
    std::string plan(kHoursOfTheWeek, kHourBarred);
    plan[c.index] = kHourAllowed;
    EXPECT_EQ(PlanAllows(plan, LocalOf(c.now)), std::optional<bool>(true)) << Shown(c.now);
    plan[c.index] = kHourBarred;
    EXPECT_EQ(PlanAllows(plan, LocalOf(c.now)), std::optional<bool>(false)) << Shown(c.now);
    plan[c.index] = 'x';
    EXPECT_EQ(PlanAllows(plan, LocalOf(c.now)), std::nullopt) << Shown(c.now);
  }
}

TEST_F(SchedulePlan, APlanShorterThanTheWeekFailsInTheHoursItLacks) {
  UseZone(kUniversal);
  const std::string plan(100, kHourAllowed);
  // Index 99 is Thursday 03:00, index 100 Thursday 04:00 (2025-01-09).
  EXPECT_EQ(PlanAllows(plan, LocalOf(At(2025, 1, 9, 3))), std::optional<bool>(true));
  // The plan has indexes 0 to 99, and 4 * 24 + 4 = 100 is the first one past its end. The answer
  // is nullopt, neither allowed nor barred.
  EXPECT_EQ(PlanAllows(plan, LocalOf(At(2025, 1, 9, 4))), std::nullopt);
  EXPECT_EQ(PlanAllows("", LocalOf(At(2025, 1, 5, 0))), std::nullopt);
}

// A code counts only as the whole text, so "11" and " 1" are unknown although both contain a valid
// digit.
TEST_F(SchedulePlan, IntervalCodes) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"1", 1},
      {"2", 3},
      {"3", 6},
      {"4", 12},
      {"0", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"11", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [code, months] : cases) EXPECT_EQ(IntervalMonths(code), months) << '"' << code << '"';
}

// The times are instants built by At, so an array of cases must be filled after UseZone has chosen
// the zone.
struct NextCase {
  const char* name;
  std::time_t base;
  int months;
  std::time_t now;
  std::time_t expected;
};

void ExpectNext(const NextCase& c) {
  // A failed ASSERT below leaves only this helper, before the empty optional is dereferenced. The
  // caller's loop goes on with its next case.
  const auto next = NextStartTime(c.base, c.months, c.now);
  ASSERT_TRUE(next) << c.name;
  EXPECT_EQ(Shown(*next), Shown(c.expected)) << c.name;
}

TEST_F(SchedulePlan, TheNextStartMovesOnByWholeIntervalsOverMonthEndsAndLeapDays) {
  UseZone(kUniversal);
  // A base at or after now is returned unchanged. Otherwise steps build on the previous result: 31
  // January moves to 3 March and then to 3 April, whereas two months counted from the base would
  // give 31 March.
  const NextCase cases[] = {
      {"a base later than now stays", At(2025, 6, 1, 10), 1, At(2025, 5, 1, 0), At(2025, 6, 1, 10)},
      {"a base equal to now stays", At(2025, 6, 1, 10), 1, At(2025, 6, 1, 10), At(2025, 6, 1, 10)},
      {"passed interval starts are skipped", At(2025, 1, 15, 10), 3, At(2025, 5, 1, 0), At(2025, 7, 15, 10)},
      {"31 February is 3 March", At(2025, 1, 31, 10), 1, At(2025, 2, 10, 0), At(2025, 3, 3, 10)},
      {"and the next step goes on from 3 March", At(2025, 1, 31, 10), 1, At(2025, 3, 10, 0), At(2025, 4, 3, 10)},
      {"31 February of a leap year is 2 March", At(2024, 1, 31, 10), 1, At(2024, 2, 10, 0), At(2024, 3, 2, 10)},
      {"29 February a year on is 1 March", At(2024, 2, 29, 8), 12, At(2024, 3, 1, 0), At(2025, 3, 1, 8)},
      {"31 August plus six months is 3 March", At(2024, 8, 31, 8), 6, At(2024, 9, 1, 0), At(2025, 3, 3, 8)},
      {"December into the next year", At(2024, 12, 15, 23), 1, At(2024, 12, 20, 0), At(2025, 1, 15, 23)},
      {"years of passed rounds", At(2020, 1, 15, 10), 12, At(2025, 6, 1, 0), At(2026, 1, 15, 10)},
      {"the epoch as base", 0, 12, At(2025, 6, 1, 0), At(2026, 1, 1, 0)},
  };
  for (const auto& c : cases) ExpectNext(c);
}

// The start keeps its hour on the wall clock whether summer time holds or not.
TEST_F(SchedulePlan, TheNextStartKeepsItsHourAcrossADaylightSavingChange) {
  // From 15 January to 15 April are 90 days. Adding 90 * 86400 seconds to 10:00 CET would end at
  // 11:00 CEST, so the step has to be made on calendar fields, not on seconds.
  UseZone(kCentralEurope);
  const NextCase cases[] = {
      {"winter base into summer", At(2025, 1, 15, 10), 3, At(2025, 2, 1, 0), At(2025, 4, 15, 10)},
      {"on through summer", At(2025, 1, 15, 10), 3, At(2025, 5, 1, 0), At(2025, 7, 15, 10)},
      {"back into winter", At(2025, 1, 15, 10), 3, At(2025, 11, 1, 0), At(2026, 1, 15, 10)},
      {"summer base into winter", At(2025, 7, 15, 10), 6, At(2025, 8, 1, 0), At(2026, 1, 15, 10)},
      {"within one season", At(2025, 4, 1, 10), 1, At(2025, 4, 2, 0), At(2025, 5, 1, 10)},
  };
  for (const auto& c : cases) ExpectNext(c);
}

// The base has long passed and a step of zero months would never reach now, so the answer must be
// nullopt and not an endless search.
TEST_F(SchedulePlan, NoIntervalGivesNoStart) { EXPECT_EQ(NextStartTime(0, 0, At(2025, 1, 1, 0)), std::nullopt); }

}  // namespace
}  // namespace orva::scrubbing
