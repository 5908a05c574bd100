// The sync of the scrubbing files with the spaces, arrays and btrfs volumes that exist, and the take-over of the
// schedule that the earlier scheduler task kept.
#include "space/scrubbing/config_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/platform/scheduler.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/schedule_migration.h"
#include "space/scrubbing/schedule_plan.h"
#include "space/scrubbing/schedule_task.h"
#include "space/scrubbing/section_keys.h"
#include "util/sz_list.h"

namespace {

using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kProgressKey;
using orva::scrubbing::kScheduledKey;
using orva::scrubbing::kStatusKey;
using orva::scrubbing::kStatusRoom;
using orva::scrubbing::kTimestampKey;
using orva::scrubbing::NewSectionHash;
using orva::scrubbing::SectionKind;

constexpr const char* kConfigFile = "/usr/orva/etc/datascrubbing.conf";
constexpr const char* kStatusDirectory = "/var/lib/datascrubbing/";
constexpr mode_t kStatusDirectoryMode = 0744;
constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
constexpr const char* kConfigCopy = "/run/space/datascrubbing.conf.tmp";
constexpr const char* kStatusCopy = "/run/space/datascrubbing.status.tmp";
constexpr const char* kHaCopy = "/var/lib/datascrubbing/datascrubbing.status.ha";
constexpr const char* kOldTaskAppName = "ORVA.WUX.TaskScheduler.ScheduleRaidDataScrubbing";

constexpr const char* kUuidKey = "uuid";
constexpr const char* kNever = "0";
// Serves both as the flag of a scheduled space and as the argument that puts a space into the
// schedule.
constexpr const char* kScheduled = "1";
// Space sections are named by path and so begin with a slash, which tells them apart from sections
// such as "md2" and "volume1".
constexpr std::string_view kSpacePrefix = "/";

// A general section that lacks one of these is replaced whole by the defaults.
constexpr const char* kGeneralKeys[] = {
    "schedulestarttime", "schedulenextstarttime",      "scheduleplan",          "schedulestatus",
    "scheduleinterval",  "raid5datascrubbingschedule", "scheduleruntimeoption", "scheduleenabled",
};

// A btrfs file-system UUID has at most 63 characters.
constexpr size_t kUuidRoom = 64;

// Treats any negative result as lack of memory. The exception ends in
// ORVASpaceDataScrubbingConfigSync, which returns -1.
void Set(orva::Owned<OLIBCSzHash>& hash, const char* key, const std::string& value) {
  OLIBCSzHash* raw = hash.get();
  if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) throw std::bad_alloc();
}

// A top-level space names itself as its parent. Other spaces are passed over throughout the sync
// and get no space section of their own.
bool IsTopLevel(const SpaceInfo& space) { return std::strcmp(space.szPath, space.szParent) == 0; }

bool HoldsBtrfs(const char* mountPoint) {
  return ORVAGetFSType(mountPoint, ORVA_GET_FS_TYPE_MOUNT_POINT) == ORVA_FS_BTRFS;
}

// Array 2 gives "md2". The "md" at the start matters: the section writer and remover recognise
// arrays by it when they keep the md list.
std::string MdSection(int mdNumber) { return orva::Format("md%d", mdNumber); }

// A btrfs volume's section is the last component of its path: "volume1" for /volume1.
std::string VolumeSection(std::string_view volumePath) {
  // For "/volume1" the last slash is at 0 and the rest from 1 is "volume1"; a name without a slash
  // is used whole. The path must not end in a slash, or the section name would be empty.
  const auto slash = volumePath.rfind('/');
  return std::string(slash == std::string_view::npos ? volumePath : volumePath.substr(slash + 1));
}

