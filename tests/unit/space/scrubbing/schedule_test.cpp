// The schedule over the real scrubbing files: the hour lookup, the next start time, setting the schedule with its
// scheduler task, and the reset. The scheduler and the rounds, the queue's neighbours and the space lookup stand in
// here, so that each call they receive can be seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/scheduler.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "support/syslog_capture.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

// The task scheduler, in memory.
struct ORVASchedTask {
  // Stands for a task that was not saved yet. ORVASchedTaskSave replaces it with a number counted
  // from 1.
  long id = -1;
  // Keyed by the names that the setters below pass to SetNumber. Tests compare the whole map, so a
  // setter left out or called in addition is noticed.
  std::map<std::string, int> numbers;
  std::string app;
  std::string appName;
  std::string command;
  // Links the copies that ORVASchedTaskListGet hands out. The entries in Scheduler::saved are held
  // by their map and need no link.
  ORVASchedTask* next = nullptr;
};

namespace {

// The three switches make listing, removing or saving answer -1 and change nothing, so a test can
// break exactly one step.
struct Scheduler {
  std::map<long, ORVASchedTask> saved;
  // Ids only grow, and the map is ordered by id, so walking through saved gives the tasks in the
  // order in which they were saved.
  long nextId = 1;
  bool listFails = false;
  bool removeFails = false;
  bool saveFails = false;
  std::vector<long> removed;
};
// Global because the C functions below take no context argument. The fixture's SetUp puts a fresh
// one in place before each test.
Scheduler gScheduler;

// What the stand-ins of the neighbouring functions were told, and what they answer.
struct World {
  std::set<std::string> spaces;   // paths that ORVASpaceInfoGet finds
  std::set<std::string> running;  // spaces whose scrubbing runs
  std::string nextSpace;          // empty: none
  // Only a negative value has an effect, as a failed lookup. Otherwise nextSpace alone decides
  // between a space and none.
  int nextSpaceAnswer = 1;
  int stopAnswer = 0;
  // Here 1 means done and 0 means failed, unlike the stop and clean answers, where 0 is success.
  int cancelAnswer = 1;
  int cleanAnswer = 0;
  int runAnswer = 0;
  std::vector<std::string> calls;  // in order, "what path action"
  int emits = 0;
  int runs = 0;
};
World gWorld;

// Follows the setters' convention of 0 for success and -1 for a missing task.
int SetNumber(ORVASchedTask* task, const char* field, int value) {
  if (!task) return -1;
  task->numbers[field] = value;
  return 0;
}

}  // namespace

