// The scrubbing rounds over the real scrubbing files: the hourly step and its choice of space, the new round and the
// round end, the pause and resume of the schedule, a removed volume and a space that degraded or crashed. The space
// model, one space's scrubbing, the plan, the queue membership and the unit start stand in for themselves here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/platform/notify.h>
#include <orva/platform/system.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_names.h>

#include "base/file.h"
#include "base/text.h"
#include "space/scrubbing/round_decisions.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

namespace {

// One space as the model would list it.
struct FakeSpace {
  std::string path;
  // RecordOf turns an empty parent into the space's own path, which is how a record shows that it
  // is top level.
  std::string parent;  // empty: top level
  uint32_t type = SPACE_TYPE_POOL;
  // Kept apart from `running`: activity goes into the record, while `running` answers the
  // scrubbing query. A test has to set each one it needs.
  uint32_t activity = SPACE_ACTIVITY_IDLE;
  bool normal = true;
  // The stops below do not clear this flag. A test that goes on after a stop sets it to false
  // itself.
  bool running = false;
  bool scrubbable = true;
};

// State that the fakes answer from, followed by the calls they record. The defaults describe an
// allowed hour, no cluster and a unit start that works, so a test names just what differs.
struct World {
  std::vector<FakeSpace> spaces;
  bool haRunning = false;
  bool haActive = false;
  // 1 allows scrubbing in this hour, 0 forbids it, and a negative value makes the check itself
  // fail.
  int allowed = 1;
  // With 0 the plan leaves the caller's time untouched and still reports success, which stands for
  // a schedule with no further round.
  time_t nextStart = 0;
  bool unitStarts = true;
  bool poolNameFails = false;
  std::vector<std::string> units;
  std::vector<std::pair<std::string, int>> stops;  // space path and stop action
  std::vector<std::string> cleaned;
  std::vector<std::pair<std::string, std::string>> scheduleSets;
  std::vector<std::string> events;         // event code and text
  std::vector<std::string> notifications;  // tag and the pool name
  int refreshes = 0;
};
World gWorld;

// The pointer goes into gWorld.spaces, so it holds only until that vector is changed. Null means
// the space is not listed.
const FakeSpace* Find(const char* path) {
  for (const FakeSpace& space : gWorld.spaces) {
    if (space.path == path) return &space;
  }
  return nullptr;
}

// The record is allocated with calloc because ORVASpaceInfoFree releases it with free. The zeroed
// memory also gives a null pNext, so a single record is a complete list.
SpaceInfo* RecordOf(const FakeSpace& fake) {
  auto* record = static_cast<SpaceInfo*>(std::calloc(1, sizeof(SpaceInfo)));
  std::snprintf(record->szPath, sizeof record->szPath, "%s", fake.path.c_str());
  std::snprintf(record->szParent, sizeof record->szParent, "%s",
                (fake.parent.empty() ? fake.path : fake.parent).c_str());
  // The prefix makes the reference differ from the path, so an event text shows which of the two
  // was used.
  std::snprintf(record->szReference, sizeof record->szReference, "ref:%s", fake.path.c_str());
  std::string uuid = fake.path;
  // Slashes become underscores, so /dev/vg1 gets the UUID "_dev_vg1", the ending of the action
  // file's name in the first round test.
  std::replace(uuid.begin(), uuid.end(), '/', '_');
  std::snprintf(record->szUUID, sizeof record->szUUID, "%s", uuid.c_str());
  record->type = fake.type;
  record->status.activity = fake.activity;
  record->status.health = fake.normal ? 0 : SPACE_HEALTH_DEGRADED;
  return record;
}

using orva::test::KeyOf;
using orva::test::WriteSection;

}  // namespace