// The mount paths of a space's btrfs volumes: its own for a volume space, else those of its group's volumes.
std::vector<std::string> BtrfsVolumesOf(const SpaceInfo& space) {
  std::vector<std::string> volumes;
  // A volume space answers for itself alone and returns here, with an empty result when it is not
  // btrfs. Its group is not looked at.
  if (space.type == SPACE_TYPE_VOLUME) {
    if (HoldsBtrfs(space.szReference)) volumes.emplace_back(space.szReference);
    return volumes;
  }
  // A space without group information simply has no volumes to check, which is not an error.
  if (!space.pVgInfo) return volumes;
  for (const auto& lv : orva::Each(space.pVgInfo->pLvList)) {
    if (lv.type == SPACE_TYPE_VOLUME && HoldsBtrfs(lv.szReference)) volumes.emplace_back(lv.szReference);
  }
  return volumes;
}

// Frees the entire list from its head, so the pointers taken while walking it must not outlive the
// TaskList.
struct FreeTaskList {
  void operator()(ORVASchedTask* list) const { ORVASchedTaskListFree(list); }
};
using TaskList = std::unique_ptr<ORVASchedTask, FreeTaskList>;

// A matching space section: a run by hand ends, and whatever scrubbing still runs on the space is cancelled.
int KeepSpaceSection(const char* section, const OLIBCSzHash* stored) {
  const char* status = OLIBCSzHashGetValue(stored, kStatusKey);
  // Only a manual status is put back to idle; a missing status or another value is left as stored.
  // The write comes before the lookup below, so it also happens when the space can no longer be
  // found.
  if (status && orva::ParseInt(status) == SCRUBBING_STATUS_MANUAL &&
      ORVASpaceDataScrubbingConfigStatusSet(section, SCRUBBING_STATUS_IDLE) < 0) {
    return FAIL("Scrubbing:Failed to add section '%s' to conf", section);
  }
  orva::Owned<SpaceInfo> space;
  const int found = ORVASpaceInfoGet(section, orva::Out(space));
  if (found < 0) return FAIL("Scrubbing:Failed to get info of space '%s'", section);
  // No such space means nothing can be running on it, so the section is kept and the check
  // succeeds.
  if (found == 0) return 0;
  // The cancel call reports failure by 0, unlike the calls around it that use negative values. It
  // is made only when the space is known to be running, so an idle space cannot fail here.
  if (ORVASpaceDataScrubbingIsRunning(space.get()) == 1 &&
      ORVACancelDataScrubbingEntry(space.get(), SCRUBBING_STOP_CANCEL) == 0) {
    return FAIL("Scrubbing:Failed to stop data scrubbing of space '%s'", section);
  }
  return 0;
}

int ResetSection(const char* section, const char* identity, SectionKind kind) {
  LOG(LOG_INFO, "Scrubbing:Reset config of '%s'", section);
  // Holds only the keys to be reset. The section writer merges them, so other keys already stored
  // in the section stay.
  auto keys = NewSectionHash();
  // The new identity is stored with the reset, so the next sync finds a match and does not wipe
  // the progress made since.
  Set(keys, kUuidKey, identity);
  Set(keys, kTimestampKey, kNever);
  Set(keys, kStatusKey, std::to_string(SCRUBBING_STATUS_IDLE));
  // Each kind has its extra key: a space starts out of the schedule, an array starts with no
  // progress, and a btrfs volume has neither.
  if (kind == SectionKind::kSpace) Set(keys, kScheduledKey, kNever);
  if (kind == SectionKind::kMd) Set(keys, kProgressKey, kNever);
  if (ORVASpaceDataScrubbingSetSection(section, keys.get()) < 0)
    return FAIL("Scrubbing:Fail to add section '%s'", section);
  // A space that is not in the schedule must not stand in its queue either, or the rounds would scrub it.
  if (kind == SectionKind::kSpace && ORVASpaceDataScrubbingRemoveSpaceFromSchedule(section) < 0) {
    return FAIL("Scrubbing:Failed to remove '%s' from raid data scrubbing schedule queue", section);
  }
  return 0;
}

bool RemoveIfThere(const char* path) {
  // A file that is already gone is as good as removed; other errors stop the sync.
  if (::unlink(path) == 0 || errno == ENOENT) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to remove '%s', errno=%m", path);
  return false;
}