// Gives out a linked list of copies in id order and returns its length. The caller frees it with
// ORVASchedTaskListFree. On failure the caller's pointer is left as it was.
int ORVASchedTaskListGet(ORVASchedTask** ppList, ORVASchedTaskFilter filter) {
  if (gScheduler.listFails) return -1;
  ORVASchedTask* head = nullptr;
  ORVASchedTask** tail = &head;
  int count = 0;
  for (const auto& [id, task] : gScheduler.saved) {
    // Without a filter the list holds the tasks of every application.
    if (filter && !filter(&task)) continue;
    *tail = new ORVASchedTask(task);
    // The tail is the address of the link to fill next, first head itself and then the last node's
    // next, so the first node needs no case of its own.
    tail = &(*tail)->next;
    ++count;
  }
  *ppList = head;
  // When nothing matches, the list pointer is null and the count is 0, which is not an error.
  return count;
}
ORVASchedTask* ORVASchedTaskNext(const ORVASchedTask* task) { return task ? task->next : nullptr; }
// std::exchange moves the list on to the next node before the old one is deleted, so no link is
// read from freed memory. A null list is fine.
void ORVASchedTaskListFree(ORVASchedTask* list) {
  while (list) delete std::exchange(list, list->next);
}
// The caller owns the task and gives it back through ORVASchedTaskFree, even after saving it,
// since saving stores a copy.
ORVASchedTask* ORVASchedTaskAlloc(void) { return new ORVASchedTask; }
void ORVASchedTaskFree(ORVASchedTask* task) { delete task; }
// Only -1 is accepted and yields a blank task, with whatever the object held before wiped. Loading
// a stored id fails here.
int ORVASchedTaskLoad(long taskId, ORVASchedTask* task) {
  if (!task || taskId != -1) return -1;
  *task = ORVASchedTask{};
  return 0;
}
// Gives out a new id on each call, even for a task that has one already, so saving the same task
// twice leaves two entries. The id is also written back to the caller's task.
long ORVASchedTaskSave(ORVASchedTask* task) {
  if (!task || gScheduler.saveFails) return -1;
  task->id = gScheduler.nextId++;
  // Stores a copy: a test may let its local task go out of scope, and later changes to it do not
  // reach the scheduler.
  gScheduler.saved[task->id] = *task;
  return task->id;
}
// An id that is not stored counts as removed too and gives 0. Only the failure switch gives -1,
// and then the task stays.
int ORVASchedTaskRemove(long taskId) {
  if (gScheduler.removeFails) return -1;
  gScheduler.removed.push_back(taskId);
  gScheduler.saved.erase(taskId);
  return 0;
}
long ORVASchedTaskGetId(const ORVASchedTask* task) { return task ? task->id : -1; }
const char* ORVASchedTaskGetApp(const ORVASchedTask* task) { return task ? task->app.c_str() : nullptr; }
// The names given here are the keys that the registration test expects in the numbers map, so a
// change to one has to be made in both places.
int ORVASchedCTaskSetState(ORVASchedTask* t, int v) { return SetNumber(t, "state", v); }
int ORVASchedCTaskSetSimpleEditForm(ORVASchedTask* t, int v) { return SetNumber(t, "simple edit form", v); }
int ORVASchedCTaskSetCanEditName(ORVASchedTask* t, int v) { return SetNumber(t, "can edit name", v); }
int ORVASchedCTaskSetCanEditOwner(ORVASchedTask* t, int v) { return SetNumber(t, "can edit owner", v); }
int ORVASchedCTaskSetCanRunAppSameTime(ORVASchedTask* t, int v) { return SetNumber(t, "can run app same time", v); }
int ORVASchedCTaskSetCanRunFromUI(ORVASchedTask* t, int v) { return SetNumber(t, "can run from UI", v); }
int ORVASchedCTaskSetListable(ORVASchedTask* t, int v) { return SetNumber(t, "listable", v); }
int ORVASchedCTaskSetRepeatHour(ORVASchedTask* t, int v) { return SetNumber(t, "repeat hour", v); }
int ORVASchedCTaskSetRunMin(ORVASchedTask* t, int v) { return SetNumber(t, "run minute", v); }
int ORVASchedCTaskSetLastWorkHour(ORVASchedTask* t, int v) { return SetNumber(t, "last work hour", v); }
// The comma expression stores the text and yields 0. A null task or text gives -1 and stores
// nothing.
int ORVASchedCTaskSetApp(ORVASchedTask* t, const char* v) { return t && v ? (t->app = v, 0) : -1; }
int ORVASchedCTaskSetAppName(ORVASchedTask* t, const char* v) { return t && v ? (t->appName = v, 0) : -1; }
int ORVASchedCTaskSetCommand(ORVASchedTask* t, const char* v) { return t && v ? (t->command = v, 0) : -1; }

// Counts the run before answering, so a run that fails is seen as well: the failing hourly step is
// expected to show one run.
int ORVASpaceDataScrubbingScheRun(void) {
  ++gWorld.runs;
  return gWorld.runAnswer;
}
void ORVASpaceDataScrubbingScheEmitToUI(void) { ++gWorld.emits; }
// Three answers: -1 for a failure, 0 for no space with the buffer untouched, and 1 with the path
// written and cut to the buffer's size if needed.
int ORVASpaceDataScrubbingNextSpaceGet(char* szBuffer, size_t cbBuffer) {
  if (gWorld.nextSpaceAnswer < 0) return -1;
  if (gWorld.nextSpace.empty()) return 0;
  std::snprintf(szBuffer, cbBuffer, "%s", gWorld.nextSpace.c_str());
  return 1;
}
// Returns the number of spaces found, so 0 means unknown and leaves the caller's pointer alone. A
// hit is a newly allocated entry with only its path filled in.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (!gWorld.spaces.count(szPath)) return 0;
  *ppList = ORVASpaceInfoAlloc();
  std::snprintf((*ppList)->szPath, sizeof((*ppList)->szPath), "%s", szPath);
  return 1;
}
// Turns an unknown space into -1. The volume list it hands out is not null, so a caller that
// passes it on to the stop is told apart from one that passes nothing. The RAID list is left
// untouched.
int ORVASpaceDataScrubbingListGetBySpaceName(const char* szSpacePath, SpaceInfo** ppSpace, RAIDList**,
                                             OLIBCSzList** ppVolumes) {
  if (ORVASpaceInfoGet(szSpacePath, ppSpace) < 1) return -1;
  *ppVolumes = OLIBCSzListAlloc(1);
  return 0;
}
int ORVASpaceDataScrubbingIsRunning(const SpaceInfo* pSpace) { return gWorld.running.count(pSpace->szPath) ? 1 : 0; }
int ORVASpaceDataScrubbingStop(const SpaceInfo* pSpace, const OLIBCSzList* pslVolumes, const RAIDList*, int action) {
  // Builds an entry such as "stop /dev/vg1 5". A null volume list adds " without volumes", which
  // would break the exact comparison in the test of a new round.
  gWorld.calls.push_back(std::string("stop ") + pSpace->szPath + " " + std::to_string(action) +
                         (pslVolumes ? "" : " without volumes"));
  return gWorld.stopAnswer;
}
int ORVACancelDataScrubbingEntry(const SpaceInfo* pSpace, int action) {
  gWorld.calls.push_back(std::string("cancel ") + pSpace->szPath + " " + std::to_string(action));
  return gWorld.cancelAnswer;
}
// Recorded without an action number, in the same list as stop and cancel, so tests can check the
// order between them.
int ORVASpaceDataScrubbingAllMemberStatusClean(const SpaceInfo* pSpace) {
  gWorld.calls.push_back(std::string("clean ") + pSpace->szPath);
  return gWorld.cleanAnswer;
}