// The space model.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  // An unknown path answers 0 and leaves *ppList as it was; a known one answers 1 and hands over a
  // record that the receiver must free.
  const FakeSpace* found = Find(szPath);
  if (!found) return 0;
  *ppList = RecordOf(*found);
  return 1;
}
int ORVASpaceInfoEnum(unsigned int, SpaceInfo** list) {
  SpaceInfo* head = nullptr;
  // Records are put in front of the list, so walking the spaces backwards gives a list in their
  // own order. With no spaces the list is null and the count 0.
  for (auto it = gWorld.spaces.rbegin(); it != gWorld.spaces.rend(); ++it) {
    SpaceInfo* record = RecordOf(*it);
    record->pNext = head;
    head = record;
  }
  *list = head;
  return static_cast<int>(gWorld.spaces.size());
}
// The exchange reads pNext and moves `list` on before the old record is freed, so no freed memory
// is read. A null list is a no-op.
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) std::free(std::exchange(list, list->pNext));
}
int ORVASpaceIsNormal(const SpaceInfo* pSpace) { return pSpace && pSpace->status.health == 0; }
// The space must be listed in gWorld, since the result of Find is used directly; the same holds
// for the running query below.
int ORVASpaceSupportDataScrubbing(const SpaceInfo* pSpace) { return Find(pSpace->szPath)->scrubbable; }
// The doubled percent signs print single ones, giving "%_POOL% /dev/vg1". On failure the buffer is
// left unwritten, so the name a caller then sends is whatever its buffer already held.
int ORVASpaceL10nPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  if (gWorld.poolNameFails) return -1;
  std::snprintf(szBuffer, cbBuffer, "%%_POOL%% %s", pSpace->szPath);
  return 0;
}
int ORVASpaceL10nSendNotification(const char* szTag, ...) {
  va_list pairs;
  va_start(pairs, szTag);
  std::string text = szTag;
  // Arguments come as key and value in turn, and a null key ends them. One pair gives a text such
  // as "StgMgrScrubPoolStart %POOL_NAME%=%_POOL% /dev/vg1".
  while (const char* key = va_arg(pairs, const char*))
    text += std::string(" ") + key + "=" + va_arg(pairs, const char*);
  va_end(pairs);
  gWorld.notifications.push_back(text);
  return 0;
}
int ORVALogSet1(int, int, unsigned int event, const char* text1, const char* text2, const char* text3,
                const char* text4) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", event);
  // The " +" appears if any of the later texts is set, so an exact match without it also proves
  // that all three were null.
  gWorld.events.push_back(std::string(code) + " " + text1 + (text2 || text3 || text4 ? " +" : ""));
  return 0;
}
int ORVAHAIsRunning(void) { return gWorld.haRunning; }
int ORVAHAIsActive(void) { return gWorld.haActive; }
// The unit is recorded whether or not the start is set to fail, and nothing is run: the space's
// status stays as it was until a test changes it.
int ORVACSystemdStartNoBlock(const char* unit) {
  gWorld.units.emplace_back(unit);
  return gWorld.unitStarts ? 1 : 0;
}

// The plan.
int ORVASpaceDataScrubbingScheduleCanTrigger(int* pAllowed) {
  if (gWorld.allowed < 0) return -1;
  *pAllowed = gWorld.allowed;
  return 0;
}
int ORVASpaceDataSrubbingNextScheTimeGet(time_t* pNext) {
  // The caller's variable is written only for a time other than 0, so the caller's own starting
  // value decides what "no further round" looks like.
  if (gWorld.nextStart) *pNext = gWorld.nextStart;
  return 0;
}

// One space's scrubbing: the stops write the status that the real ones write.
int ORVASpaceDataScrubbingIsRunning(const SpaceInfo* pSpace) { return Find(pSpace->szPath)->running; }
// The answers come from the stored keys, so they follow what the code under test has written: "2"
// is done, and a missing key is not.
int ORVASpaceDataScrubbingIsDone(const char* szSection) { return KeyOf(szSection, "scrubbingstatus") == "2"; }
int ORVASpaceDataScrubbingIsScheduled(const char* szSection) { return KeyOf(szSection, "scrubbingscheduled") == "1"; }
// The RAID list is left untouched, but the volume list is always allocated on success, because the
// stop below fails on a null one.
int ORVASpaceDataScrubbingListGetBySpaceName(const char* szSpacePath, SpaceInfo** ppSpace, RAIDList**,
                                             OLIBCSzList** ppVolumes) {
  if (ORVASpaceInfoGet(szSpacePath, ppSpace) < 1) return -1;
  *ppVolumes = OLIBCSzListAlloc(1);
  return 0;
}
namespace {
// The status each stop leaves behind. An action not in the map makes at() throw, so an unexpected
// stop fails the test loudly.
const std::map<int, int> kStatusOfStop = {{SCRUBBING_STOP_PAUSE_ALL, SCRUBBING_STATUS_PAUSED_ALL},
                                          {SCRUBBING_STOP_SUSPEND, SCRUBBING_STATUS_SUSPENDED},
                                          {SCRUBBING_STOP_CANCEL, SCRUBBING_STATUS_IDLE}};
// The status goes through the real setter into the real files, so later steps of a round read it
// as they would after a real stop.
int Stop(const SpaceInfo* pSpace, int action) {
  gWorld.stops.emplace_back(pSpace->szPath, action);
  return ORVASpaceDataScrubbingConfigStatusSet(pSpace->szPath, kStatusOfStop.at(action));
}
}  // namespace
// This stop answers 0 for success, while the cancel below answers 1. Both keep the convention that
// their callers test for.
int ORVASpaceDataScrubbingStop(const SpaceInfo* pSpace, const OLIBCSzList* pVolumes, const RAIDList*, int action) {
  return pVolumes ? Stop(pSpace, action) : -1;
}
int ORVACancelDataScrubbingEntry(const SpaceInfo* pSpace, int action) { return Stop(pSpace, action) == 0; }
int ORVASpaceDataScrubbingAllMemberStatusClean(const SpaceInfo* pSpace) {
  gWorld.cleaned.emplace_back(pSpace->szPath);
  return 0;
}

