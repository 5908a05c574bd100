// The task scheduler: each task is a file of its own under /usr/orva/etc/schedule and one cron entry that runs it.
//
// The task file is a key file, one key per field:
//   app="datascrubbing"
//   app_name="#datascrubbing#"
//   command="orvaraidtool --method=sche-scrubbing --run"
//   state="1"  simple_edit_form="0"  can_edit_name="0"  can_edit_owner="0"  can_run_app_same_time="1"
//   can_run_from_ui="0"  listable="0"  repeat_hour="1"  run_min="0"  last_work_hour="23"  repeat="0"
//   start_year="0"  start_month="0"  start_day="0"          (0 0 0: no start date)
// The cron entry of an enabled task is "<run_min> 0-<last_work_hour>/<repeat_hour> * * * root <command>"; a disabled
// task has none.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/locks.h>
#include <orva/platform/scheduler.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "files/document.h"

// Keeps scheduled tasks on disk and turns them into cron entries. A caller allocates a task or
// lists the saved ones, changes it in memory through setters that check each value, and saves it;
// until then no change reaches the disk or cron. Two tables, one of number fields and one of text
// fields, drive the checking, the writing and the reading, so a key and its range stand in one
// place. The id ties a task to its files: -1 marks a task not saved yet, and its first save fills
// the id in.
struct ORVASchedTask {
  long id = -1;
  std::string app;
  std::string appName;
  std::string command;
  // The defaults from here on also stand for keys that a task file lacks.
  int state = 1;
  int simpleEditForm = 0;
  int canEditName = 1;
  int canEditOwner = 1;
  int canRunAppSameTime = 0;
  int canRunFromUI = 1;
  int listable = 1;
  int repeatHour = 1;
  int runMin = 0;
  int lastWorkHour = 23;
  // Stored for callers; the cron line is made from runMin, lastWorkHour and repeatHour.
  int repeat = 0;
  int startYear = 0;
  int startMonth = 0;
  int startDay = 0;
  // Linked by ORVASchedTaskListGet. Loading or resetting a task keeps it, so a listed task can be
  // loaded again without cutting the list.
  ORVASchedTask* next = nullptr;
};