namespace orva::test {
namespace {

constexpr const char* kGeneral = "ScrubbingGeneral";
constexpr const char* kCommand = "orvaraidtool --method=sche-scrubbing --run";

// What a section holds over both files.
Pairs Section(const char* section) {
  const Hash hash;
  OLIBCSzHash* raw = hash.raw;
  Pairs pairs;
  // An EXPECT and not an ASSERT, because an ASSERT contains a plain return and does not compile in
  // a function that returns a value. After a failure the rest still runs.
  EXPECT_GE(ORVASpaceDataScrubbingGetSection(section, &raw), 0);
  // Starts as null, and the loop tests for that, so a section without keys gives an empty result.
  OLIBCSzList* keys = nullptr;
  OLIBCSzHashEnumKey(raw, &keys);
  for (int i = 0; keys && i < keys->count; ++i) pairs[keys->items[i]] = OLIBCSzHashGetValue(raw, keys->items[i]);
  OLIBCSzListFree(keys);
  return pairs;
}

// Adds to the section: keys that are not named keep their values. A test that needs a key to be
// missing therefore removes the whole section first.
void SetGeneral(const Pairs& pairs) {
  const Hash hash(pairs);
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection(kGeneral, hash.raw), 0);
}

// A missing file counts as empty. The bar keeps the two contents apart, so text that moved from
// one file to the other would also show as a change.
std::string Both() { return ReadFile(kConfigFile).value_or("") + "|" + ReadFile(kStatusFile).value_or(""); }

// The pointers lead into gScheduler.saved and hold until that task is removed or the scheduler is
// replaced, for example by SetUp.
std::vector<const ORVASchedTask*> ScrubbingTasks() {
  std::vector<const ORVASchedTask*> tasks;
  for (const auto& [id, task] : gScheduler.saved) {
    if (task.app == "datascrubbing") tasks.push_back(&task);
  }
  return tasks;
}

// A task of another application, which the schedule's clean-up has to leave in place.
void AddForeignTask() {
  ORVASchedTask task;
  task.app = "backup";
  task.command = "backup --run";
  ORVASchedTaskSave(&task);
}

// How many lines this program logged that end in the text, from its start.
size_t Logged(std::string_view text) {
  size_t count = 0;
  for (const auto& line : LinesWith(text)) count += line.text == text ? 1 : 0;
  return count;
}

// One character for each hour of the week, 7 * 24 = 168. With the same character throughout, a
// lookup gives the same answer at whatever hour the test runs.
const std::string kAllHours(168, '1');
const std::string kNoHours(168, '0');

// The default general section, no tasks, and nothing seen by the stand-ins.
class Schedule : public testing::Test {
 protected:
  // Besides the framework, some tests call this by hand to start each case of a loop from the same
  // state.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EmptyScrubbingFiles();
    // A fatal failure inside the helper returns only from the helper, so it has to be asked for
    // here before going on with files in an unknown state.
    if (HasFatalFailure()) return;
    ASSERT_EQ(ORVASpaceDataScrubbingGeneralSectionReset(), 0);
    gScheduler = Scheduler{};
    gWorld = World{};
    ClearSyslog();
  }

  // The setter answers 1 for success and 0 for failure, unlike the other functions tested here,
  // which use 0 and -1.
  static int Set(const char* start, const char* plan, const char* interval, const char* enabled, const char* option,
                 unsigned char newRound = 0) {
    return ORVASpaceDataScrubbingSchedulePlanSet(start, plan, interval, enabled, option, newRound);
  }
};

