// The overview of the schedule as JSON: {"tasks": [{"status", "target", "next_run_time"}]}, and the request that
// the user interface refresh its list of scheduled tasks.
#include "space/scrubbing/overview.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <orva/platform/process.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/section_keys.h"

namespace orva::scrubbing {
namespace {

constexpr const char* kDisabled = "0";
// The general keys of the overview are read with at most this many characters.
constexpr size_t kGeneralValueRoom = 4;
// The pool's reuse-id text has at most 31 characters.
constexpr size_t kReuseIdRoom = 32;
// Held as string_view so that a comparison with the status word goes by its characters; two const
// char* would compare addresses.
constexpr std::string_view kWordDisabled = "disabled";
constexpr std::string_view kWordUnknown = "unknown";

constexpr const char* kWebApi = "/usr/orva/bin/orvawebapi";

struct PutJson {
  void operator()(json_object* object) const { json_object_put(object); }
};
using Json = std::unique_ptr<json_object, PutJson>;

// json-c answers null when it has no memory. Thrown as bad_alloc here, so that no later step has
// to test for null and the entry point's handler answers -1.
Json Made(json_object* object) {
  if (!object) throw std::bad_alloc();
  return Json(object);
}

// Hands the value to the array or object, which then owns it.
void Add(json_object* array, Json value) {
  // json-c takes over the reference only when the add succeeds. So the value is released first,
  // lest it be freed twice, and put by hand on failure, lest it leak.
  json_object* owned = value.release();
  if (json_object_array_add(array, owned) != 0) {
    json_object_put(owned);
    throw std::bad_alloc();
  }
}
void Add(json_object* object, const char* key, Json value) {
  json_object* owned = value.release();
  if (json_object_object_add(object, key, owned) != 0) {
    json_object_put(owned);
    throw std::bad_alloc();
  }
}

std::optional<std::string> GeneralValue(const char* key) {
  std::string buffer(kGeneralValueRoom, '\0');
  if (ORVASpaceDataScrubbingGetSectionValue(kGeneralSection, key, buffer.data(), buffer.size()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", key, kGeneralSection);
    return std::nullopt;
  }
  // The read must leave a terminator within the buffer: for "1" the first NUL is at index 1, and
  // the four characters shrink to one.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// Three answers: allowed, not allowed, or nothing when the lookup fails. OverviewStatusWord treats
// the last two differently.
std::optional<bool> CurrentHourAllowed() {
  int allowed = 0;
  if (ORVASpaceDataScrubbingScheduleCanTrigger(&allowed) < 0) return std::nullopt;
  return allowed == 1;
}

// The one task of a schedule that is on; nothing when its next start time or its targets cannot be read.
std::optional<Json> Task(const char* word) {
  time_t next = 0;
  if (ORVASpaceDataSrubbingNextScheTimeGet(&next) < 0) return std::nullopt;
  Json targets = Made(json_object_new_array());
  // A count of 0 is no failure: the task is then shown with an empty target array. On -1 the array
  // made above is freed by its Json.
  if (DataScrubbingScheTargetListGet(targets.get()) < 0) return std::nullopt;
  Json task = Made(json_object_new_object());
  Add(task.get(), "status", Made(json_object_new_string(word)));
  Add(task.get(), "target", std::move(targets));
  Add(task.get(), "next_run_time", Made(json_object_new_int64(next)));
  return task;
}

}  // namespace

// The order of the tests decides: "0" for enabled wins over any status, and paused and waiting are
// settled without the hour lookup. A running status gives "suspend" in an hour that is not
// allowed, otherwise "running".
const char* OverviewStatusWord(std::string_view scheduleStatus, std::string_view enabled,
                               const std::function<std::optional<bool>()>& hourAllowed) {
  if (enabled == kDisabled) return "disabled";
  const auto status = ParseInt(scheduleStatus);
  if (status == SCRUBBING_SCHEDULE_PAUSED) return "paused";
  if (status == SCRUBBING_SCHEDULE_WAITING) return "ready";
  // An empty optional is not equal to false, so a failed lookup does not suspend; the status alone
  // then decides between "running" and "unknown".
  if (hourAllowed() == false) return "suspend";
  if (status == SCRUBBING_SCHEDULE_RUNNING) return "running";
  return "unknown";
}

int DataScrubbingScheTargetListGet(json_object* targets) {
  // A missing key answers -1 here, while a stored but empty queue answers 0.
  const auto entries = ReadQueueEntries(MissingQueue::kFailure, kWideQueueRoom);
  if (!entries) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kQueueKey, kGeneralSection);
    return -1;
  }
  // Counts only what was appended. Spaces that are gone, not normal or without a readable reuse id
  // are passed over, so three entries with one not normal give 2.
  int count = 0;
  for (const std::string& entry : *entries) {
    Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(entry.c_str(), Out(space)) < 1) {
      LOG(LOG_ERR, "Failed to get space info of space %s", entry.c_str());
      continue;
    }
    if (ORVASpaceIsNormal(space.get()) != 1) continue;
    // Cleared for every space: a single disk answers without writing it.
    char reuseId[kReuseIdRoom] = "";
    if (ORVASpaceStoagePoolReuseIDGet(space.get(), reuseId, sizeof reuseId) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to get storage pool name of space %s", space->szPath);
      continue;
    }
    Add(targets, Made(json_object_new_string(reuseId)));
    ++count;
  }
  return count;
}

}  // namespace orva::scrubbing

int ORVASpaceDataScrubbingScheOverviewListGet(char* szBuffer, size_t cbBuffer) try {
  using namespace orva::scrubbing;
  if (!szBuffer || cbBuffer < 1) return FAIL("Scrubbing:Bad parameters");
  const auto status = GeneralValue(kScheduleStatusKey);
  if (!status) return -1;
  const auto enabled = GeneralValue(kEnabledKey);
  if (!enabled) return -1;
  const char* word = OverviewStatusWord(*status, *enabled, CurrentHourAllowed);
  Json tasks = Made(json_object_new_array());
  // With either word the answer is still a success, {"tasks": []}, and neither the next start time
  // nor the queue is read.
  if (word != kWordDisabled && word != kWordUnknown) {
    auto task = Task(word);
    if (!task) return -1;
    Add(tasks.get(), std::move(*task));
  }
  Json root = Made(json_object_new_object());
  Add(root.get(), "tasks", std::move(tasks));
  // The text belongs to root and is freed with it, so it is copied out before the return.
  const char* text = json_object_to_json_string(root.get());
  if (!text) throw std::bad_alloc();
  std::snprintf(szBuffer, cbBuffer, "%s", text);
  return 0;
}
CATCH_NO_MEMORY(-1)

void ORVASpaceDataScrubbingScheEmitToUI(void) {
  // The null ends the argument list. A failed request is only logged: the callers get no answer
  // and go on.
  if (OLIBCExecl(orva::scrubbing::kWebApi, OLIBC_EXEC_STORAGE, "--exec-emit", "api=ORVA.Storage.CGI.Storage",
                 "method=get_sche_task_list", "version=1", "runner=@administrators", nullptr) != 0) {
    LOG(LOG_ERR, "failed to emit data scrubbing schedule task");
  }
}