bool TouchIfMissing(const char* file) {
  // An existing file is left alone, so its sections survive the sync.
  if (orva::Exists(file)) return true;
  LOG(LOG_DEBUG, "file '%s' doesn't exist", file);
  if (OLIBCFileTouch(file) == 0) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to touch file '%s'", file);
  return false;
}

bool MakeFiles() {
  if (!TouchIfMissing(kConfigFile)) return false;
  // The directory must exist before the status file can be touched in it. One left by an earlier
  // run is fine, and mkdir makes only this last level, so its parent has to be there.
  if (::mkdir(kStatusDirectory, kStatusDirectoryMode) != 0 && errno != EEXIST) {
    LOG(LOG_ERR, "Scrubbing:Failed to mkdir %s", kStatusDirectory);
    return false;
  }
  return TouchIfMissing(kStatusFile);
}

// Whether the general section had to be written afresh; nothing on failure.
std::optional<bool> RegenerateGeneralIfBroken() {
  auto general = NewSectionHash();
  OLIBCSzHash* raw = general.get();
  // A section that is in neither file is not a failure here: the hash stays empty, the key test
  // below fails and the defaults are written.
  if (ORVASpaceDataScrubbingGetSection(kGeneralSection, &raw) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to check and update '%s'", kGeneralSection);
    return std::nullopt;
  }
  bool whole = true;
  // Asks only whether each key is present, not whether its value makes sense; an empty queue or
  // interval passes. One missing key is enough to have all eight rewritten.
  for (const char* key : kGeneralKeys) whole = whole && OLIBCSzHashGetValue(raw, key);
  if (whole) return false;
  LOG(LOG_ERR, "Scrubbing:Section '%s' not found or some key in section not found, auto generate default section",
      kGeneralSection);
  if (ORVASpaceDataScrubbingGeneralSectionReset() < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to reset '%s'", kGeneralSection);
    return std::nullopt;
  }
  return true;
}

// What the check of the spaces leaves behind for the later steps.
struct Survey {
  // Names of the sections that belong to something that exists. RemoveUnusedSections deletes the
  // others, so each check must add its name here or the section it has just kept is lost.
  std::set<std::string> validSections;
  // Some parity array has not finished its pass of the earlier schedule.
  bool parityPending = false;
};

bool CheckArrays(const SpaceInfo& space, Survey& survey) {
  for (const auto& node : orva::Each(space.pRaidList)) {
    // Without the array's data its section could not be marked as valid and would be removed
    // later, so the sync stops instead.
    if (!node.pInfo) {
      LOG(LOG_ERR, "Scrubbing:Failed to get RAID info");
      return false;
    }
    const RAIDInfo& array = *node.pInfo;
    const std::string section = MdSection(array.mdNumber);
    // Only redundant levels get a section. If an array's level is no longer among them, its old
    // section counts as unused and is removed.
    if (array.level & RAID_LEVELS_REDUNDANT) {
      if (orva::scrubbing::DataScrubbingSpaceConfigCheck(section.c_str(), array.szUUID, SectionKind::kMd) < 0) {
        LOG(LOG_ERR, "Scrubbing:Failed to check and update '%s'", section.c_str());
        return false;
      }
      survey.validSections.insert(section);
    }
    if (array.level & RAID_LEVELS_PARITY) {
      // Read after the check above, because a section which that check has just written holds a
      // status to read, and a missing status would end the sync.
      char status[kStatusRoom] = "";
      if (ORVASpaceDataScrubbingGetSectionValue(section.c_str(), kStatusKey, status, sizeof status) < 0) {
        LOG(LOG_ERR, "Scrubbing:Failed to get status of '%s'", section.c_str());
        return false;
      }
      // Once set, the flag stays set: with "1" for md2 and "0" for md3 the result is true whatever
      // order they come in. MigrateTask uses it to choose the next start.
      survey.parityPending = survey.parityPending || std::string_view(status) != "1";
    }
  }
  return true;
}