// The queue membership and the user interface.
int ORVASpaceDataScrubbingScheduleSet(const SpaceInfo* pSpace, const char* szValue) {
  // Each call is recorded with its value, then flag and queue are written so that the next choice
  // of space sees the change.
  gWorld.scheduleSets.emplace_back(pSpace->szPath, szValue);
  WriteSection(pSpace->szPath, {{"scrubbingscheduled", szValue}});
  std::string queue;
  // The queue is rebuilt without the space whatever the value is. That models taking a space out;
  // a value of "1" would not add it.
  for (const std::string& path : orva::Fields(KeyOf("ScrubbingGeneral", "raid5datascrubbingschedule"))) {
    if (path != pSpace->szPath) queue += (queue.empty() ? "" : " ") + path;
  }
  WriteSection("ScrubbingGeneral", {{"raid5datascrubbingschedule", queue}});
  return 1;
}
void ORVASpaceDataScrubbingScheEmitToUI(void) { ++gWorld.refreshes; }

namespace orva::test {
namespace {

using orva::scrubbing::GeneralState;
using orva::scrubbing::RoundStep;
using orva::scrubbing::SpaceStep;

constexpr const char* kGeneral = "ScrubbingGeneral";
constexpr time_t kHour = 3600;

// The decision takes the time as an argument, so these cases run on a fixed clock and without any
// files.
TEST(RoundDecisions, GateAndRoundStep) {
  const time_t now = 1'800'000'000;
  const std::string soon = std::to_string(now + kHour), past = std::to_string(now - 1), due = std::to_string(now);
  // The state is listed as schedule status, enabled flag and next start. A start time equal to
  // `now` already counts as due, one that is not a number means rest, and a missing one breaks the
  // round only once the first two have let it pass.
  struct Case {
    GeneralState general;
    RoundStep step;
  } cases[] = {
      {{std::nullopt, "1", "5"}, RoundStep::kBroken}, {{"0", std::nullopt, "5"}, RoundStep::kBroken},
      {{"1", "1", std::nullopt}, RoundStep::kRest},  // paused before the start time is looked at
      {{"0", "0", std::nullopt}, RoundStep::kRest},  // switched off
      {{"0", "1", std::nullopt}, RoundStep::kBroken}, {{"0", "1", "0"}, RoundStep::kRest},  // no round due ever
      {{"0", "1", soon}, RoundStep::kGoOn},  // a running round goes on whatever the time
      {{"4", "1", past}, RoundStep::kGoOn},           {{"2", "1", soon}, RoundStep::kRest},
      {{"2", "1", due}, RoundStep::kBeginRound},      {{"2", "1", past}, RoundStep::kBeginRound},
      {{"2", "1", "soon"}, RoundStep::kRest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orva::scrubbing::RoundStepOf(c.general, now), c.step)
        << c.general.scheduleStatus.value_or("-") << " " << c.general.nextStart.value_or("-");
  }
}

TEST(RoundDecisions, SpaceStepAndCandidates) {
  // The arguments are whether the space runs, whether the hour is allowed, and its stored status.
  // In a forbidden hour a running space is suspended and an idle one only marked, and one already
  // at "3" is left alone.
  EXPECT_EQ(orva::scrubbing::SpaceStepOf(true, true, "0"), SpaceStep::kNothing);
  EXPECT_EQ(orva::scrubbing::SpaceStepOf(true, false, "0"), SpaceStep::kSuspend);
  EXPECT_EQ(orva::scrubbing::SpaceStepOf(false, false, "0"), SpaceStep::kMarkSuspended);
  EXPECT_EQ(orva::scrubbing::SpaceStepOf(false, false, "3"), SpaceStep::kNothing);
  EXPECT_EQ(orva::scrubbing::SpaceStepOf(false, true, "3"), SpaceStep::kStart);
  // Status "2" is neither to be chosen nor held, as it is simply done. Empty and unknown texts are
  // candidates, but count as a fresh start and not as a resumption.
  const std::map<std::string, std::vector<bool>> statuses = {
      // candidate, resumption, held elsewhere
      {"0", {true, false, false}}, {"1", {true, true, false}},  {"2", {false, false, false}},
      {"3", {true, true, false}},  {"4", {false, false, true}}, {"5", {false, false, true}},
      {"6", {false, false, true}}, {"7", {false, false, true}}, {"x", {true, false, false}},
      {"", {true, false, false}},
  };
  for (const auto& [status, expected] : statuses) {
    EXPECT_EQ((std::vector<bool>{orva::scrubbing::IsCandidate(status), orva::scrubbing::IsResumption(status),
                                 orva::scrubbing::IsHeldElsewhere(status)}),
              expected)
        << status;
  }
}

// Scrubbing files with a running round over the spaces given, each queued, scheduled and idle.
class Rounds : public testing::Test {
 protected:
  // Some tests call this again halfway to begin afresh, so it has to reset the world, the files
  // and the log together.
  void SetUp() override {
    gWorld = World{};
    EmptyScrubbingFiles();
    // A fatal failure inside the helper only returns from the helper, so it must be asked for
    // here, or setup would go on over unusable files.
    if (HasFatalFailure()) return;
    ASSERT_EQ(ORVASpaceDataScrubbingGeneralSectionReset(), 0);
    WriteSection(kGeneral, {{"scheduleenabled", "1"}});
    WriteSection(kGeneral, {{"schedulestatus", "0"}});
    // The start time is already past. A test that sets the schedule status to "2" therefore gets a
    // new round at the next step.
    WriteSection(kGeneral, {{"schedulenextstarttime", std::to_string(time(nullptr) - kHour)}});
    ClearSyslog();
  }