TEST_F(Schedule, TheHourLookupReadsThePlan) {
  struct Case {
    std::string plan;
    int answer;
    int allowed;
  };
  const Case cases[] = {
      {kAllHours, 0, 1},
      {kNoHours, 0, 0},
      {std::string(168, '2'), -1, 7},
      {"", -1, 7},
  };
  for (const auto& c : cases) {
    SetGeneral({{"scheduleplan", c.plan}});
    // 7 is neither of the two valid answers, so a failing lookup that still wrote a result would
    // be seen.
    int allowed = 7;
    EXPECT_EQ(ORVASpaceDataScrubbingScheduleCanTrigger(&allowed), c.answer) << c.plan;
    EXPECT_EQ(allowed, c.allowed) << c.plan;
  }
  // One line from the plan of '2's and one from the empty plan. The two valid plans log nothing of
  // the kind.
  EXPECT_EQ(LinesWith("Scrubbing:Unknown schrdule plan type").size(), 2u);
}

TEST_F(Schedule, TheHourLookupFailsWithoutAPlan) {
  // The default section holds a plan, so the key is only missing once the section is gone.
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection(kGeneral), 0);
  int allowed = 7;
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleCanTrigger(&allowed), -1);
  EXPECT_EQ(allowed, 7);
  EXPECT_EQ(Logged("Scrubbing:Failed to get key 'scheduleplan'"), 1u);
}

TEST_F(Schedule, TheNextStartTime) {
  // Taken before the calls, so a start computed during the test cannot be earlier than this.
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kUntouched = 12345;
  constexpr std::time_t kYear2100 = 4102444800;
  struct Case {
    const char* start;
    const char* next;
    const char* interval;
    int answer;
    std::optional<std::time_t> value;  // nothing: checked below
    const char* logged;
  };
  // A start of "0" or an empty interval means no schedule: success, with the value untouched. An
  // unknown interval fails even though the next start lies in the future and needs no step, and a
  // next start that is no number fails as well.
  const Case cases[] = {
      {"0", "1700000000", "1", 0, kUntouched, "Scrubbing:Schedule is not set, can't set next round time"},
      {"1700000000", "1700000000", "", 0, kUntouched, "Scrubbing:Schedule is not set, can't set next round time"},
      {"1700000000", "4102444800", "1", 0, kYear2100, nullptr},
      {"1700000000", "4102444800", "0", -1, kUntouched, "Scrubbing:Unknown interval type"},
      {"1700000000", "4102444800", "5", -1, kUntouched, "Scrubbing:Unknown interval type"},
      {"1700000000", "soon", "1", -1, kUntouched, nullptr},
      // 2 January 1970 00:00, a year at a time: 2 January of this year or the next.
      {"1700000000", "86400", "4", 0, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    ClearSyslog();
    SetGeneral({{"schedulestarttime", c.start}, {"schedulenextstarttime", c.next}, {"scheduleinterval", c.interval}});
    std::time_t value = kUntouched;
    EXPECT_EQ(ORVASpaceDataSrubbingNextScheTimeGet(&value), c.answer) << c.next << " " << c.interval;
    // The expected value of the yearly case depends on today's date, so its calendar fields and a
    // range are checked instead.
    if (c.value) {
      EXPECT_EQ(value, *c.value) << c.next << " " << c.interval;
    } else {
      std::tm utc{};
      ::gmtime_r(&value, &utc);
      EXPECT_GE(value, now);
      // The next 2 January is at most a year away, and 366 days also cover a leap year.
      EXPECT_LT(value, now + 366 * 86400);
      EXPECT_EQ(utc.tm_mon, 0);
      EXPECT_EQ(utc.tm_mday, 2);
      EXPECT_EQ(utc.tm_hour, 0);
    }
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.logged;
    }
  }
}

TEST_F(Schedule, TheNextStartTimeFailsOnAMissingKey) {
  // Setting only the other two keys would leave the default next start time in the section, so the
  // section is removed first.
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection(kGeneral), 0);
  SetGeneral({{"schedulestarttime", "1700000000"}, {"scheduleinterval", "1"}});
  std::time_t value = 1;
  EXPECT_EQ(ORVASpaceDataSrubbingNextScheTimeGet(&value), -1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(
      LinesWith("Scrubbing:Failed to get value of key 'schedulenextstarttime' of section 'ScrubbingGeneral'").size(),
      1u);
}