bool CheckVolumes(const SpaceInfo& space, Survey& survey) {
  for (const std::string& volume : BtrfsVolumesOf(space)) {
    char uuid[kUuidRoom] = "";
    // The file system's own UUID is the identity, so a volume made anew under the same path gets a
    // fresh section.
    if (ORVAFSGetBTRFSUuid(volume.c_str(), uuid, sizeof uuid) < 0) {
      LOG(LOG_ERR, "Scrubbing:Fail to get uuid of %s", volume.c_str());
      return false;
    }
    const std::string section = VolumeSection(volume);
    if (orva::scrubbing::DataScrubbingSpaceConfigCheck(section.c_str(), uuid, SectionKind::kVolume) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to check and update volume '%s'", section.c_str());
      return false;
    }
    // Added only once the check has succeeded; any failure before this ends the whole sync, so a
    // volume that could not be read does not lose its section.
    survey.validSections.insert(section);
  }
  return true;
}

bool CheckSpaces(SpaceInfo* spaces, Survey& survey) {
  for (const auto& space : orva::Each(spaces)) {
    if (!IsTopLevel(space)) continue;
    // The path names the section and the UUID identifies its owner, so a different space that
    // takes over an old path does not inherit its state.
    if (orva::scrubbing::DataScrubbingSpaceConfigCheck(space.szPath, space.szUUID, SectionKind::kSpace) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to check and update space '%s'", space.szPath);
      return false;
    }
    survey.validSections.insert(space.szPath);
    // Arrays and volumes are reached through their top-level space only.
    if (!CheckArrays(space, survey) || !CheckVolumes(space, survey)) return false;
  }
  return true;
}