  // The order of the argument is both the order of the queue and that of the model's list.
  void Queue(std::vector<FakeSpace> spaces) {
    std::string queue;
    for (const FakeSpace& space : spaces) {
      queue += (queue.empty() ? "" : " ") + space.path;
      WriteSection(space.path.c_str(), {{"scrubbingscheduled", "1"}});
      WriteSection(space.path.c_str(), {{"scrubbingstatus", "0"}});
    }
    WriteSection(kGeneral, {{"raid5datascrubbingschedule", queue}});
    // The vector is moved last, since the loop above still reads the paths.
    gWorld.spaces = std::move(spaces);
  }

  static std::string Status(const char* path) { return KeyOf(path, "scrubbingstatus"); }
  // The lines logged with exactly this text.
  static size_t Logged(std::string_view text) {
    // LinesWith also finds longer lines that contain the text, so the count keeps just the exact
    // matches.
    const auto lines = LinesWith(text);
    return std::count_if(lines.begin(), lines.end(), [&](const LoggedLine& line) { return line.text == text; });
  }
  // The reference is good until gWorld.spaces is changed, and an index out of range throws.
  static FakeSpace& Space(size_t index) { return gWorld.spaces.at(index); }
};

TEST_F(Rounds, ANewRoundBeginsWhenItsStartTimeHasComeAndStartsTheFirstSpace) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}});
  WriteSection("/dev/vg1", {{"scrubbingstatus", "2"}});
  WriteSection("/dev/vg2", {{"scrubbingstatus", "2"}});
  WriteSection(kGeneral, {{"schedulestatus", "2"}});
  // The start is an hour ahead, so the first step must leave everything alone, down to the "2" of
  // the finished spaces.
  WriteSection(kGeneral, {{"schedulenextstarttime", std::to_string(time(nullptr) + kHour)}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_TRUE(gWorld.units.empty());
  EXPECT_EQ(gWorld.refreshes, 0);
  EXPECT_EQ(Status("/dev/vg1"), "2");

  // A start time of right now is enough: by the time the step reads the clock it is equal or
  // later, and both count as due.
  WriteSection(kGeneral, {{"schedulenextstarttime", std::to_string(time(nullptr))}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "0");
  EXPECT_EQ(Status("/dev/vg1"), "0");
  EXPECT_EQ(Status("/dev/vg2"), "0");
  // Both spaces are reset in queue order before the first is chosen. Otherwise their "2" would
  // leave the new round with nothing to do.
  EXPECT_EQ(gWorld.cleaned, (std::vector<std::string>{"/dev/vg1", "/dev/vg2"}));
  EXPECT_EQ(LinesWith("Scrubbing:Start next data scrubbing round").size(), 1u);
  // One step starts one space; /dev/vg2 waits for its turn.
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg1"});
  EXPECT_EQ(ReadFile("/run/space/ScrubbingAction-_dev_vg1").value_or(""), "/dev/vg1=\"schedule\"\n");
  EXPECT_EQ(gWorld.events, std::vector<std::string>{"0x13000119 ref:/dev/vg1"});
  EXPECT_EQ(gWorld.notifications, std::vector<std::string>{"StgMgrScrubPoolStart %POOL_NAME%=%_POOL% /dev/vg1"});
  EXPECT_EQ(gWorld.refreshes, 1);
}

// The configuration sync is what drops a queued space that is gone; until then each new round stops at it.
TEST_F(Rounds, AQueuedSpaceThatIsGoneStopsTheNewRoundWhereItStands) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}, {.path = "/dev/vg3"}});
  for (const char* path : {"/dev/vg1", "/dev/vg2", "/dev/vg3"}) WriteSection(path, {{"scrubbingstatus", "2"}});
  WriteSection(kGeneral, {{"schedulestatus", "2"}});
  // The middle space goes, so that one space before it and one after it show how far the reset
  // came.
  gWorld.spaces.erase(gWorld.spaces.begin() + 1);
  EXPECT_EQ(ORVASpaceDataScrubbingScheRun(), -1);
  // The reset works through the queue one space at a time and writes a status before it looks up
  // the space: /dev/vg1 is done, /dev/vg2 has its "0" although the lookup fails, and /dev/vg3 is
  // not reached.
  EXPECT_EQ(Status("/dev/vg1"), "0");
  EXPECT_EQ(Status("/dev/vg2"), "0");
  EXPECT_EQ(Status("/dev/vg3"), "2");
  // The round's own status is written after all spaces are reset. Still "2" with a past start
  // time, the next step tries the new round again.
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "2");
  EXPECT_EQ(Logged("Scrubbing:Fail to get info of space '/dev/vg2'"), 1u);
  EXPECT_EQ(Logged("Scrubbing:Failed to clean status of all space"), 1u);
  EXPECT_TRUE(gWorld.units.empty());
}

