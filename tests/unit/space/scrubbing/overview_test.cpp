// The overview of the schedule as the user interface reads it, and the refresh request.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

// The spaces and the schedule's clock, standing in for the real ones.
namespace {

// Defaults describe a healthy space whose id lookup succeeds with an empty id. A negative
// reuseAnswer is a failed lookup, which also leaves the buffer alone.
struct FakeSpace {
  int32_t health = 0;
  int reuseAnswer = 1;  // 0: a single disk, which leaves the buffer alone
  const char* reuseId = "";
};
// "unwritten" must never show up in a result: with reuseAnswer 0 the id is not copied, so its
// appearance would mean the fake wrote when it should not. /dev/vg5 is left out on purpose, as the
// space that is gone.
const std::map<std::string, FakeSpace> kSpaces = {
    {"/dev/vg1", {0, 1, "1"}},
    {"/dev/vg2", {SPACE_HEALTH_DEGRADED, 1, "2"}},
    {"/dev/md3", {0, 0, "unwritten"}},
    {"/dev/vg4", {0, -1, "4"}},
};

// What the two schedule fakes answer, and how often the hour was asked. The defaults let both
// calls succeed, allow the hour and give no next time.
struct Clock {
  int hourAnswer = 0;
  int hourAllowed = 1;
  int hourAsked = 0;
  int nextAnswer = 0;
  // Empty means the caller's variable is not written, so the test sees whatever value the caller
  // had put there.
  std::optional<time_t> next;
};
Clock gClock;

}  // namespace

// Defined outside the unnamed namespace so that the code under test links to it. An unknown path
// returns 0 and leaves *ppList alone; otherwise the new list belongs to the caller, as no pointer
// is kept here.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  const auto found = kSpaces.find(szPath);
  if (found == kSpaces.end()) return 0;
  *ppList = ORVASpaceInfoAlloc();
  orva::CopyText((*ppList)->szPath, szPath);
  (*ppList)->status.health = found->second.health;
  return 1;
}
int ORVASpaceIsNormal(const SpaceInfo* pSpace) { return pSpace && pSpace->status.health == 0 ? 1 : 0; }
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  // at() throws for a path outside the table, so pSpace has to come from ORVASpaceInfoGet above.
  const FakeSpace& space = kSpaces.at(pSpace->szPath);
  if (space.reuseAnswer > 0) orva::CopyText(szBuffer, cbBuffer, space.reuseId);
  return space.reuseAnswer;
}
int ORVASpaceDataScrubbingScheduleCanTrigger(int* pAllowed) {
  ++gClock.hourAsked;
  // On failure *pAllowed stays unwritten, so a caller cannot take hourAllowed for an answer.
  if (gClock.hourAnswer == 0) *pAllowed = gClock.hourAllowed;
  return gClock.hourAnswer;
}
int ORVASpaceDataSrubbingNextScheTimeGet(time_t* pNext) {
  if (gClock.next) *pNext = *gClock.next;
  return gClock.nextAnswer;
}

namespace orva::test {
namespace {

constexpr const char* kGeneral = "ScrubbingGeneral";
constexpr const char* kQueueKey = "raid5datascrubbingschedule";

class Overview : public testing::Test {
 protected:
  void SetUp() override {
    EmptyScrubbingFiles();
    // The clock is global and outlives a test, so answers and the hourAsked count would otherwise
    // leak into the next one.
    gClock = {};
    WriteSection(kGeneral, {{"schedulestatus", "2"}, {"scheduleenabled", "1"}, {kQueueKey, "/dev/vg1"}});
  }
  // The buffer is filled with 'x' so that a missing terminator shows as trailing x's instead of
  // passing by luck on zeroed memory.
  static std::string Text(size_t size = 4096) {
    std::string buffer(size, 'x');
    EXPECT_EQ(ORVASpaceDataScrubbingScheOverviewListGet(buffer.data(), buffer.size()), 0);
    return buffer.c_str();
  }
};

TEST_F(Overview, StatusWordFollowsTheSwitchTheScheduleAndTheHour) {
  struct Case {
    const char* status;
    const char* enabled;
    int hourAnswer;
    int hourAllowed;
    const char* word;  // nullptr: no task
    bool hourAsked;
  };
  // A switch of "0" ends it before the hour is asked, and so do the states "1" and "2". For "0"
  // and "4" the hour decides: refused gives "suspend", allowed gives "running" for "0" but no task
  // for "4". A failed hour check (-1) counts as allowed even with hourAllowed 0, and an empty
  // switch does not count as off.
  for (const Case& c : {
           Case{"0", "0", 0, 0, nullptr, false},
           Case{"1", "0", 0, 1, nullptr, false},
           Case{"1", "1", 0, 0, "paused", false},
           Case{"2", "1", 0, 0, "ready", false},
           Case{"0", "1", 0, 0, "suspend", true},
           Case{"4", "1", 0, 0, "suspend", true},
           Case{"0", "1", 0, 1, "running", true},
           Case{"0", "1", -1, 0, "running", true},
           Case{"4", "1", 0, 1, nullptr, true},
           Case{"4", "", 0, 1, nullptr, true},
       }) {
    SCOPED_TRACE(std::string(c.status) + "/" + c.enabled + "/" + std::to_string(c.hourAnswer) + "/" +
                 std::to_string(c.hourAllowed));
    // The queue key is not rewritten: /dev/vg1 stays from SetUp, which is why the target is always
    // "1".
    WriteSection(kGeneral, {{"schedulestatus", c.status}, {"scheduleenabled", c.enabled}});
    gClock = {.hourAnswer = c.hourAnswer, .hourAllowed = c.hourAllowed, .next = 1700000000};
    const std::string expected =
        c.word
            ? Format(R"({ "tasks": [ { "status": "%s", "target": [ "1" ], "next_run_time": 1700000000 } ] })", c.word)
            : R"({ "tasks": [ ] })";
    EXPECT_EQ(Text(), expected);
    EXPECT_EQ(gClock.hourAsked > 0, c.hourAsked);
  }
}

TEST_F(Overview, TargetsAreTheNormalQueuedPoolsInQueueOrder) {
  // The degraded pool first, then the normal one; a single disk without a reuse id after it lists as "", never as
  // the pool before it; a failed lookup and a space that is gone are left out.
  WriteSection(kGeneral, {{kQueueKey, "/dev/vg2 /dev/vg1 /dev/md3 /dev/vg4 /dev/vg5"}});
  gClock.next = 1700000000;
  ClearSyslog();
  EXPECT_EQ(Text(), R"({ "tasks": [ { "status": "ready", "target": [ "1", "" ], "next_run_time": 1700000000 } ] })");
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get storage pool name of space /dev/vg4").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get space info of space /dev/vg5").size(), 1u);