namespace {

using Task = ORVASchedTask;

constexpr long kFirstTaskId = 1;
constexpr long kNewTaskId = -1;
constexpr const char* kTaskFolder = "/usr/orva/etc/schedule";
constexpr const char* kTaskFile = "/usr/orva/etc/schedule/%ld.task";
// Also sets the task files apart from the lock file in the same folder.
constexpr std::string_view kTaskSuffix = ".task";
// Held from choosing a new id until its task file is written, and by every save, so that two processes never take
// the same id nor write one task at once.
constexpr const char* kLockFile = "/usr/orva/etc/schedule/.lock";
constexpr const char* kCronFolder = "/etc/cron.d";
constexpr const char* kCronEntry = "/etc/cron.d/orva-task-%ld";
constexpr mode_t kFolderMode = 0755;
// cron skips an entry that others may write.
constexpr mode_t kFileMode = 0644;
constexpr int kExclusive = 1;

constexpr int kMinHours = 1;
constexpr int kHoursPerDay = 24;
constexpr int kLastMinute = 59;
constexpr int kLastHour = kHoursPerDay - 1;
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr int kMonthsPerYear = 12;
constexpr int kFebruary = 2;
constexpr int kLeapFebruaryDays = 29;
constexpr int kMaxDaysPerMonth = 31;
constexpr int kNoDate = 0;

// The integer fields, their keys in the task file and the values they take. A start date field is 0 only when the
// whole date is unset.
struct IntField {
  const char* key;
  int Task::* member;
  int min;
  int max;
};
// A field given to SetInt must have a row here, as its range and key are taken from that row. A
// row is also all that the writing and the reading of the file need for a new integer field.
constexpr IntField kIntFields[] = {
    {"state", &Task::state, 0, 1},
    {"simple_edit_form", &Task::simpleEditForm, 0, 1},
    {"can_edit_name", &Task::canEditName, 0, 1},
    {"can_edit_owner", &Task::canEditOwner, 0, 1},
    {"can_run_app_same_time", &Task::canRunAppSameTime, 0, 1},
    {"can_run_from_ui", &Task::canRunFromUI, 0, 1},
    {"listable", &Task::listable, 0, 1},
    {"repeat_hour", &Task::repeatHour, kMinHours, kHoursPerDay},
    {"run_min", &Task::runMin, 0, kLastMinute},
    {"last_work_hour", &Task::lastWorkHour, 0, kLastHour},
    {"repeat", &Task::repeat, 0, INT_MAX},
    {"start_year", &Task::startYear, kNoDate, kLastYear},
    {"start_month", &Task::startMonth, kNoDate, kMonthsPerYear},
    {"start_day", &Task::startDay, kNoDate, kMaxDaysPerMonth},
};

struct TextField {
  const char* key;
  std::string Task::* member;
};
constexpr TextField kTextFields[] = {
    {"app", &Task::app},
    {"app_name", &Task::appName},
    {"command", &Task::command},
};

// The month must be 1 to 12, since month - 1 indexes the table. February 1900 has 28 days, as 1900
// divides by 100 but not by 400; in 2000 and 2024 it has 29.
int DaysIn(int year, int month) {
  constexpr int kDays[kMonthsPerYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == kFebruary && leap ? kLeapFebruaryDays : kDays[month - 1];
}

// The order of the tests matters: the month is known to be in range before DaysIn uses it.
// 2023-02-29 fails because DaysIn answers 28.
bool ValidDate(int year, int month, int day) {
  return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= kMonthsPerYear && day >= 1 &&
         day <= DaysIn(year, month);
}

bool HasLineBreak(const char* text) { return std::string_view(text).find_first_of("\r\n") != std::string_view::npos; }

// Finds the field's row by comparing member pointers, so a set and a load check the same range. A
// value outside it, such as 60 for runMin, leaves the task unchanged.
int SetInt(Task* task, int Task::* member, int value) {
  if (!task) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto field = std::ranges::find(kIntFields, member, &IntField::member);
  if (value < field->min || value > field->max) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad value %d of task field %s", value, field->key);
  }
  task->*member = value;
  return 0;
}

// A line break would end the key file's line, and cron's.
int SetText(Task* task, std::string Task::* member, const char* value) {
  // Empty text passes here, even for the command; ORVASchedTaskSave is what refuses an empty
  // command.
  if (!task || !value || HasLineBreak(value)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  task->*member = value;
  return 0;
}

// "12.task" gives 12, while ".lock", ".task", "x.task" and "0.task" give nothing, so other files
// in the folder are passed over without an error.
std::optional<long> IdOfTaskFile(std::string_view name) {
  if (!orva::EndsWith(name, kTaskSuffix)) return std::nullopt;
  name.remove_suffix(kTaskSuffix.size());
  if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto id = orva::ParseInt(name);
  if (!id || *id < kFirstTaskId || *id > LONG_MAX) return std::nullopt;
  return static_cast<long>(*id);
}

// The ids of the saved tasks, in increasing order.
std::vector<long> SavedIds() {
  std::vector<long> ids;
  for (const auto& name : orva::EntriesOf(kTaskFolder)) {
    if (const auto id = IdOfTaskFile(name)) ids.push_back(*id);
  }
  // Sorted as numbers, 9 comes before 10, which text order would turn round. Store relies on the
  // last id being the highest.
  std::ranges::sort(ids);
  return ids;
}

// Empty text stands for failure: a good result has a line for each field and so is never empty.
// One line that cannot be made gives up the whole file.
std::string TaskFileText(const Task& task) {
  const auto pattern = orva::platform::files::ParsePattern(nullptr);
  if (!pattern) return {};
  orva::platform::files::Document document;
  for (const auto& field : kTextFields) {
    auto line = orva::platform::files::PairLine(*pattern, field.key, task.*field.member);
    if (!line) return {};
    document.lines.push_back(std::move(*line));
  }
  for (const auto& field : kIntFields) {
    auto line = orva::platform::files::PairLine(*pattern, field.key, std::to_string(task.*field.member));
    if (!line) return {};
    document.lines.push_back(std::move(*line));
  }
  return orva::platform::files::Render(document);
}

// cron reads "%" in a command as a line break.
std::string CronLineOf(const Task& task) {
  std::string command;
  for (const char c : task.command) {
    // "date +%F" is written as "date +\%F".
    if (c == '%') command += '\\';
    command += c;
  }
  // A runMin of 30, lastWorkHour of 20 and repeatHour of 6 give "30 0-20/6", which runs at 0:30,
  // 6:30, 12:30 and 18:30. The steps start again at midnight: every 5 hours up to 23 means 0, 5,
  // 10, 15 and 20, then 0 only four hours later.
  return orva::Format("%d 0-%d/%d * * * root %s\n", task.runMin, task.lastWorkHour, task.repeatHour, command.c_str());
}

// Answers 0, or -1 with 0x0600 when there is no such task and 0x0A00 when its file cannot be read as one.
int LoadSaved(long id, Task& task) {
  const std::string path = orva::Format(kTaskFile, id);
  orva::Owned<OLIBCSzHash> pairs;
  const int read = OLIBCFileGetPair(path.c_str(), orva::Out(pairs));
  if (read == 0) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No task %ld", id);
  if (read < 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read task file %s", path.c_str());

  // Filled aside and moved into the caller's task once all checks pass, so a failure leaves that
  // task as it was.
  Task loaded;
  loaded.id = id;
  for (const auto& field : kTextFields) {
    if (const char* value = OLIBCSzHashGetValue(pairs.get(), field.key)) loaded.*field.member = value;
  }
  for (const auto& field : kIntFields) {
    const char* value = OLIBCSzHashGetValue(pairs.get(), field.key);
    // A missing key keeps the default, so a file without "listable" loads as 1. A value that is
    // there but bad fails the whole load.
    if (!value) continue;
    const auto number = orva::ParseInt(value);
    if (!number || *number < field.min || *number > field.max) {
      return FAIL_WITH(OLIBC_ERR_READ, "Bad %s '%s' in task file %s", field.key, value, path.c_str());
    }
    loaded.*field.member = static_cast<int>(*number);
  }
  // A date set only in part, such as 2024 0 0, passes the ranges of the table and is caught here.
  const bool noDate = loaded.startYear == kNoDate && loaded.startMonth == kNoDate && loaded.startDay == kNoDate;
  if (loaded.command.empty() || (!noDate && !ValidDate(loaded.startYear, loaded.startMonth, loaded.startDay))) {
    return FAIL_WITH(OLIBC_ERR_READ, "Task file %s is damaged", path.c_str());
  }
  // The move below overwrites every field, the link included.
  loaded.next = task.next;
  task = std::move(loaded);
  return 0;
}

// A file already gone counts as removed, so a removal can be repeated and a disabled task without
// a cron entry can be saved.
bool Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  REPORT_WITH(OLIBC_ERR_WRITE, "Failed to remove %s, errno=%m", path.c_str());
  return false;
}

// The task file first: a new id is taken by it. A cron entry that cannot be written takes a new task's file away
// again, so that no task is saved that never runs.
long Store(Task& task) {
  // The lock file lies in the task folder, so the folder must be there before the lock is taken.
  if (!orva::MakeDirectory(kTaskFolder, kFolderMode) || !orva::MakeDirectory(kCronFolder, kFolderMode)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to make the folders of the task scheduler: %m");
  }
  const int lock = OLIBCFileLockByFile(kLockFile, kExclusive);
  if (lock < 0) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock %s", kLockFile);
  orva::Guard unlock([lock] { OLIBCFileUnlockByFile(lock); });

  const bool fresh = task.id == kNewTaskId;
  long id = task.id;
  if (fresh) {
    const auto ids = SavedIds();
    // With 1, 2 and 5 saved the new id is 6, as gaps are not filled. Once 5 is removed, the next
    // is 3.
    id = ids.empty() ? kFirstTaskId : ids.back() + 1;
  }
  // Made before any file is written, so a field that cannot be kept leaves the saved task as it
  // was.
  const std::string text = TaskFileText(task);
  if (text.empty()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "A field of the task cannot be kept in its file");
  const std::string taskFile = orva::Format(kTaskFile, id);
  if (!orva::ReplaceFile(taskFile, text, kFileMode)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s: %m", taskFile.c_str());
  }
  // Guards run in reverse order, so the new file goes while the lock is still held. This one also
  // runs when memory runs out while the cron line is made. A task saved earlier keeps its file.
  orva::Guard forget([&] {
    if (fresh) Remove(taskFile);
  });
  const std::string cronEntry = orva::Format(kCronEntry, id);
  if (task.state == 1) {
    if (!orva::ReplaceFile(cronEntry, CronLineOf(task), kFileMode)) {
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s: %m", cronEntry.c_str());
    }
  } else if (!Remove(cronEntry)) {
    return -1;
  }
  forget.Dismiss();
  // Set only on success: a new task that failed keeps -1 and can be saved as new again, while a
  // later save of this one replaces its own files instead of making a second task.
  task.id = id;
  return id;
}

}  // namespace

// The list pointer must be null on entry, so that no earlier list is lost, and a failure leaves it
// null. The answer is the number of tasks taken, in order of id; with none it is 0 and the list
// stays null.
int ORVASchedTaskListGet(ORVASchedTask** ppList, ORVASchedTaskFilter filter) try {
  if (!ppList || *ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::vector<std::unique_ptr<Task>> taken;
  for (const long id : SavedIds()) {
    auto task = std::make_unique<Task>();
    // One damaged file fails the whole listing, and the tasks loaded so far are freed with the
    // vector.
    if (LoadSaved(id, *task) != 0) {
      // Removed since the folder was read.
      if (OLIBCErrGet() == OLIBC_ERR_NOT_FOUND) continue;
      return FAIL_WITH(OLIBC_ERR_READ, "Failed to list the tasks");
    }
    // Only an answer of exactly 1 keeps a task; without a filter all are kept.
    if (!filter || filter(task.get()) == 1) taken.push_back(std::move(task));
  }
  // Linked from the last one back, each handed over to the list, which ORVASchedTaskListFree frees.
  ORVASchedTask* head = nullptr;
  for (auto task = taken.rbegin(); task != taken.rend(); ++task) {
    (*task)->next = head;
    head = task->release();
  }
  *ppList = head;
  // release() empties the pointers but not the vector, so its size is still the count.
  return static_cast<int>(std::ssize(taken));
}
CATCH_NO_MEMORY(-1)

ORVASchedTask* ORVASchedTaskNext(const ORVASchedTask* task) { return task ? task->next : nullptr; }

// The link is read before its task is deleted. Pointers got from ORVASchedTaskNext end with the
// list.
void ORVASchedTaskListFree(ORVASchedTask* list) {
  while (list) delete std::exchange(list, list->next);
}

ORVASchedTask* ORVASchedTaskAlloc(void) try { return new Task; }
CATCH_NO_MEMORY(nullptr)

void ORVASchedTaskFree(ORVASchedTask* task) { delete task; }

// An id of -1 resets the task to the defaults without reading the disk. 0 and ids below -1 are
// refused.
int ORVASchedTaskLoad(long taskId, ORVASchedTask* task) try {
  if (!task || (taskId != kNewTaskId && taskId < kFirstTaskId)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  if (taskId == kNewTaskId) {
    Task fresh;
    fresh.next = task->next;
    *task = std::move(fresh);
    return 0;
  }
  return LoadSaved(taskId, *task);
}
CATCH_NO_MEMORY(-1)

long ORVASchedTaskSave(ORVASchedTask* task) try {
  // Without a command cron would have nothing to run, and LoadSaved would call the file damaged.
  if (!task || task->command.empty() || (task->id != kNewTaskId && task->id < kFirstTaskId)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  return Store(*task);
}
CATCH_NO_MEMORY(-1)

int ORVASchedTaskRemove(long taskId) try {
  if (taskId < kFirstTaskId) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad task id %ld", taskId);
  // The cron entry goes first, so that no run starts from a task whose file is gone; a failure leaves the task file
  // for the next removal to find.
  if (!Remove(orva::Format(kCronEntry, taskId))) return -1;
  // An id that was never saved answers 0 too, as Remove accepts a missing file.
  if (!Remove(orva::Format(kTaskFile, taskId))) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

long ORVASchedTaskGetId(const ORVASchedTask* task) { return task ? task->id : -1; }
// The text belongs to the task: the pointer holds only until the field is set, the task is loaded
// again or it is freed. The same goes for the next two.
const char* ORVASchedTaskGetApp(const ORVASchedTask* task) { return task ? task->app.c_str() : nullptr; }
const char* ORVASchedTaskGetAppName(const ORVASchedTask* task) { return task ? task->appName.c_str() : nullptr; }
const char* ORVASchedTaskGetCommand(const ORVASchedTask* task) { return task ? task->command.c_str() : nullptr; }
// A state is 0 or 1, so -1 can only mean a null task.
int ORVASchedTaskGetState(const ORVASchedTask* task) { return task ? task->state : -1; }
int ORVASchedTaskGetRepeat(const ORVASchedTask* task) { return task ? task->repeat : -1; }

int ORVASchedTaskGetStartDate(const ORVASchedTask* task, int* pYear, int* pMonth, int* pDay) {
  // Three zeros with an answer of 0 mean that no start date is set.
  if (!task || !pYear || !pMonth || !pDay) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pYear = task->startYear;
  *pMonth = task->startMonth;
  *pDay = task->startDay;
  return 0;
}

// Changes memory only; the cron entry comes or goes at the next save.
int ORVASchedCTaskSetState(ORVASchedTask* task, int enabled) { return SetInt(task, &Task::state, enabled); }
int ORVASchedCTaskSetSimpleEditForm(ORVASchedTask* task, int value) {
  return SetInt(task, &Task::simpleEditForm, value);
}
int ORVASchedCTaskSetCanEditName(ORVASchedTask* task, int value) { return SetInt(task, &Task::canEditName, value); }
int ORVASchedCTaskSetCanEditOwner(ORVASchedTask* task, int value) { return SetInt(task, &Task::canEditOwner, value); }
int ORVASchedCTaskSetCanRunAppSameTime(ORVASchedTask* task, int value) {
  return SetInt(task, &Task::canRunAppSameTime, value);
}
int ORVASchedCTaskSetCanRunFromUI(ORVASchedTask* task, int value) { return SetInt(task, &Task::canRunFromUI, value); }
int ORVASchedCTaskSetListable(ORVASchedTask* task, int value) { return SetInt(task, &Task::listable, value); }
// With 24 the only hour that fits is 0, so the task runs once a day.
int ORVASchedCTaskSetRepeatHour(ORVASchedTask* task, int hours) { return SetInt(task, &Task::repeatHour, hours); }
int ORVASchedCTaskSetRunMin(ORVASchedTask* task, int minute) { return SetInt(task, &Task::runMin, minute); }
int ORVASchedCTaskSetLastWorkHour(ORVASchedTask* task, int hour) { return SetInt(task, &Task::lastWorkHour, hour); }
int ORVASchedCTaskSetRepeat(ORVASchedTask* task, int repeat) { return SetInt(task, &Task::repeat, repeat); }

int ORVASchedCTaskSetApp(ORVASchedTask* task, const char* app) try { return SetText(task, &Task::app, app); }
CATCH_NO_MEMORY(-1)
int ORVASchedCTaskSetAppName(ORVASchedTask* task, const char* appName) try {
  return SetText(task, &Task::appName, appName);
}
CATCH_NO_MEMORY(-1)
int ORVASchedCTaskSetCommand(ORVASchedTask* task, const char* command) try {
  // A "%" is kept as given, since the escape is added only in the cron line; the getter and a
  // reloaded task show the plain command.
  return SetText(task, &Task::command, command);
}
CATCH_NO_MEMORY(-1)

int ORVASchedCTaskSetStartDate(ORVASchedTask* task, int year, int month, int day) {
  // Checked as one date before any part is set, so the task never holds half of a new one. 0 0 0
  // is refused here.
  if (!task || !ValidDate(year, month, day)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  task->startYear = year;
  task->startMonth = month;
  task->startDay = day;
  return 0;
}
