// The schedule of data scrubbing: the lookup of the current hour in the plan, the next round's start time, setting
// the schedule from the user interface and switching it off.
#include <syslog.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/schedule_plan.h"
#include "space/scrubbing/schedule_task.h"
#include "space/scrubbing/section_keys.h"

namespace {

using orva::Owned;
using orva::scrubbing::kEnabledKey;
using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kNextStartKey;
using orva::scrubbing::kScheduleStatusKey;
using orva::scrubbing::kStatusKey;

constexpr const char* kStartTimeKey = "schedulestarttime";
constexpr const char* kIntervalKey = "scheduleinterval";
constexpr const char* kPlanKey = "scheduleplan";
constexpr const char* kRunTimeOptionKey = "scheduleruntimeoption";

// Kept as a view so that == against a char pointer compares the text; two char pointers would
// compare addresses.
constexpr std::string_view kDisabled = "0";
constexpr std::string_view kNotSet = "0";
// The stored forms of the two, for the section writer.
constexpr const char* kDisabledText = "0";
constexpr const char* kNotSetText = "0";
constexpr std::string_view kRunAllTime = "run_all_time";
constexpr std::string_view kRunSettingTime = "run_setting_time";

// The start times are read with at most 127 characters, the interval code with at most 3, the plan with 168.
constexpr size_t kTimeRoom = 128;
constexpr size_t kIntervalRoom = 4;
constexpr size_t kPlanRoom = orva::scrubbing::kHoursOfTheWeek + 1;
// The next space of the queue is named in this much room.
constexpr size_t kSpaceNameRoom = 64;

struct FreeKeepingRecords {
  void operator()(RAIDList* list) const { RAIDListFreeKeepRAIDInfo(list); }
};
// A RAID list whose nodes point into a space record.
using KeptRAIDList = std::unique_ptr<RAIDList, FreeKeepingRecords>;

// The failure is logged here with key and value, so callers chain several calls with || and merely
// return at the first that fails.
bool Put(Owned<OLIBCSzHash>& hash, const char* key, const char* value) {
  OLIBCSzHash* raw = hash.get();
  if (OLIBCSzHashSetValue(&raw, key, value) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", key, value);
    return false;
  }
  return true;
}

bool ReadGeneral(const char* key, char* buffer, size_t size) {
  // Any answer but 0 counts as a failure, which is logged here, so callers only return.
  if (ORVASpaceDataScrubbingGetSectionValue(kGeneralSection, key, buffer, size) == 0) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", key, kGeneralSection);
  return false;
}

bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// Every text that the setter stores must be given, and none may carry a line break: the web API's texts are written
// into an ini file, where a line break would start keys of its own. The plan counts only where it is used.
bool SchedulingArgumentsSound(const char* start, const char* plan, const char* interval, const char* enabled,
                              const char* option) {
  // These four must be given even when the schedule is being switched off; the run-time option is
  // needed only when it is switched on.
  if (!start || !plan || !interval || !enabled) return false;
  // Switching off stores none of the given texts, since the reset writes values of its own, so
  // they need no further check.
  if (kDisabled == enabled) return true;
  if (!option) return false;
  const bool planUsed = kRunSettingTime == option;
  // A plan of 168 characters is accepted and one of 169 refused, because the reader's buffer holds
  // 168 and the terminator. A shorter plan passes this check.
  if (planUsed && std::strlen(plan) > orva::scrubbing::kHoursOfTheWeek) return false;
  // The plan is left out of this loop: unless the option is "run_setting_time", the given plan is
  // not stored and its content does not matter.
  for (const char* text : {start, interval, enabled, option}) {
    if (HasLineBreak(text)) return false;
  }
  return !(planUsed && HasLineBreak(plan));
}

// The plan stored for a run-time option: the plan given for "run_setting_time", every hour otherwise.
std::string StoredPlan(const char* option, const char* plan) {
  // Relies on the argument check having refused a null plan, as a string cannot be built from one.
  if (kRunSettingTime == option) return plan;
  // An unknown option is not refused: it is logged and gets the plan with every hour allowed,
  // while the setter stores the option's text as given.
  if (kRunAllTime != option) LOG(LOG_ERR, "Scrubbing:unknown run time setting '%s'", option);
  return std::string(orva::scrubbing::kHoursOfTheWeek, orva::scrubbing::kHourAllowed);
}

// Cancels the scrubbing of the space that the schedule would scrub now, when it runs.
bool CancelScheduledScrubbing() {
  char next[kSpaceNameRoom] = {};
  const int found = ORVASpaceDataScrubbingNextSpaceGet(next, sizeof(next));
  if (found < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get next space to do data scrubbing");
    return false;
  }
  // Nothing left to scrub means nothing to cancel, so this is a success.
  if (found == 0) return true;
  SpaceInfo* rawSpace = nullptr;
  RAIDList* rawArrays = nullptr;
  OLIBCSzList* rawVolumes = nullptr;
  const int listed = ORVASpaceDataScrubbingListGetBySpaceName(next, &rawSpace, &rawArrays, &rawVolumes);
  // The RAID list points into the record, so it goes first.
  const Owned<SpaceInfo> space(rawSpace);
  const KeptRAIDList arrays(rawArrays);
  const Owned<OLIBCSzList> volumes(rawVolumes);
  // The owners above already hold whatever the call handed out, so this return frees it even after
  // a failure.
  if (listed < 0 || !space) {
    LOG(LOG_ERR, "Scrubbing:Failed to get data scrubbing list by space %s", next);
    return false;
  }
  // A chosen space that is not running needs no stop and does not hold up the new settings.
  if (ORVASpaceDataScrubbingIsRunning(space.get()) != 1) return true;
  if (ORVASpaceDataScrubbingStop(space.get(), volumes.get(), arrays.get(), SCRUBBING_STOP_CANCEL) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to stop data scrubbing");
    return false;
  }
  return true;
}

// Sets one queued space idle, its members cleaned and its running scrubbing cancelled.
bool ResetQueuedSpace(const std::string& path, const OLIBCSzHash* idle) {
  Owned<SpaceInfo> space;
  const int found = ORVASpaceInfoGet(path.c_str(), Out(space));
  if (found < 1 || !space) {
    LOG(LOG_ERR, "Scrubbing:Failed to get info of space '%s'", path.c_str());
    return false;
  }
  // The hash carries just the idle status and is shared by the whole queue, so it must not be
  // changed for a single space.
  if (ORVASpaceDataScrubbingSetSection(path.c_str(), idle) < 0) {
    LOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", path.c_str());
    return false;
  }
  if (ORVASpaceDataScrubbingAllMemberStatusClean(space.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to clean all member status of '%s'", path.c_str());
    return false;
  }
  // The cancel call reports failure with 0, unlike the calls above, which use negative answers. It
  // is made only for a space that runs.
  if (ORVASpaceDataScrubbingIsRunning(space.get()) == 1 &&
      ORVACancelDataScrubbingEntry(space.get(), SCRUBBING_STOP_CANCEL) == 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to stop data scrubbing");
    return false;
  }
  return true;
}

}  // namespace

// The return value says whether the plan could be read, and pAllowed whether the hour is allowed:
// a forbidden hour answers 0 with *pAllowed at 0. On failure *pAllowed is not written.
int ORVASpaceDataScrubbingScheduleCanTrigger(int* pAllowed) try {
  if (!pAllowed) return FAIL("Scrubbing:Bad parameter");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The plan is looked up by local time, so a change of the system's time zone shifts the hours in
  // which scrubbing runs.
  if (now == static_cast<std::time_t>(-1) || !::localtime_r(&now, &local)) {
    return FAIL("Scrubbing:Failed to get current time");
  }
  char plan[kPlanRoom] = {};
  if (ORVASpaceDataScrubbingGetSectionValue(kGeneralSection, kPlanKey, plan, sizeof(plan)) < 0) {
    return FAIL("Scrubbing:Failed to get key '%s'", kPlanKey);
  }
  // Three outcomes: allowed, forbidden, or nothing for a plan that cannot be interpreted, which
  // must not pass for a forbidden hour.
  const auto allowed = orva::scrubbing::PlanAllows(plan, local);
  if (!allowed) return FAIL("Scrubbing:Unknown schrdule plan type");
  *pAllowed = *allowed ? 1 : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataSrubbingNextScheTimeGet(time_t* pNext) try {
  if (!pNext) return FAIL("Scrubbing:Bad parameter");
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return FAIL("Scrubbing:Failed to get current time");
  char start[kTimeRoom] = {};
  char stored[kTimeRoom] = {};
  char interval[kIntervalRoom] = {};
  // All three keys must be readable; an unset schedule is recognised by its values below, not by
  // missing keys.
  if (!ReadGeneral(kStartTimeKey, start, sizeof(start)) || !ReadGeneral(kNextStartKey, stored, sizeof(stored)) ||
      !ReadGeneral(kIntervalKey, interval, sizeof(interval))) {
    return -1;
  }
  // Answers success and leaves *pNext alone. The caller that ends a round starts with 0 there and
  // stores it, and a stored "0" makes the gate rest, so no further round begins.
  if (kNotSet == start || interval[0] == '\0') {
    LOG(LOG_ERR, "Scrubbing:Schedule is not set, can't set next round time");
    return 0;
  }
  // The next round is counted from the stored next start, not from the moment the last round
  // ended, so a long round does not by itself move the rhythm.
  const auto base = orva::ParseInt(stored);
  if (!base) return FAIL("Scrubbing:Bad value '%s' of key '%s'", stored, kNextStartKey);
  const auto months = orva::scrubbing::IntervalMonths(interval);
  if (!months) return FAIL("Scrubbing:Unknown interval type");
  const auto next = orva::scrubbing::NextStartTime(static_cast<std::time_t>(*base), *months, now);
  if (!next) return FAIL("Scrubbing:Failed to compute the next start time from '%s'", stored);
  *pNext = *next;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingSchedulePlanSet(const char* szStartTime, const char* szPlan, const char* szInterval,
                                          const char* szEnabled, const char* szRunTimeOption,
                                          unsigned char newRound) try {
  // This setter answers 1 for success and 0 for failure, unlike the neighbouring functions with 0
  // and -1.
  constexpr int kDone = 1;
  constexpr int kFailed = 0;
  if (!SchedulingArgumentsSound(szStartTime, szPlan, szInterval, szEnabled, szRunTimeOption)) {
    LOG(LOG_ERR, "Scrubbing:Bad parameter");
    return kFailed;
  }
  auto hash = orva::scrubbing::TryNewSectionHash();
  if (!hash) return kFailed;
  // Switching off is left wholly to the reset, which also cancels running scrubbings and removes
  // the task.
  if (kDisabled == szEnabled) {
    if (ORVASpaceDataScrubbingScheduleReset() < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to reset scrubbing schedule");
      return kFailed;
    }
    return kDone;
  }
  const std::string plan = StoredPlan(szRunTimeOption, szPlan);
  // The enabled text is stored as given, and the gate treats any text but "0" as switched on.
  if (!Put(hash, kEnabledKey, szEnabled) || !Put(hash, kStartTimeKey, szStartTime) ||
      !Put(hash, kIntervalKey, szInterval) || !Put(hash, kRunTimeOptionKey, szRunTimeOption) ||
      !Put(hash, kPlanKey, plan.c_str())) {
    return kFailed;
  }
  // Without a new round the hash holds neither the schedule status nor the next start. With one,
  // the start time becomes the next start and the status waiting, so the round begins once that
  // time has come.
  if (newRound) {
    const std::string waiting = std::to_string(SCRUBBING_SCHEDULE_WAITING);
    if (!Put(hash, kNextStartKey, szStartTime) || !Put(hash, kScheduleStatusKey, waiting.c_str())) {
      return kFailed;
    }
    // Done before the section is written, so a scrubbing that cannot be stopped returns with the
    // old settings still stored.
    if (!CancelScheduledScrubbing()) {
      LOG(LOG_ERR, "Scrubbing:Failed to stop running raid group");
      return kFailed;
    }
  }
  // Must come before the run below, which reads the general section afresh and would otherwise
  // decide by the old settings.
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, hash.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set section '%s'", kGeneralSection);
    return kFailed;
  }
  if (!orva::scrubbing::RegisterScheduleTask()) {
    LOG(LOG_ERR, "Scrubbing:Failed to set schedule");
    return kFailed;
  }
  ORVASpaceDataScrubbingScheEmitToUI();
  // Applies the settings now instead of at the next hourly call: a new round whose start time has
  // passed begins here. If this fails, the answer is kFailed although settings and task are
  // already in place.
  if (ORVASpaceDataScrubbingScheRun() < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to run data scrubbing schedule");
    return kFailed;
  }
  return kDone;
}
// Out of memory answers 0, which is this function's failure value.
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingScheduleReset(void) try {
  auto hash = orva::scrubbing::TryNewSectionHash();
  if (!hash) return -1;
  // A queue never written is an empty one: switching off must not depend on it.
  const auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kEmpty);
  if (!queue) {
    return FAIL("Scrubbing:Failed to get value of key '%s' of section '%s'", orva::scrubbing::kQueueKey,
                kGeneralSection);
  }
  const std::string idle = std::to_string(SCRUBBING_STATUS_IDLE);
  if (!Put(hash, kStatusKey, idle.c_str())) return -1;
  for (const std::string& path : *queue) {
    // The first failure ends the reset before the general section is touched, so the schedule
    // stays switched on and a repeated call goes through the queue from the start.
    if (!ResetQueuedSpace(path, hash.get())) return -1;
  }

  // A second hash, because the first holds a space's status key, which does not belong in the
  // general section.
  auto general = orva::scrubbing::TryNewSectionHash();
  if (!general) return -1;
  const std::string none = std::to_string(SCRUBBING_SCHEDULE_NONE);
  // Each value closes a path: enabled "0" and next start "0" make the gate rest, and start "0" or
  // the empty interval keeps a next start from being computed. The plan and the run-time option
  // are not among the keys written.
  if (!Put(general, kEnabledKey, kDisabledText) || !Put(general, kScheduleStatusKey, none.c_str()) ||
      !Put(general, kStartTimeKey, kNotSetText) || !Put(general, kNextStartKey, kNotSetText) ||
      !Put(general, kIntervalKey, "")) {
    return -1;
  }
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, general.get()) < 0) {
    return FAIL("Scrubbing:Fail to add section '%s'", kGeneralSection);
  }
  // Removed only after the section is stored: an hourly call that comes in between finds the
  // schedule switched off and rests.
  if (!orva::scrubbing::RemoveScheduleTasks(ScheResetTaskFilter)) return -1;
  ORVASpaceDataScrubbingScheEmitToUI();
  LOG(LOG_INFO, "Scrubbing:Reset data scrubbing schedule");
  return 0;
}
CATCH_NO_MEMORY(-1)