TEST_F(Rounds, NothingHappensOnAPassiveNodeWhilePausedOrSwitchedOff) {
  Queue({{.path = "/dev/vg1"}});
  gWorld.haRunning = true;
  // With both files gone, an answer of 0 shows that the passive node leaves before it reads
  // anything.
  std::remove("/var/lib/datascrubbing/datascrubbing.status");  // a read would fail
  std::remove("/run/space/datascrubbing.status.tmp");
  EXPECT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  ASSERT_TRUE(ReplaceFile("/var/lib/datascrubbing/datascrubbing.status", "[ScrubbingGeneral]\n"));
  gWorld.haRunning = false;
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"schedulestatus", "1"}, {"scheduleenabled", "0"}, {"schedulenextstarttime", "0"}}) {
    // All three keys go back to a state that would run, and then one is changed, so each key is
    // shown to hold the round by itself.
    WriteSection(kGeneral, {{"schedulestatus", "0"}});
    WriteSection(kGeneral, {{"scheduleenabled", "1"}});
    WriteSection(kGeneral, {{"schedulenextstarttime", "1"}});
    WriteSection(kGeneral, {{key, value}});
    EXPECT_EQ(ORVASpaceDataScrubbingScheRun(), 0) << key;
  }
  // The loop ended with a start time of "0", which would stop the step before it asked the plan.
  // Put back, it lets the step reach the check that fails next.
  WriteSection(kGeneral, {{"schedulenextstarttime", "1"}});
  EXPECT_TRUE(gWorld.units.empty());
  EXPECT_EQ(gWorld.refreshes, 0);
  gWorld.allowed = -1;
  EXPECT_EQ(ORVASpaceDataScrubbingScheRun(), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to check data scrubbing can trigger now or not").size(), 1u);
}

TEST_F(Rounds, TheNextSpaceIsTheFirstNormalOneNotDoneOrHeld) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}, {.path = "/dev/vg3"}, {.path = "/dev/md2"}});
  gWorld.spaces.erase(gWorld.spaces.begin() + 2);  // /dev/vg3 is queued but gone
  // The statuses are those of the first two spaces, while /dev/md2 stays at "0" as the fallback.
  // With "4" and "5" both are held and the missing /dev/vg3 is skipped, so /dev/md2 is chosen. An
  // abnormal space is passed over even if its status "1" asks for a resumption.
  struct Case {
    std::string vg1, vg2;
    bool vg1Normal;
    std::string chosen;
  } cases[] = {
      {"0", "0", true, "/dev/vg1"},   {"2", "0", true, "/dev/vg2"},  {"0", "0", false, "/dev/vg2"},
      {"4", "5", true, "/dev/md2"},   {"6", "7", true, "/dev/md2"},  {"3", "0", true, "/dev/vg1"},
      {"abc", "0", true, "/dev/vg1"}, {"1", "0", false, "/dev/vg2"},
  };
  for (const Case& c : cases) {
    WriteSection("/dev/vg1", {{"scrubbingstatus", c.vg1}});
    WriteSection("/dev/vg2", {{"scrubbingstatus", c.vg2}});
    Space(0).normal = c.vg1Normal;
    char chosen[64] = "";
    EXPECT_EQ(ORVASpaceDataScrubbingNextSpaceGet(chosen, sizeof chosen), 1);
    EXPECT_EQ(chosen, c.chosen) << c.vg1 << " " << c.vg2;
  }
  // Five bytes hold four characters and the ending zero, so the path is cut to "/dev" while the
  // answer is still 1. The caller has to bring a buffer of sufficient size.
  char cut[5] = "";
  EXPECT_EQ(ORVASpaceDataScrubbingNextSpaceGet(cut, sizeof cut), 1);
  EXPECT_STREQ(cut, "/dev");

  WriteSection("/dev/vg1", {{"scrubbingstatus", "2"}});
  WriteSection("/dev/vg2", {{"scrubbingstatus", "2"}});
  WriteSection("/dev/md2", {{"scrubbingstatus", "2"}});
  // Earlier choices have walked past /dev/vg3 and logged the same line, so the log is cleared to
  // count one call.
  ClearSyslog();
  // 0 means the queue was read and no space is left to choose, while -1 below means that it could
  // not be read.
  EXPECT_EQ(ORVASpaceDataScrubbingNextSpaceGet(cut, sizeof cut), 0);
  EXPECT_EQ(LinesWith("Scurbbing:Failed to get space info of space '/dev/vg3'").size(), 1u);
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/datascrubbing.conf", ""));
  // The read copy is removed as well, or the old queue could still be read from it.
  std::remove("/run/space/datascrubbing.conf.tmp");
  EXPECT_EQ(ORVASpaceDataScrubbingNextSpaceGet(cut, sizeof cut), -1);  // no queue key
}