// A NULL text, a plan beyond the week and a line break (which would start a key of its own in the file) are refused
// before anything is written or registered.
TEST_F(Schedule, SettingRefusesBadTexts) {
  // One hour more than the 168 of a week, the smallest length that is refused.
  const std::string longPlan(169, '1');
  struct Case {
    const char* name;
    const char* start;
    const char* plan;
    const char* interval;
    const char* enabled;
    const char* option;
  };
  const Case cases[] = {
      {"no start", nullptr, kAllHours.c_str(), "1", "1", "run_all_time"},
      {"no plan", "1700000000", nullptr, "1", "1", "run_all_time"},
      {"no interval", "1700000000", kAllHours.c_str(), nullptr, "1", "run_all_time"},
      {"no enabled text", "1700000000", kAllHours.c_str(), "1", nullptr, "run_all_time"},
      {"no option", "1700000000", kAllHours.c_str(), "1", "1", nullptr},
      {"a used plan of 169 hours", "1700000000", longPlan.c_str(), "1", "1", "run_setting_time"},
      {"a break in the start", "1700000000\nscheduleenabled=0", kAllHours.c_str(), "1", "1", "run_all_time"},
      {"a break in the interval", "1700000000", kAllHours.c_str(), "1\r\nx=y", "1", "run_all_time"},
      {"a break in the enabled text", "1700000000", kAllHours.c_str(), "1", "1\nx=y", "run_all_time"},
      {"a break in the option", "1700000000", kAllHours.c_str(), "1", "1", "run_all_time\nx=y"},
      {"a break in a used plan", "1700000000", "1\nx=y", "1", "1", "run_setting_time"},
  };
  // Taken once before the loop: as no case may write, the files must still be the same after the
  // last one.
  const std::string before = Both();
  for (const auto& c : cases) {
    ClearSyslog();
    EXPECT_EQ(Set(c.start, c.plan, c.interval, c.enabled, c.option, 1), 0) << c.name;
    EXPECT_EQ(LinesWith("Scrubbing:Bad parameter").size(), 1u) << c.name;
  }
  EXPECT_EQ(Both(), before);
  EXPECT_TRUE(gScheduler.saved.empty());
  EXPECT_EQ(gWorld.runs, 0);
  EXPECT_TRUE(gWorld.calls.empty());
}

// Texts the setter does not store are not judged: the plan of "run_all_time", the option when switching off.
TEST_F(Schedule, SettingJudgesOnlyTheTextsItStores) {
  const std::string longPlan(200, '0');
  // With this option the setter stores a plan of 168 allowed hours in place of the given one, so
  // the 200 characters never reach the file.
  EXPECT_EQ(Set("1700000000", longPlan.c_str(), "1", "1", "run_all_time"), 1);
  EXPECT_EQ(Section(kGeneral)["scheduleplan"], kAllHours);
  // Switching off stores neither plan nor option, so a line break in the one and a null for the
  // other do no harm.
  EXPECT_EQ(Set("1700000000", "1\nx=y", "1", "0", nullptr), 1);
  EXPECT_EQ(Section(kGeneral)["scheduleenabled"], "0");
}

TEST_F(Schedule, SettingStoresTheKeysRegistersOneTaskAndRunsTheHourlyStep) {
  // Barred from Sunday 00:00 until Wednesday noon (3 * 24 + 12 = 84 hours), then allowed. Two
  // different halves show that the plan is stored as given.
  const std::string plan = std::string(84, '0') + std::string(84, '1');
  // Values that the setter would not choose itself, so that keeping them can be told from writing
  // them anew.
  SetGeneral({{"schedulenextstarttime", "1600000000"}, {"schedulestatus", "0"}});
  ASSERT_EQ(Set("1700000000", plan.c_str(), "2", "1", "run_setting_time"), 1);
  Pairs general = Section(kGeneral);
  EXPECT_EQ(general["scheduleenabled"], "1");
  EXPECT_EQ(general["schedulestarttime"], "1700000000");
  EXPECT_EQ(general["scheduleinterval"], "2");
  EXPECT_EQ(general["scheduleruntimeoption"], "run_setting_time");
  EXPECT_EQ(general["scheduleplan"], plan);
  // Without a new round the waiting schedule and a round in progress keep their state.
  EXPECT_EQ(general["schedulenextstarttime"], "1600000000");
  EXPECT_EQ(general["schedulestatus"], "0");

  const auto tasks = ScrubbingTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->appName, "#datascrubbing#");
  EXPECT_EQ(tasks[0]->command, kCommand);
  const std::map<std::string, int> fields = {
      {"state", 1},           {"simple edit form", 0},      {"can edit name", 0},
      {"can edit owner", 0},  {"can run app same time", 1}, {"can run from UI", 0},
      {"listable", 0},        {"repeat hour", 1},           {"run minute", 0},
      {"last work hour", 23},
  };
  // Compares the complete map, so the task must have had exactly these ten fields set.
  EXPECT_EQ(tasks[0]->numbers, fields);
  EXPECT_EQ(gWorld.emits, 1);
  EXPECT_EQ(gWorld.runs, 1);
  EXPECT_TRUE(gWorld.calls.empty());
}