  // No start time or no interval: the time is left alone and shows as 0.
  WriteSection(kGeneral, {{kQueueKey, ""}});
  gClock.next.reset();
  // An empty queue still yields a task, with no targets; a queue key that is absent makes the call
  // fail, as the next test shows.
  EXPECT_EQ(Text(), R"({ "tasks": [ { "status": "ready", "target": [ ], "next_run_time": 0 } ] })");
}

TEST_F(Overview, IsCutToTheBufferOrNotWrittenAtAll) {
  // Ten bytes hold nine characters and the terminator: { and a space, then "tasks" with its two
  // quotes.
  EXPECT_EQ(Text(10), R"({ "tasks")");

  struct Case {
    const char* name;
    Pairs keys;
    int nextAnswer;
  };
  // The first case has all three keys and fails through the clock alone; each of the others lacks
  // the one key it is named after.
  for (const Case& c : {
           Case{"next start time", {{"schedulestatus", "2"}, {"scheduleenabled", "1"}, {kQueueKey, ""}}, -1},
           Case{"queue", {{"schedulestatus", "2"}, {"scheduleenabled", "1"}}, 0},
           Case{"schedule status", {{"scheduleenabled", "1"}, {kQueueKey, ""}}, 0},
           Case{"switch", {{"schedulestatus", "2"}, {kQueueKey, ""}}, 0},
       }) {
    SCOPED_TRACE(c.name);
    // Writing a section keeps the keys it does not mention, so without this the absent key would
    // still be there from SetUp or the case before.
    EmptyScrubbingFiles();
    WriteSection(kGeneral, c.keys);
    gClock = {.nextAnswer = c.nextAnswer};
    char buffer[64] = "untouched";
    EXPECT_EQ(ORVASpaceDataScrubbingScheOverviewListGet(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "untouched");
  }
  EXPECT_EQ(ORVASpaceDataScrubbingScheOverviewListGet(nullptr, 1), -1);
}

TEST(RefreshRequest, RunsTheWebApiWithTheTaskListMethodAndOnlyLogsItsFailure) {
  {
    // The script records its arguments, joined by spaces and ended by a newline. The enclosing
    // block ends webApi's life before the second half, which needs the program to be absent.
    const auto webApi = ScriptTool("/usr/orva/bin/orvawebapi", R"(echo "$@" >/tmp/webapi.args)");
    ClearSyslog();
    ORVASpaceDataScrubbingScheEmitToUI();
    EXPECT_EQ(ReadFile("/tmp/webapi.args").value_or(""),
              "--exec-emit api=ORVA.Storage.CGI.Storage method=get_sche_task_list version=1 "
              "runner=@administrators\n");
    EXPECT_TRUE(LinesWith("failed to emit").empty());
  }
  // The program is not installed here: the request fails with its one line, and nothing else happens.
  ClearSyslog();
  ORVASpaceDataScrubbingScheEmitToUI();
  EXPECT_EQ(LinesWith("failed to emit data scrubbing schedule task").size(), 1u);
}

}  // namespace
}  // namespace orva::test