bool RemoveUnusedSection(const std::string& name) {
  LOG(LOG_ERR, "Remove unused section '%s' in config", name.c_str());
  if (ORVASpaceDataScrubbingRemoveSection(name.c_str()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove section %s", name.c_str());
    return false;
  }
  // Only spaces stand in the schedule queue, so sections of arrays and volumes need no second
  // step.
  if (orva::StartsWith(name, kSpacePrefix) && ORVASpaceDataScrubbingRemoveSpaceFromSchedule(name.c_str()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove '%s' from raid data scrubbing schedule queue", name.c_str());
    return false;
  }
  return true;
}

bool RemoveUnusedSections(const std::set<std::string>& valid) {
  orva::Owned<OLIBCSzList> sections;
  // Looking through the status file alone is enough for sections written by ResetSection: "uuid"
  // is not among the configuration keys, so each of them has at least that key here.
  if (OLIBCFileEnumSection(kStatusFile, orva::Out(sections)) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to enum section in file '%s'", kStatusFile);
    return false;
  }
  for (const std::string& name : orva::ItemsOf(sections.get())) {
    // The general section belongs to no space, array or volume and is not in the set, so it has to
    // be spared by name.
    if (name == kGeneralSection || valid.contains(name)) continue;
    if (!RemoveUnusedSection(name)) return false;
  }
  return true;
}

// Writes the schedule that one earlier task kept into the general section and removes the task; false when its date
// or repeat code cannot be taken over or a write fails.
bool MigrateTask(const ORVASchedTask* task, bool parityPending) {
  int year = 0, month = 0, day = 0;
  // A date that cannot be read and one that gives no local midnight both leave this empty, so the
  // single test below covers both.
  const auto start = ORVASchedTaskGetStartDate(task, &year, &month, &day) == 0
                         ? orva::scrubbing::LocalMidnight(year, month, day)
                         : std::nullopt;
  if (!start) {
    LOG(LOG_ERR, "Scrubbing:Failed to get timestamp");
    return false;
  }
  // The repeat code becomes the stored interval name, and that becomes a number of months. Either
  // step may find nothing, and the test of the months below covers both, which makes the later use
  // of the interval valid.
  const auto interval = orva::scrubbing::IntervalOfRepeat(ORVASchedTaskGetRepeat(task));
  const auto months = interval ? orva::scrubbing::IntervalMonths(*interval) : std::nullopt;
  if (!months) {
    LOG(LOG_ERR, "Scrubbing:Failed to update schedule plan");
    return false;
  }
  // A round of the earlier schedule that some parity array has not finished goes on at once.
  const auto next =
      parityPending ? start : orva::scrubbing::FirstStartNotBefore(year, month, day, *months, ::time(nullptr));
  if (!next) {
    LOG(LOG_ERR, "Scrubbing:Failed to get timestamp");
    return false;
  }
  // Five keys are merged into the general section. The plan, the run-time option and the queue are
  // not named here and keep their stored values.
  auto keys = NewSectionHash();
  Set(keys, "schedulestarttime", std::to_string(*start));
  Set(keys, "schedulenextstarttime", std::to_string(*next));
  Set(keys, "scheduleinterval", std::string(*interval));
  Set(keys, "schedulestatus", std::to_string(SCRUBBING_SCHEDULE_WAITING));
  // Only state 1 carries over as enabled; any other answer leaves the schedule off.
  Set(keys, "scheduleenabled", ORVASchedTaskGetState(task) == 1 ? "1" : "0");
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, keys.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set section '%s'", kGeneralSection);
    return false;
  }
  // The task is removed only after its schedule has been stored. If the write fails, the task is
  // still there and the next sync can take it over again.
  if (ORVASchedTaskRemove(ORVASchedTaskGetId(task)) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove task %ld", ORVASchedTaskGetId(task));
    return false;
  }
  return true;
}

// Every top-level space that can be scrubbed joins the migrated schedule, and the hourly step runs once.
bool ScheduleAllSpaces() {
  orva::Owned<SpaceInfo> spaces;
  // Lists the spaces anew rather than using the caller's list.
  if (ORVASpaceInfoEnum(SPACE_TYPES_NO_CACHE, orva::Out(spaces)) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to enum space info");
    LOG(LOG_ERR, "Scrubbing:Failed update schedule list");
    return false;
  }
  for (const auto& space : orva::Each(spaces.get())) {
    // Both tests must pass: the space is its own parent, and it is reported as able to be
    // scrubbed.
    if (IsTopLevel(space) && ORVASpaceSupportDataScrubbing(&space) == 1) {
      ORVASpaceDataScrubbingScheduleSet(&space, kScheduled);
    }
  }
  if (ORVASpaceDataScrubbingScheRun() < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to run data scrubbing scheduler");
    return false;
  }
  return true;
}

// Takes the schedule over from the tasks of the earlier scheduler, when there are any, and removes them.
bool MigrateOldTasks(bool parityPending) {
  ORVASchedTask* raw = nullptr;
  // The filter leaves only tasks for which DataScrubbingIsOldScheTask returns 1.
  const int listed = ORVASchedTaskListGet(&raw, orva::scrubbing::DataScrubbingIsOldScheTask);
  // Takes ownership before the result is tested, so the list is freed on every way out.
  const TaskList tasks(raw);
  if (listed < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get task list");
    return false;
  }
  if (listed == 0) return true;
  LOG(LOG_INFO, "Scrubbing:migrate 6.1 data scrubbing schedule to 6.2 data scrubbing schedule");
  // All tasks write the same keys of the general section, so with several of them the schedule of
  // the last one remains. The first failure stops the loop, and the tasks not yet reached stay in
  // place.
  for (const ORVASchedTask* task = tasks.get(); task; task = ORVASchedTaskNext(task)) {
    if (!MigrateTask(task, parityPending)) return false;
  }
  // Reached only when every earlier task has been taken over, so the new task is not saved beside
  // an old one that failed to migrate.
  if (!orva::scrubbing::SaveScheduleTask()) {
    LOG(LOG_ERR, "Scrubbing:Failed to save schedule task");
    return false;
  }
  return ScheduleAllSpaces();
}

// After the general section was written afresh, with an empty queue: the normal spaces that can be scrubbed are put
// in, and every space whose flag still says it is scheduled is queued again, or it would never be scrubbed.
bool RequeueSpaces(SpaceInfo* spaces) {
  for (const auto& space : orva::Each(spaces)) {
    if (!IsTopLevel(space)) continue;
    if (ORVASpaceSupportDataScrubbing(&space) == 1 && ORVASpaceIsNormal(&space) == 1) {
      ORVASpaceDataScrubbingScheduleSet(&space, kScheduled);
    }
    // Asked after the call above, so the answer reflects a flag that was just set as well as one
    // kept from before. It also covers spaces that are not normal at the moment but were scheduled
    // earlier.
    if (ORVASpaceDataScrubbingIsScheduled(space.szPath) == 1 &&
        ORVASpaceDataScrubbingAddSpaceToSchedule(space.szPath) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to add '%s' to raid data scrubbing schedule queue", space.szPath);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace orva::scrubbing {

int DataScrubbingSpaceConfigCheck(const char* section, const char* identity, SectionKind kind) {
  if (!section || !identity) return FAIL("Scrubbing:Bad parameter");
  auto stored = NewSectionHash();
  OLIBCSzHash* raw = stored.get();
  // Needs no test for a missing section: the hash then stays empty, no uuid is found and the
  // section is reset.
  if (ORVASpaceDataScrubbingGetSection(section, &raw) < 0) return FAIL("Scrubbing:Failed to get section '%s'", section);
  const char* uuid = OLIBCSzHashGetValue(raw, kUuidKey);
  // An exact comparison decides. If "md2" is stored with one UUID and the array now has another,
  // the old timestamp, status and progress are replaced.
  if (!uuid || std::string_view(uuid) != identity) return ResetSection(section, identity, kind);
  // Arrays and volumes with a matching identity are left as they are; only spaces have a manual
  // status to end and a run to cancel.
  return kind == SectionKind::kSpace ? KeepSpaceSection(section, raw) : 0;
}

// Passed to the task list as its filter: 1 takes the task, and 0 passes over it, also when the
// task or its application name is null.
int DataScrubbingIsOldScheTask(const ORVASchedTask* task) {
  if (!task) return 0;
  const char* appName = ORVASchedTaskGetAppName(task);
  return appName && std::string_view(appName) == kOldTaskAppName ? 1 : 0;
}

}  // namespace orva::scrubbing

int ORVASpaceDataScrubbingConfigSync(void) try {
  LOG(LOG_INFO, "Scrubbing:start sync data scrubbing config");
  // The next read makes the copies again from the real files.
  if (!RemoveIfThere(kConfigCopy) || !RemoveIfThere(kStatusCopy) || !MakeFiles()) return -1;

  // Comes after the files are made, because reading a section fails when a real file is missing
  // and no copies exist. It also comes before the steps below that work on the schedule, so they
  // find a complete general section.
  const std::optional<bool> regenerated = RegenerateGeneralIfBroken();
  if (!regenerated) return -1;

  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_NO_CACHE, orva::Out(spaces)) < 0)
    return FAIL("Scrubbing:Failed to enum space info");
  Survey survey;
  // Must finish before unused sections are removed, since it fills the set of valid names, and
  // before the migration, which needs its finding about parity arrays.
  if (!CheckSpaces(spaces.get(), survey)) return -1;
  if (!RemoveUnusedSections(survey.validSections)) return FAIL("Scrubbing:Failed to remove unused section in config");
  if (!MigrateOldTasks(survey.parityPending)) return FAIL("Scrubbing:Failed to update task scheduler");
  // Uses the answer from the start of the sync. When the section was whole, its queue was never
  // emptied and is left alone.
  if (*regenerated && !RequeueSpaces(spaces.get())) return -1;

  // A copy left over from an HA pair that no longer runs has to go:
  // ORVASpaceDataScrubbingConfigMigrate takes any copy it finds for the peer's state and would
  // bring old values back.
  if (ORVAHAIsRunning() != 1 && orva::Exists(kHaCopy) && ::unlink(kHaCopy) != 0) {
    return FAIL("Scrubbing:Failed to remove '%s'", kHaCopy);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
