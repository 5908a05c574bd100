// The task scheduler: tasks saved, loaded and listed across processes through their files, the cron entry that runs
// them, and their removal: its cron entry and its task file go, an absent task is already removed, and a file that
// cannot be removed fails the call and stays for the next removal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/scheduler.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Ids 17 and 170 share their first digits on purpose: a removal that matched file names by prefix
// would take task 170 along with task 17.
constexpr const char* kTask = "/usr/orva/etc/schedule/17.task";
constexpr const char* kCron = "/etc/cron.d/orva-task-17";
constexpr const char* kOtherTask = "/usr/orva/etc/schedule/170.task";
constexpr const char* kOtherCron = "/etc/cron.d/orva-task-170";

class Scheduler : public ::testing::Test {
 protected:
  // Each test starts with both tasks in full, as a task file and a cron entry each.
  void SetUp() override {
    fs::create_directories("/usr/orva/etc/schedule");
    fs::create_directories("/etc/cron.d");
    for (const char* path : {kTask, kCron, kOtherTask, kOtherCron}) {
      // The whole tree goes, not just a file, because a test here puts a folder with content at a
      // cron entry's path, and a plain remove would fail on one that was left behind.
      fs::remove_all(path);
      ASSERT_TRUE(ReplaceFile(path, "task\n")) << path;
    }
  }
};

TEST_F(Scheduler, RemovesTheTaskAndItsCronEntryOnly) {
  ASSERT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_FALSE(Exists(kTask));
  EXPECT_FALSE(Exists(kCron));
  EXPECT_TRUE(Exists(kOtherTask));
  EXPECT_TRUE(Exists(kOtherCron));
  // Gone already, and never made.
  EXPECT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_EQ(ORVASchedTaskRemove(99), 0);
}

TEST_F(Scheduler, RefusesIdsBelowOne) {
  // Here -1 is refused like 0, although ORVASchedTaskLoad takes -1 as the request for a new task.
  for (const long id : {0L, -1L}) {
    EXPECT_EQ(ORVASchedTaskRemove(id), -1) << id;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << id;
  }
}