TEST_F(Schedule, ThePlanStoredFollowsTheRunTimeOption) {
  // Only Saturday 23:00 is allowed, which cannot be mistaken for the plan of all hours that the
  // other options store.
  const std::string plan = std::string(167, '0') + "1";
  const std::pair<const char*, std::string> cases[] = {
      {"run_all_time", kAllHours},
      {"run_setting_time", plan},
      {"run_sometimes", kAllHours},
  };
  for (const auto& [option, stored] : cases) {
    ClearSyslog();
    ASSERT_EQ(Set("1700000000", plan.c_str(), "1", "1", option), 1) << option;
    // An unknown option is not refused: it is stored as given, the plan becomes all hours, and a
    // line is logged.
    EXPECT_EQ(Section(kGeneral)["scheduleplan"], stored) << option;
    EXPECT_EQ(Section(kGeneral)["scheduleruntimeoption"], option);
    const bool unknown = std::string(option) == "run_sometimes";
    EXPECT_EQ(LinesWith("Scrubbing:unknown run time setting 'run_sometimes'").size(), unknown ? 1u : 0u);
  }
}

TEST_F(Schedule, SettingsInARowLeaveOneTaskOfTheScheduleAndOthersAlone) {
  // Saved first, it gets the lowest id, which is why the last check finds it at the beginning of
  // the map.
  AddForeignTask();
  ASSERT_EQ(Set("1700000000", kAllHours.c_str(), "1", "1", "run_all_time"), 1);
  ASSERT_EQ(Set("1700000000", kAllHours.c_str(), "4", "1", "run_all_time"), 1);
  EXPECT_EQ(ScrubbingTasks().size(), 1u);
  EXPECT_EQ(gScheduler.saved.size(), 2u);
  EXPECT_EQ(gScheduler.saved.begin()->second.app, "backup");
}

TEST_F(Schedule, ANewRoundStartsFromTheStartTimeAndCancelsTheScheduledScrubbing) {
  gWorld.spaces = {"/dev/vg1"};
  gWorld.nextSpace = "/dev/vg1";
  // The space has to be running for the stop to be called. In the second half nothing runs, and
  // the new round then starts without any call.
  gWorld.running = {"/dev/vg1"};
  ASSERT_EQ(Set("1700000000", kAllHours.c_str(), "1", "1", "run_all_time", 1), 1);
  EXPECT_EQ(Section(kGeneral)["schedulenextstarttime"], "1700000000");
  EXPECT_EQ(Section(kGeneral)["schedulestatus"], "2");
  EXPECT_EQ(gWorld.calls, std::vector<std::string>{"stop /dev/vg1 5"});

  gWorld.calls.clear();
  gWorld.running.clear();
  ASSERT_EQ(Set("1800000000", kAllHours.c_str(), "1", "1", "run_all_time", 1), 1);
  EXPECT_EQ(Section(kGeneral)["schedulenextstarttime"], "1800000000");
  EXPECT_TRUE(gWorld.calls.empty());
}

// A new round whose cancel fails leaves the section as it was and registers nothing.
TEST_F(Schedule, ANewRoundThatCannotCancelWritesNothing) {
  struct Case {
    const char* name;
    int nextSpaceAnswer;
    std::string nextSpace;
    int stopAnswer;
    const char* logged;
  };
  // Each case breaks one step on the way to the stop: finding the next space, getting its list,
  // and the stop itself. Besides its own line, each one logs the common line checked below.
  const Case cases[] = {
      {"no next space", -1, "", 0, "Scrubbing:Failed to get next space to do data scrubbing"},
      {"an unknown space", 1, "/dev/vg9", 0, "Scrubbing:Failed to get data scrubbing list by space /dev/vg9"},
      {"a failed stop", 1, "/dev/vg1", -1, "Scrubbing:Failed to stop data scrubbing"},
  };
  const std::string before = Both();
  for (const auto& c : cases) {
    ClearSyslog();
    gWorld.spaces = {"/dev/vg1"};
    gWorld.running = {"/dev/vg1"};
    gWorld.nextSpaceAnswer = c.nextSpaceAnswer;
    gWorld.nextSpace = c.nextSpace;
    gWorld.stopAnswer = c.stopAnswer;
    EXPECT_EQ(Set("1700000000", kAllHours.c_str(), "1", "1", "run_all_time", 1), 0) << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    EXPECT_EQ(LinesWith("Scrubbing:Failed to stop running raid group").size(), 1u) << c.name;
  }
  EXPECT_EQ(Both(), before);
  EXPECT_TRUE(gScheduler.saved.empty());
  EXPECT_EQ(gWorld.runs, 0);
}

