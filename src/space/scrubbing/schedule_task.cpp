// The scheduler task of the data-scrubbing schedule.
#include "space/scrubbing/schedule_task.h"

#include <syslog.h>

#include <memory>
#include <string_view>

#include <orva/storage/data_scrubbing_schedule.h>

#include "base/log.h"
#include "base/owned.h"

namespace {

constexpr long kNewTaskId = -1;
constexpr int kEnabled = 1;
constexpr int kNo = 0;
constexpr int kYes = 1;
constexpr int kEveryHour = 1;
constexpr int kAtMinuteZero = 0;
constexpr int kUpToLastHour = 23;
constexpr const char* kApp = "datascrubbing";
constexpr const char* kAppName = "#datascrubbing#";
constexpr const char* kCommand = "orvaraidtool --method=sche-scrubbing --run";

struct FreeTaskList {
  void operator()(ORVASchedTask* list) const { ORVASchedTaskListFree(list); }
};
using TaskList = std::unique_ptr<ORVASchedTask, FreeTaskList>;

using IntSetter = int (*)(ORVASchedTask*, int);
using TextSetter = int (*)(ORVASchedTask*, const char*);

// A setter paired with the value to give it. With the setters in tables, SetFields tests each
// answer in one place, and a further field needs just a new row.
struct IntField {
  IntSetter set;
  int value;
};
struct TextField {
  TextSetter set;
  const char* value;
};

// The task repeats every hour at minute 0 up to hour 23, is not listed in the user interface, and cannot be run from
// there or given another name or owner there.
constexpr IntField kIntFields[] = {
    {ORVASchedCTaskSetState, kEnabled},         {ORVASchedCTaskSetSimpleEditForm, kNo},
    {ORVASchedCTaskSetCanEditName, kNo},        {ORVASchedCTaskSetCanEditOwner, kNo},
    {ORVASchedCTaskSetCanRunAppSameTime, kYes}, {ORVASchedCTaskSetCanRunFromUI, kNo},
    {ORVASchedCTaskSetListable, kNo},           {ORVASchedCTaskSetRepeatHour, kEveryHour},
    {ORVASchedCTaskSetRunMin, kAtMinuteZero},   {ORVASchedCTaskSetLastWorkHour, kUpToLastHour},
};
constexpr TextField kTextFields[] = {
    {ORVASchedCTaskSetApp, kApp},
    {ORVASchedCTaskSetAppName, kAppName},
    {ORVASchedCTaskSetCommand, kCommand},
};

// Compares the text of App, not its address; a null task or one without an App does not match. The
// answer is an int because the two filters at the end of the file pass it on as their own.
int IsScrubbingTask(const ORVASchedTask* task) {
  if (!task) return 0;
  const char* app = ORVASchedTaskGetApp(task);
  return app && std::string_view(app) == kApp ? 1 : 0;
}

// Stops at the first setter that answers below 0 and leaves the task partly filled;
// SaveScheduleTask then drops it without saving.
bool SetFields(ORVASchedTask* task) {
  for (const auto& field : kIntFields) {
    if (field.set(task, field.value) < 0) return false;
  }
  for (const auto& field : kTextFields) {
    if (field.set(task, field.value) < 0) return false;
  }
  return true;
}

}  // namespace

namespace orva::scrubbing {

bool RemoveScheduleTasks(ORVASchedTaskFilter filter) {
  ORVASchedTask* raw = nullptr;
  const int listed = ORVASchedTaskListGet(&raw, filter);
  // Takes the list over before the answer is tested, so that whatever a failed listing left in raw
  // is freed too.
  const TaskList list(raw);
  if (listed < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get task list");
    return false;
  }
  for (const ORVASchedTask* task = list.get(); task; task = ORVASchedTaskNext(task)) {
    if (ORVASchedTaskRemove(ORVASchedTaskGetId(task)) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to remove task schedule");
      return false;
    }
  }
  return true;
}

bool SaveScheduleTask() {
  Owned<ORVASchedTask> task(ORVASchedTaskAlloc());
  // The load comes before SetFields, so that it cannot overwrite the fields set there.
  if (!task || ORVASchedTaskLoad(kNewTaskId, task.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to create task");
    return false;
  }
  if (!SetFields(task.get())) {
    LOG(LOG_ERR, "Scrubbing:Failed to set the fields of task '%s'", kApp);
    return false;
  }
  if (ORVASchedTaskSave(task.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to save task");
    return false;
  }
  return true;
}

// The order matters: the filter matches by App, so a task saved first would be removed along with
// the old ones. When a removal fails nothing is saved, so no new task is put beside one that
// stayed.
bool RegisterScheduleTask() { return RemoveScheduleTasks(SchePlanSetTaskFilter) && SaveScheduleTask(); }

}  // namespace orva::scrubbing

// Takes the same tasks as ScheResetTaskFilter; a change to IsScrubbingTask changes both.
int SchePlanSetTaskFilter(const ORVASchedTask* pTask) { return IsScrubbingTask(pTask); }

int ScheResetTaskFilter(const ORVASchedTask* pTask) { return IsScrubbingTask(pTask); }