TEST_F(Rounds, AForbiddenHourSuspendsAndAnAllowedOneResumesWithoutANewStartEvent) {
  Queue({{.path = "/dev/vg1", .running = true}});
  gWorld.allowed = 0;
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(gWorld.stops, (std::vector<std::pair<std::string, int>>{{"/dev/vg1", SCRUBBING_STOP_SUSPEND}}));
  EXPECT_EQ(Status("/dev/vg1"), "3");

  // The fake stop has left the flag on, so the end of the run is set by hand.
  Space(0).running = false;
  // With status "3" and nothing running there is no more to suspend, so the stop count stays at 1.
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(gWorld.stops.size(), 1u);
  EXPECT_TRUE(gWorld.units.empty());

  gWorld.allowed = 1;
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg1"});
  // Status "3" makes this start a resumption: the unit is started, but neither event nor
  // notification is sent again.
  EXPECT_TRUE(gWorld.events.empty());
  EXPECT_TRUE(gWorld.notifications.empty());
  // All three steps refresh the user interface, the second one included although it changed
  // nothing.
  EXPECT_EQ(gWorld.refreshes, 3);
}

TEST_F(Rounds, AnIdleSpaceInAForbiddenHourIsMarkedSuspended) {
  Queue({{.path = "/dev/vg1"}});
  gWorld.allowed = 0;
  // There is no run to stop, so the status is written directly. The space then goes on as a
  // resumption once an hour is allowed.
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(Status("/dev/vg1"), "3");
  EXPECT_TRUE(gWorld.stops.empty());
  EXPECT_TRUE(gWorld.units.empty());
}

TEST_F(Rounds, ABusySpaceWaitsAndAFailedUnitStartFails) {
  Queue({{.path = "/dev/vg1", .activity = SPACE_ACTIVITY_ACTING}});
  // A busy space is no error: the step answers 0, starts nothing and leaves the user interface
  // alone, so a later step can try again.
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Space '/dev/vg1' is busy, cannot do data scrubbing").size(), 1u);
  EXPECT_TRUE(gWorld.units.empty());
  EXPECT_EQ(gWorld.refreshes, 0);

  Space(0).activity = SPACE_ACTIVITY_IDLE;
  gWorld.unitStarts = false;
  // The fake records the unit but answers 0, and that failure must come through as the step's own
  // -1.
  EXPECT_EQ(ORVASpaceDataScrubbingScheRun(), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to start data scrubbing").size(), 1u);
}

TEST_F(Rounds, OnlyATopLevelSpaceOtherThanACacheAnnouncesItsStart) {
  for (const FakeSpace& space : {FakeSpace{.path = "/dev/md3", .type = SPACE_TYPE_SSD_CACHE},
                                 FakeSpace{.path = "/dev/vg1/volume_1", .parent = "/dev/vg1"}}) {
    // Each space gets a fresh world, or the unit recorded for the first would be counted for the
    // second.
    SetUp();
    Queue({space});
    ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
    // The scrubbing itself starts in both cases; just the event and the notification are held
    // back.
    EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@" + space.path});
    EXPECT_TRUE(gWorld.events.empty());
    EXPECT_TRUE(gWorld.notifications.empty());
  }
  SetUp();
  Queue({{.path = "/dev/vg1"}});
  // A name that cannot be read does not stop the start. The failure is logged with the space's
  // reference and the notification goes out with an empty name.
  gWorld.poolNameFails = true;
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(LinesWith("Failed to get storage pool ID: [ref:/dev/vg1]").size(), 1u);
  EXPECT_EQ(gWorld.notifications, std::vector<std::string>{"StgMgrScrubPoolStart %POOL_NAME%="});
}

TEST_F(Rounds, TheRoundEndsWhenNoTopLevelNormalScheduledSpaceIsLeftUndone) {
  // The third space stays at "0" to the end, but it has a parent and so never holds the round
  // open.
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}, {.path = "/dev/vg3/lv", .parent = "/dev/vg3"}});
  gWorld.nextStart = 1'900'000'000;
  WriteSection("/dev/vg1", {{"scrubbingstatus", "2"}});
  ASSERT_EQ(ORVASpaceDataScrubbingConfigUpdate(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "0");  // /dev/vg2 holds it open

  // /dev/vg2 is still undone, yet being abnormal it no longer counts, and the round can end.
  Space(1).normal = false;
  ASSERT_EQ(ORVASpaceDataScrubbingConfigUpdate(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "2");
  EXPECT_EQ(KeyOf(kGeneral, "schedulenextstarttime"), "1900000000");
  EXPECT_EQ(LinesWith("Scrubbing:Data scrubbing schedule done").size(), 1u);
  EXPECT_EQ(gWorld.refreshes, 1);

  // Without an interval no further round starts.
  gWorld.nextStart = 0;
  ASSERT_EQ(ORVASpaceDataScrubbingScheSetDone(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulenextstarttime"), "0");
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_TRUE(gWorld.units.empty());
}

TEST_F(Rounds, TheHourlyStepEndsARoundWhoseLastUndoneSpaceLeftTheQueue) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}});
  gWorld.nextStart = 1'900'000'000;
  WriteSection("/dev/vg1", {{"scrubbingstatus", "2"}});
  // /dev/vg2 still exists, is normal and undone, but its flag is "0" and it is out of the queue.
  // The step finds no space to start and so must close the round itself, or it would stay open.
  WriteSection("/dev/vg2", {{"scrubbingscheduled", "0"}});
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", "/dev/vg1"}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "2");
  EXPECT_EQ(KeyOf(kGeneral, "schedulenextstarttime"), "1900000000");
  EXPECT_TRUE(gWorld.units.empty());
}