TEST_F(Schedule, FailuresAfterTheWriteKeepTheKeys) {
  struct Case {
    const char* name;
    bool listFails;
    bool removeFails;
    bool saveFails;
    int runAnswer;
    const char* logged;
    int runs;
  };
  const Case cases[] = {
      {"the listing", true, false, false, 0, "Scrubbing:Failed to set schedule", 0},
      {"a removal", false, true, false, 0, "Scrubbing:Failed to set schedule", 0},
      {"the save", false, false, true, 0, "Scrubbing:Failed to save task", 0},
      {"the hourly step", false, false, false, -1, "Scrubbing:Failed to run data scrubbing schedule", 1},
  };
  for (const auto& c : cases) {
    // The previous case has written the section and left its failure switches on, so the state is
    // built anew.
    SetUp();
    AddForeignTask();
    // A leftover task of the schedule, so that the removal step has something to remove and can
    // fail.
    ORVASchedTask old;
    old.app = "datascrubbing";
    ORVASchedTaskSave(&old);
    // Switched on only after the two tasks are saved, because saveFails would otherwise turn them
    // away as well.
    gScheduler.listFails = c.listFails;
    gScheduler.removeFails = c.removeFails;
    gScheduler.saveFails = c.saveFails;
    gWorld.runAnswer = c.runAnswer;
    EXPECT_EQ(Set("1700000000", kAllHours.c_str(), "3", "1", "run_all_time"), 0) << c.name;
    // The keys are written before the task is registered and the hourly step runs, and a later
    // failure does not take them back.
    EXPECT_EQ(Section(kGeneral)["scheduleinterval"], "3") << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    EXPECT_EQ(gWorld.runs, c.runs) << c.name;
  }
}

TEST_F(Schedule, SwitchingOffResetsAndKeepsTheOldPlan) {
  const std::string plan = std::string(167, '0') + "1";
  ASSERT_EQ(Set("1700000000", plan.c_str(), "1", "1", "run_setting_time", 1), 1);
  ASSERT_EQ(ScrubbingTasks().size(), 1u);
  // The first setting has already run the hourly step once. From here on the count must stay at
  // zero.
  gWorld.runs = 0;
  // Start, plan, interval and option differ from the stored ones on purpose: none of them may turn
  // up in the section after switching off.
  ASSERT_EQ(Set("1900000000", kAllHours.c_str(), "4", "0", "run_all_time", 1), 1);
  Pairs general = Section(kGeneral);
  EXPECT_EQ(general["scheduleenabled"], "0");
  EXPECT_EQ(general["schedulestatus"], "4");
  EXPECT_EQ(general["schedulestarttime"], "0");
  EXPECT_EQ(general["schedulenextstarttime"], "0");
  EXPECT_EQ(general["scheduleinterval"], "");
  EXPECT_EQ(general["scheduleplan"], plan);
  EXPECT_EQ(general["scheduleruntimeoption"], "run_setting_time");
  EXPECT_TRUE(ScrubbingTasks().empty());
  EXPECT_EQ(gWorld.runs, 0);
}

TEST_F(Schedule, TheResetSetsEveryQueuedSpaceIdleAndSwitchesOff) {
  gWorld.spaces = {"/dev/vg1", "/dev/md2"};
  // Only one of the two queued spaces runs, so the expected calls clean both but cancel just this
  // one.
  gWorld.running = {"/dev/md2"};
  SetGeneral({{"raid5datascrubbingschedule", "/dev/vg1 /dev/md2"}, {"schedulestatus", "0"}, {"scheduleenabled", "1"}});
  for (const char* space : {"/dev/vg1", "/dev/md2"}) {
    const Hash keys(Pairs{{"scrubbingstatus", "2"}, {"scrubbingscheduled", "1"}});
    ASSERT_EQ(ORVASpaceDataScrubbingSetSection(space, keys.raw), 0);
  }
  AddForeignTask();
  ORVASchedTask old;
  old.app = "datascrubbing";
  ORVASchedTaskSave(&old);
  // The preparation above may have notified the interface, and only the reset's own single call is
  // to be counted.
  gWorld.emits = 0;

  ASSERT_EQ(ORVASpaceDataScrubbingScheduleReset(), 0);
  // Spaces are handled in queue order, and a running one is cleaned before it is cancelled.
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"clean /dev/vg1", "clean /dev/md2", "cancel /dev/md2 5"}));
  for (const char* space : {"/dev/vg1", "/dev/md2"}) {
    // Only the status goes back to idle. The mark that the space is scheduled stays, as do the
    // queue and the plan in the general section.
    EXPECT_EQ(Section(space), (Pairs{{"scrubbingstatus", "0"}, {"scrubbingscheduled", "1"}})) << space;
  }
  Pairs general = Section(kGeneral);
  EXPECT_EQ(general["scheduleenabled"], "0");
  EXPECT_EQ(general["schedulestatus"], "4");
  EXPECT_EQ(general["schedulestarttime"], "0");
  EXPECT_EQ(general["schedulenextstarttime"], "0");
  EXPECT_EQ(general["scheduleinterval"], "");
  EXPECT_EQ(general["raid5datascrubbingschedule"], "/dev/vg1 /dev/md2");
  EXPECT_EQ(general["scheduleplan"], kAllHours);
  EXPECT_TRUE(ScrubbingTasks().empty());
  EXPECT_EQ(gScheduler.saved.size(), 1u);
  EXPECT_EQ(gWorld.emits, 1);
  const auto done = LinesWith("Scrubbing:Reset data scrubbing schedule");
  ASSERT_EQ(done.size(), 1u);
  // Syslog packs facility and level into one number: facility user, 1 * 8, plus level info, 6,
  // gives 14.
  EXPECT_EQ(done[0].priority, "<14>");
}