TEST_F(Scheduler, AFileThatCannotBeRemovedFailsAndKeepsTheRest) {
  // A directory in the cron entry's place cannot be unlinked; the task file must stay for the next try.
  fs::remove(kCron);
  // The subfolder keeps the directory from being empty, so neither unlink nor rmdir can clear the
  // path.
  fs::create_directories(std::string(kCron) + "/held");
  EXPECT_EQ(ORVASchedTaskRemove(17), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  // The cron entry has to be dealt with before the task file. In the other order a failure would
  // leave a cron entry whose task is gone, and the id could no longer be found for another try.
  EXPECT_TRUE(Exists(kTask));
  fs::remove_all(kCron);
  // With the obstacle gone there is no cron entry left at all, and the removal still succeeds and
  // takes the task file: a missing half is no error.
  EXPECT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_FALSE(Exists(kTask));
}

constexpr const char* kScrubbingCommand = "orvaraidtool --method=sche-scrubbing --run";

// The listings are freed whatever a check finds.
struct FreeList {
  // One call on the head frees the whole listing, so a List must hold the head and not a task from
  // the middle. unique_ptr skips the call for a null pointer.
  void operator()(ORVASchedTask* list) const { ORVASchedTaskListFree(list); }
};
using List = std::unique_ptr<ORVASchedTask, FreeList>;

// The ids of a listing, in its order.
std::vector<long> IdsOf(const ORVASchedTask* list) {
  // The walk ends at the null that follows the last task, so a null list gives an empty vector.
  std::vector<long> ids;
  for (const ORVASchedTask* task = list; task; task = ORVASchedTaskNext(task)) ids.push_back(ORVASchedTaskGetId(task));
  return ids;
}

// A filter in the form ORVASchedTaskListGet expects: 1 takes the task into the listing, 0 leaves
// it out.
int TakesScrubbing(const ORVASchedTask* task) {
  return task && std::strcmp(ORVASchedTaskGetApp(task), "datascrubbing") == 0 ? 1 : 0;
}

// A new task as data scrubbing registers it.
Owned<ORVASchedTask> ScrubbingTask(const char* app = "datascrubbing") {
  Owned<ORVASchedTask> task(ORVASchedTaskAlloc());
  // Loading id -1 reads no file but sets the task up as a new one; it has no id of its own until
  // ORVASchedTaskSave hands one out. The check is an EXPECT because ASSERT macros need a function
  // that returns void.
  EXPECT_EQ(ORVASchedTaskLoad(-1, task.get()), 0);
  // The braced list runs the setters from left to right, all of them before the first answer is
  // checked, so one failure does not hide the others.
  for (const int answer :
       {ORVASchedCTaskSetState(task.get(), 1), ORVASchedCTaskSetSimpleEditForm(task.get(), 0),
        ORVASchedCTaskSetCanEditName(task.get(), 0), ORVASchedCTaskSetCanEditOwner(task.get(), 0),
        ORVASchedCTaskSetCanRunAppSameTime(task.get(), 1), ORVASchedCTaskSetCanRunFromUI(task.get(), 0),
        ORVASchedCTaskSetListable(task.get(), 0), ORVASchedCTaskSetRepeatHour(task.get(), 1),
        ORVASchedCTaskSetRunMin(task.get(), 0), ORVASchedCTaskSetLastWorkHour(task.get(), 23),
        ORVASchedCTaskSetApp(task.get(), app), ORVASchedCTaskSetAppName(task.get(), "#datascrubbing#"),
        ORVASchedCTaskSetCommand(task.get(), kScrubbingCommand)}) {
    EXPECT_EQ(answer, 0);
  }
  return task;
}

class SavedTasks : public ::testing::Test {
 protected:
  // Both folders go, not only their files. Ids therefore start at 1 in each test, and a save has
  // to make the folders itself.
  void SetUp() override {
    fs::remove_all("/usr/orva/etc/schedule");
    fs::remove_all("/etc/cron.d");
  }
};

TEST_F(SavedTasks, TheScrubbingTaskRunsEveryHourAtMinuteZeroAndLoadsBackInAnotherProcess) {
  const auto task = ScrubbingTask();
  ASSERT_EQ(ORVASchedTaskSave(task.get()), 1);
  EXPECT_EQ(ORVASchedTaskGetId(task.get()), 1);
  // The schedule is put together from three fields: the minute is the run minute 0, and the hours
  // run from 0 to the last work hour 23 in steps of the repeat hour 1, which gives "0 0-23/1". The
  // user column "root" is part of the format of files in /etc/cron.d.
  EXPECT_EQ(ReadFile("/etc/cron.d/orva-task-1"), std::string("0 0-23/1 * * * root ") + kScrubbingCommand + "\n");
  struct stat entry{};
  ASSERT_EQ(::stat("/etc/cron.d/orva-task-1", &entry), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray special
  // bit would fail the check too.
  EXPECT_EQ(entry.st_mode & 07777, 0644u);

  // Read by a process of its own, as the hourly command and the sync are.
  const pid_t child = Spawn([] {
    Owned<ORVASchedTask> loaded(ORVASchedTaskAlloc());
    // They start at -1 so that the zeros compared below can only come from the loaded task, whose
    // start date was not set.
    int year = -1, month = -1, day = -1;
    // The order matters: the load must come first, and ORVASchedTaskGetStartDate must fill the
    // three numbers before they are compared. && keeps that order and stops at the first mismatch.
    const bool same = ORVASchedTaskLoad(1, loaded.get()) == 0 && ORVASchedTaskGetId(loaded.get()) == 1 &&
                      std::strcmp(ORVASchedTaskGetApp(loaded.get()), "datascrubbing") == 0 &&
                      std::strcmp(ORVASchedTaskGetAppName(loaded.get()), "#datascrubbing#") == 0 &&
                      std::strcmp(ORVASchedTaskGetCommand(loaded.get()), kScrubbingCommand) == 0 &&
                      ORVASchedTaskGetState(loaded.get()) == 1 && ORVASchedTaskGetRepeat(loaded.get()) == 0 &&
                      ORVASchedTaskGetStartDate(loaded.get(), &year, &month, &day) == 0 && year == 0 && month == 0 &&
                      day == 0;
    // A failed EXPECT in the child would not reach the parent's results, so the outcome travels as
    // the exit status.
    return same ? 0 : 1;
  });
  const int status = Reap(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SavedTasks, EveryFieldComesBackAndAChangedTaskKeepsItsId) {
  const auto task = ScrubbingTask("other");
  // The repeat and the start date do not show in the cron line, whose day, month and weekday stay
  // "*". They can only come back from the task file.
  ASSERT_EQ(ORVASchedCTaskSetRepeat(task.get(), 7), 0);
  ASSERT_EQ(ORVASchedCTaskSetStartDate(task.get(), 2024, 2, 29), 0);
  ASSERT_EQ(ORVASchedCTaskSetCommand(task.get(), "date +%H \"a b\""), 0);
  ASSERT_EQ(ORVASchedCTaskSetRunMin(task.get(), 30), 0);
  // With minute 30, step 6 and last hour 20 the entry reads "30 0-20/6", which cron runs at 0:30,
  // 6:30, 12:30 and 18:30; the next step, 24, is past the range.
  ASSERT_EQ(ORVASchedCTaskSetRepeatHour(task.get(), 6), 0);
  ASSERT_EQ(ORVASchedCTaskSetLastWorkHour(task.get(), 20), 0);
  ASSERT_EQ(ORVASchedTaskSave(task.get()), 1);
  // cron reads "%" as a line break.
  EXPECT_EQ(ReadFile("/etc/cron.d/orva-task-1"), "30 0-20/6 * * * root date +\\%H \"a b\"\n");

  Owned<ORVASchedTask> loaded(ORVASchedTaskAlloc());
  ASSERT_EQ(ORVASchedTaskLoad(1, loaded.get()), 0);
  int year = 0, month = 0, day = 0;
  ASSERT_EQ(ORVASchedTaskGetStartDate(loaded.get(), &year, &month, &day), 0);
  EXPECT_EQ(std::vector<int>({year, month, day, ORVASchedTaskGetRepeat(loaded.get())}),
            std::vector<int>({2024, 2, 29, 7}));
  // The backslash before "%" belongs to the cron entry alone. If it were stored in the task, each
  // load and save would add another one.
  EXPECT_STREQ(ORVASchedTaskGetCommand(loaded.get()), "date +%H \"a b\"");
  EXPECT_STREQ(ORVASchedTaskGetApp(loaded.get()), "other");

  // Switched off, it keeps its file and loses its cron entry; switched on again, it gets it back.
  ASSERT_EQ(ORVASchedCTaskSetState(loaded.get(), 0), 0);
  // Saving a loaded task answers the id it already has; only a new task gets the next one.
  ASSERT_EQ(ORVASchedTaskSave(loaded.get()), 1);
  EXPECT_FALSE(Exists("/etc/cron.d/orva-task-1"));
  // Reading the file again shows that state 0 was written out, and that a task without a cron
  // entry still loads.
  ASSERT_EQ(ORVASchedTaskLoad(1, loaded.get()), 0);
  EXPECT_EQ(ORVASchedTaskGetState(loaded.get()), 0);
  ASSERT_EQ(ORVASchedCTaskSetState(loaded.get(), 1), 0);
  ASSERT_EQ(ORVASchedTaskSave(loaded.get()), 1);
  EXPECT_TRUE(Exists("/etc/cron.d/orva-task-1"));
}

TEST_F(SavedTasks, SavesAtOnceInSeveralProcessesGetIdsOfTheirOwn) {
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  // All children are started before the first is reaped. Reaping inside this loop would run the
  // saves one after another, and they would no longer compete for an id.
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(Spawn([] { return ORVASchedTaskSave(ScrubbingTask().get()) > 0 ? 0 : 1; }));
  }
  for (const pid_t child : children) {
    const int status = Reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ORVASchedTask* raw = nullptr;
  ASSERT_EQ(ORVASchedTaskListGet(&raw, nullptr), kProcesses);
  const List list(raw);
  // The ids must be exactly 1 to 6: a duplicate would mean that two processes picked the same
  // number and one overwrote the other's file.
  EXPECT_EQ(IdsOf(list.get()), std::vector<long>({1, 2, 3, 4, 5, 6}));
  // Two saves of new tasks in one process, too.
  EXPECT_EQ(ORVASchedTaskSave(ScrubbingTask().get()), 7);
  EXPECT_EQ(ORVASchedTaskSave(ScrubbingTask().get()), 8);
}

TEST_F(SavedTasks, AListingTakesWhatTheFilterTakesInTheOrderOfTheIds) {
  // Ids 2 and 10 as another process left them: 10 sorts after 2, and a new task comes after the highest.
  fs::create_directories("/usr/orva/etc/schedule");
  // Only the app and the command are given, and the task is listed all the same: the fields left
  // out take defaults.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/schedule/10.task", "app=\"datascrubbing\"\ncommand=\"true\"\n"));
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/schedule/2.task",
                          "app=\"backup\"\napp_name=\"ORVA.WUX.TaskScheduler.ScheduleRaidDataScrubbing\"\n"
                          "command=\"true\"\nstate=\"0\"\nrepeat=\"3\"\nstart_year=\"2023\"\n"
                          "start_month=\"5\"\nstart_day=\"1\"\n"));
  // A file without the .task ending is passed over; it neither counts nor fails the listing, as a
  // damaged task file would.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/schedule/notes.txt", "not a task\n"));
  // The new id is the highest plus one, 10 + 1 = 11. It is neither the first free number, 1, nor
  // the count of tasks plus one, 3.
  ASSERT_EQ(ORVASchedTaskSave(ScrubbingTask().get()), 11);

  ORVASchedTask* raw = nullptr;
  ASSERT_EQ(ORVASchedTaskListGet(&raw, nullptr), 3);
  const List all(raw);
  EXPECT_EQ(IdsOf(all.get()), std::vector<long>({2, 10, 11}));
  // The head of the listing is the task with the lowest id, 2, so the fields checked next are
  // those written to 2.task above.
  const ORVASchedTask* earlier = all.get();
  EXPECT_STREQ(ORVASchedTaskGetAppName(earlier), "ORVA.WUX.TaskScheduler.ScheduleRaidDataScrubbing");
  EXPECT_EQ(ORVASchedTaskGetState(earlier), 0);
  EXPECT_EQ(ORVASchedTaskGetRepeat(earlier), 3);
  int year = 0, month = 0, day = 0;
  ASSERT_EQ(ORVASchedTaskGetStartDate(earlier, &year, &month, &day), 0);
  EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({2023, 5, 1}));

  raw = nullptr;
  // Task 2 is left out although its app name speaks of scrubbing, because the filter compares the
  // app, which is "backup".
  ASSERT_EQ(ORVASchedTaskListGet(&raw, TakesScrubbing), 2);
  const List scrubbing(raw);
  EXPECT_EQ(IdsOf(scrubbing.get()), std::vector<long>({10, 11}));

  // None taken: the list stays NULL. A list that holds something already is refused.
  raw = nullptr;
  EXPECT_EQ(ORVASchedTaskListGet(&raw, [](const ORVASchedTask*) { return 0; }), 0);
  EXPECT_EQ(raw, nullptr);
  // The pointer is only borrowed: scrubbing still owns the list, so the refused call must not free
  // it or change it.
  ORVASchedTask* held = scrubbing.get();
  EXPECT_EQ(ORVASchedTaskListGet(&held, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // Removed, a task is listed no more.
  ASSERT_EQ(ORVASchedTaskRemove(10), 0);
  raw = nullptr;
  ASSERT_EQ(ORVASchedTaskListGet(&raw, TakesScrubbing), 1);
  // This last listing was not put into a List, so it is freed by hand.
  ORVASchedTaskListFree(raw);
}

TEST_F(SavedTasks, AbsentAndDamagedTasksFailTheirReaders) {
  Owned<ORVASchedTask> task(ORVASchedTaskAlloc());
  // A missing file and an unreadable one give different errors, so a caller can tell a task that
  // was removed from one that is damaged.
  EXPECT_EQ(ORVASchedTaskLoad(5, task.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);
  // No folder yet: nothing saved.
  ORVASchedTask* raw = nullptr;
  EXPECT_EQ(ORVASchedTaskListGet(&raw, nullptr), 0);

  fs::create_directories("/usr/orva/etc/schedule");
  // In turn: a minute past 59, a state that is not a number, a task without a command, and 29
  // February in a year that is no leap year. Values read from a file are held to the ranges that
  // the setters keep.
  for (const char* damaged :
       {"command=\"true\"\nrun_min=\"60\"\n", "command=\"true\"\nstate=\"on\"\n", "app=\"datascrubbing\"\n",
        "command=\"true\"\nstart_year=\"2023\"\nstart_month=\"2\"\nstart_day=\"29\"\n"}) {
    ASSERT_TRUE(ReplaceFile("/usr/orva/etc/schedule/5.task", damaged));
    EXPECT_EQ(ORVASchedTaskLoad(5, task.get()), -1) << damaged;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ) << damaged;
    raw = nullptr;
    // One damaged task fails the whole listing instead of being skipped, and the pointer stays
    // null, so the caller has nothing to free.
    EXPECT_EQ(ORVASchedTaskListGet(&raw, nullptr), -1) << damaged;
    EXPECT_EQ(raw, nullptr);
  }
  // -1 is missing here because it asks for a new task; other ids below 1 are errors.
  for (const long id : {0L, -2L}) {
    EXPECT_EQ(ORVASchedTaskLoad(id, task.get()), -1) << id;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << id;
  }
}

TEST_F(SavedTasks, ATaskWithoutACommandOrWithoutACronEntryIsNotSaved) {
  Owned<ORVASchedTask> task(ORVASchedTaskAlloc());
  ASSERT_EQ(ORVASchedTaskLoad(-1, task.get()), 0);
  // A new task has no command yet, and without one there would be nothing for cron to run.
  EXPECT_EQ(ORVASchedTaskSave(task.get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // A folder in the cron entry's place: the new task's file goes again, so that no task stays that never runs.
  fs::create_directories("/etc/cron.d/orva-task-1/held");
  // SetUp emptied both folders, so this task would get id 1, and the folder stands exactly where
  // its cron entry has to go.
  EXPECT_EQ(ORVASchedTaskSave(ScrubbingTask().get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_FALSE(Exists("/usr/orva/etc/schedule/1.task"));
}

TEST(TaskFields, SettersRefuseNullAndValuesOutOfRange) {
  Owned<ORVASchedTask> task(ORVASchedTaskAlloc());
  struct Case {
    const char* what;
    int answer;
  };
  ORVASchedTask* t = task.get();
  // All the calls are made on one task while the list is built; the text names the call in a
  // failure message. The values lie just past their limits: hour step 25 fails where 24 is taken,
  // and last hour 24 fails where 23 is taken. A line break in a command would put "reboot" on a
  // line of its own in the cron file.
  for (const Case& c : {
           Case{"state 2", ORVASchedCTaskSetState(t, 2)},
           Case{"listable -1", ORVASchedCTaskSetListable(t, -1)},
           Case{"repeat hour 0", ORVASchedCTaskSetRepeatHour(t, 0)},
           Case{"repeat hour 25", ORVASchedCTaskSetRepeatHour(t, 25)},
           Case{"minute 60", ORVASchedCTaskSetRunMin(t, 60)},
           Case{"last hour 24", ORVASchedCTaskSetLastWorkHour(t, 24)},
           Case{"repeat -1", ORVASchedCTaskSetRepeat(t, -1)},
           Case{"29 February 2023", ORVASchedCTaskSetStartDate(t, 2023, 2, 29)},
           Case{"31 April", ORVASchedCTaskSetStartDate(t, 2024, 4, 31)},
           Case{"month 13", ORVASchedCTaskSetStartDate(t, 2024, 13, 1)},
           Case{"a command of two lines", ORVASchedCTaskSetCommand(t, "true\nreboot")},
           Case{"no app", ORVASchedCTaskSetApp(t, nullptr)},
           Case{"no task", ORVASchedCTaskSetRunMin(nullptr, 0)},
       }) {
    EXPECT_EQ(c.answer, -1) << c.what;
  }
  // 2000 is a leap year because 400 divides it; a rule that only excluded centuries would refuse
  // this date.
  EXPECT_EQ(ORVASchedCTaskSetStartDate(t, 2000, 2, 29), 0);
  EXPECT_EQ(ORVASchedCTaskSetRepeatHour(t, 24), 0);
  EXPECT_EQ(ORVASchedTaskGetState(nullptr), -1);
  EXPECT_EQ(ORVASchedTaskGetApp(nullptr), nullptr);
  EXPECT_EQ(ORVASchedTaskNext(nullptr), nullptr);
}

}  // namespace
}  // namespace orva::test