TEST_F(Rounds, EveryQueuedSpaceDoneOrAnEmptyQueue) {
  // Setup has queued nothing, and a queue with no entries counts as done.
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 1);
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/datascrubbing.conf", "[ScrubbingGeneral]\nscheduleenabled=\"1\"\n"));
  std::remove("/run/space/datascrubbing.conf.tmp");
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 1);  // no queue key

  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}});
  WriteSection("/dev/vg1", {{"scrubbingstatus", "2"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 0);
  WriteSection("/dev/vg2", {{"scrubbingstatus", "2"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 1);
  // A space without a status was never scrubbed, wherever it stands in the queue.
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", "/dev/vg1 /dev/vg9"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 0);
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", "/dev/vg9 /dev/vg1"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheIsDone(), 0);
}

TEST_F(Rounds, APauseKeepsPositionsAndLeavesOthersRunsAlone) {
  Queue({{.path = "/dev/vg1", .running = true}, {.path = "/dev/vg2", .running = true}, {.path = "/dev/vg3"}});
  // /dev/vg2 runs as well, but "4" marks a run that is not the schedule's, so the pause must pass
  // it by.
  WriteSection("/dev/vg2", {{"scrubbingstatus", "4"}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheduleStatusSet("1"), 1);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "1");
  // One stop for three queued spaces: /dev/vg2 is held elsewhere, and /dev/vg3 has no run to stop.
  EXPECT_EQ(gWorld.stops, (std::vector<std::pair<std::string, int>>{{"/dev/vg1", SCRUBBING_STOP_PAUSE_ALL}}));
  EXPECT_EQ(Status("/dev/vg1"), "1");
  EXPECT_EQ(Status("/dev/vg2"), "4");
  EXPECT_EQ(LinesWith("Scrubbing:Pause data scrubbing schedule").size(), 1u);
  EXPECT_EQ(gWorld.refreshes, 1);
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_TRUE(gWorld.units.empty());

  Space(0).running = false;
  // The resume starts a space at once instead of waiting for the hourly step. /dev/vg1 has status
  // "1" and so goes on without a new start event.
  ASSERT_EQ(ORVASpaceDataScrubbingScheduleStatusSet("0"), 1);
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg1"});
  EXPECT_TRUE(gWorld.events.empty());
  EXPECT_EQ(LinesWith("Scrubbing:Resume data scrubbing schedule").size(), 1u);

  // A queued space that no longer exists fails the pause until the sync drops it.
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", "/dev/vg9 /dev/vg1"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleStatusSet("1"), 0);
  EXPECT_EQ(Logged("Scrubbing:Failed to get key 'scrubbingstatus' of section '/dev/vg9'"), 1u);
}

TEST_F(Rounds, ARemovedVolumeTakesItsSpaceOutAndMovesTheRoundOn) {
  // With an empty queue the sync returns early. The done check would answer 1 here, yet the round
  // stays at "0".
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", ""}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(), 0);
  EXPECT_EQ(KeyOf(kGeneral, "schedulestatus"), "0");  // the round-end rule was not applied

  // /dev/vg1 still exists but can no longer be scrubbed. It leaves the queue, and the same call
  // goes on to start /dev/vg2.
  Queue({{.path = "/dev/vg1", .scrubbable = false}, {.path = "/dev/vg2"}});
  ASSERT_EQ(ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(), 0);
  EXPECT_EQ(gWorld.scheduleSets, (std::vector<std::pair<std::string, std::string>>{{"/dev/vg1", "0"}}));
  EXPECT_EQ(KeyOf(kGeneral, "raid5datascrubbingschedule"), "/dev/vg2");
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg2"});

  // Now the queued space is gone from the model altogether, so its record cannot be read and the
  // sync fails rather than dropping it.
  gWorld.spaces.erase(gWorld.spaces.begin());
  WriteSection(kGeneral, {{"raid5datascrubbingschedule", "/dev/vg1 /dev/vg2"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Fail to get info of space '/dev/vg1'").size(), 1u);
}

TEST_F(Rounds, ACrashedScheduledPoolLeavesTheScheduleAndTheNextSpaceStarts) {
  Queue({{.path = "/dev/vg1", .running = true}, {.path = "/dev/vg2"}});
  Space(0).normal = false;
  // The record comes from calloc, so the pointer needs the list's own free function as its
  // deleter.
  std::unique_ptr<SpaceInfo, void (*)(SpaceInfo*)> crashed(RecordOf(Space(0)), ORVASpaceInfoFree);
  // The 1 tells that the space crashed; the next test passes 0 for one that is only degraded.
  ASSERT_EQ(ORVASpaceDataScrubbingAbnormalSpaceRemove(crashed.get(), 1), 0);
  EXPECT_EQ(gWorld.scheduleSets, (std::vector<std::pair<std::string, std::string>>{{"/dev/vg1", "0"}}));
  EXPECT_EQ(gWorld.stops, (std::vector<std::pair<std::string, int>>{{"/dev/vg1", SCRUBBING_STOP_CANCEL}}));
  // The order counts: the crash is announced first, then the start of the next space. /dev/vg2 can
  // be chosen because /dev/vg1 has just left the queue.
  EXPECT_EQ(gWorld.notifications,
            (std::vector<std::string>{"StgMgrScrubbingSchePoolCrashed %POOL_NAME%=%_POOL% /dev/vg1",
                                      "StgMgrScrubPoolStart %POOL_NAME%=%_POOL% /dev/vg2"}));
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg2"});
  EXPECT_EQ(LinesWith("Scrubbing:Space '/dev/vg1' is degraded or crash").size(), 1u);
}

TEST_F(Rounds, ADegradedSpaceStaysQueuedAndIsPassedOverUntilItIsNormal) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2"}});
  Space(0).normal = false;
  std::unique_ptr<SpaceInfo, void (*)(SpaceInfo*)> degraded(RecordOf(Space(0)), ORVASpaceInfoFree);
  // The name now fails in both places that use it, and the call must still answer 0 and move on to
  // the next space.
  gWorld.poolNameFails = true;
  ASSERT_EQ(ORVASpaceDataScrubbingAbnormalSpaceRemove(degraded.get(), 0), 0);
  EXPECT_TRUE(gWorld.scheduleSets.empty());
  EXPECT_TRUE(gWorld.stops.empty());
  // The start of /dev/vg2 is the one notification, with an empty name; no crash is announced for a
  // degraded space.
  EXPECT_EQ(gWorld.notifications, std::vector<std::string>{"StgMgrScrubPoolStart %POOL_NAME%="});
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get pool unicode name of space /dev/vg1").size(), 1u);
  EXPECT_EQ(KeyOf(kGeneral, "raid5datascrubbingschedule"), "/dev/vg1 /dev/vg2");
  EXPECT_EQ(gWorld.units, std::vector<std::string>{"data-scrubbing@/dev/vg2"});

  // Normal again within the same round, it is chosen once /dev/vg2 is done.
  WriteSection("/dev/vg2", {{"scrubbingstatus", "2"}});
  Space(0).normal = true;
  ASSERT_EQ(ORVASpaceDataScrubbingScheRun(), 0);
  EXPECT_EQ(gWorld.units.back(), "data-scrubbing@/dev/vg1");
}

TEST_F(Rounds, AnAbnormalSpaceOutsideTheScheduleOnlyHasItsMembersCleaned) {
  Queue({{.path = "/dev/vg1"}, {.path = "/dev/vg2/lv", .parent = "/dev/vg2"}});
  // The two spaces are outside for different reasons: /dev/vg1 has its flag off, and the other is
  // scheduled but not top level.
  WriteSection("/dev/vg1", {{"scrubbingscheduled", "0"}});
  for (const FakeSpace& space : gWorld.spaces) {
    std::unique_ptr<SpaceInfo, void (*)(SpaceInfo*)> record(RecordOf(space), ORVASpaceInfoFree);
    ASSERT_EQ(ORVASpaceDataScrubbingAbnormalSpaceRemove(record.get(), 1), 0);
  }
  // The space with a parent is left alone altogether, even its members, although both calls answer
  // 0.
  EXPECT_EQ(gWorld.cleaned, std::vector<std::string>{"/dev/vg1"});
  EXPECT_TRUE(gWorld.scheduleSets.empty());
  EXPECT_TRUE(gWorld.units.empty());
  EXPECT_EQ(ORVASpaceDataScrubbingAbnormalSpaceRemove(nullptr, 1), -1);
}

}  // namespace
}  // namespace orva::test