TEST_F(Schedule, TheResetOfAnEmptyOrUnwrittenQueueOnlySwitchesOff) {
  for (const bool written : {true, false}) {
    SetUp();
    // The first pass uses the default section. The second has a section without the queue key,
    // which must count as an empty queue and not as an error.
    if (!written) {
      ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection(kGeneral), 0);
      SetGeneral({{"scheduleenabled", "1"}});
    }
    EXPECT_EQ(ORVASpaceDataScrubbingScheduleReset(), 0) << written;
    EXPECT_EQ(Section(kGeneral)["schedulestatus"], "4") << written;
    EXPECT_TRUE(gWorld.calls.empty());
  }
}

// The reset stops at the first space it cannot set idle; the general section and the task stay as they were.
TEST_F(Schedule, TheResetStopsAtTheFirstFailingSpace) {
  struct Case {
    const char* name;
    std::set<std::string> spaces;
    int cleanAnswer;
    int cancelAnswer;
    bool removeFails;
    const char* logged;
    bool switchedOff;
  };
  // The first three cases fail while the spaces are handled, before anything is switched off. In
  // the last one the section is already switched off when removing the task fails, so
  // scheduleenabled reads "0" although the result is -1.
  const Case cases[] = {
      {"an unknown space", {"/dev/vg1"}, 0, 1, false, "Scrubbing:Failed to get info of space '/dev/md2'", false},
      {"a failed clean",
       {"/dev/vg1", "/dev/md2"},
       -1,
       1,
       false,
       "Scrubbing:Failed to clean all member status of '/dev/vg1'",
       false},
      {"a failed cancel", {"/dev/vg1", "/dev/md2"}, 0, 0, false, "Scrubbing:Failed to stop data scrubbing", false},
      {"a task that stays", {"/dev/vg1", "/dev/md2"}, 0, 1, true, "Scrubbing:Failed to remove task schedule", true},
  };
  for (const auto& c : cases) {
    SetUp();
    gWorld.spaces = c.spaces;
    // The first space in the queue runs, so its cancel is reached and can fail. The unknown space
    // comes second and shows that a failure further on also ends the reset.
    gWorld.running = {"/dev/vg1"};
    gWorld.cleanAnswer = c.cleanAnswer;
    gWorld.cancelAnswer = c.cancelAnswer;
    SetGeneral(
        {{"raid5datascrubbingschedule", "/dev/vg1 /dev/md2"}, {"scheduleenabled", "1"}, {"schedulestatus", "0"}});
    ORVASchedTask old;
    old.app = "datascrubbing";
    ORVASchedTaskSave(&old);
    // Set after SetUp, which replaces the whole scheduler and would clear the switch again.
    gScheduler.removeFails = c.removeFails;
    EXPECT_EQ(ORVASpaceDataScrubbingScheduleReset(), -1) << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    EXPECT_EQ(Section(kGeneral)["scheduleenabled"], c.switchedOff ? "0" : "1") << c.name;
    EXPECT_EQ(ScrubbingTasks().size(), 1u) << c.name;
  }
}

TEST_F(Schedule, TheTaskFiltersTakeOnlyTheScheduleTask) {
  // The application name must match in full: a longer name that begins the same way is not taken,
  // nor is an empty one.
  const std::pair<const char*, int> cases[] = {{"datascrubbing", 1}, {"datascrubbing2", 0}, {"", 0}, {"backup", 0}};
  for (const auto& [app, taken] : cases) {
    ORVASchedTask task;
    task.app = app;
    EXPECT_EQ(SchePlanSetTaskFilter(&task), taken) << app;
    EXPECT_EQ(ScheResetTaskFilter(&task), taken) << app;
  }
  // A null task is answered with 0, so it is not selected and not dereferenced.
  EXPECT_EQ(SchePlanSetTaskFilter(nullptr), 0);
  EXPECT_EQ(ScheResetTaskFilter(nullptr), 0);
}

}  // namespace
}  // namespace orva::test
