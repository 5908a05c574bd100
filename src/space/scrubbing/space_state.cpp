// A space's scrubbing as the schedule and the user interface see it: its status word, its progress and the questions
// whether it is done, scheduled or running.
#include "space/scrubbing/space_state.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/fs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/space_lists.h"

namespace {

constexpr const char* kStatusKey = "scrubbingstatus";
constexpr const char* kScheduledKey = "scrubbingscheduled";
constexpr const char* kGeneralSection = "ScrubbingGeneral";
constexpr const char* kNo = "0";
constexpr const char* kYes = "1";
constexpr const char* kHealthy = "normal";
constexpr int kHashSize = 512;
// Values of the scrubbing files are read into this much room.
constexpr size_t kValueRoom = 128;

using Keys = std::map<std::string, std::string>;

// Predicates answer 0 for missing arguments.
int Refused() {
  LOG(LOG_ERR, "Scrubbing:Bad parameter");
  return 0;
}

// One value of a section; nothing, logged, when it cannot be read.
std::optional<std::string> ValueOf(const std::string& section, const char* key) {
  char value[kValueRoom] = "";
  if (ORVASpaceDataScrubbingGetSectionValue(section.c_str(), key, value, sizeof value) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", key, section.c_str());
    return std::nullopt;
  }
  return std::string(value);
}

// A status that is no whole number matches no ScrubbingStatus.
constexpr int kNoStatus = -1;

int StatusOf(const std::optional<std::string>& value) {
  if (!value) return kNoStatus;
  return static_cast<int>(orva::ParseInt(*value).value_or(kNoStatus));
}

std::optional<bool> IsDone(const std::string& section) {
  const auto value = ValueOf(section, kStatusKey);
  if (!value) return std::nullopt;
  return StatusOf(value) == SCRUBBING_STATUS_DONE;
}

// The wanted keys of a section, which must all be there.
std::optional<Keys> SectionKeys(const char* section, std::initializer_list<const char*> wanted) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.release();
  const int found = ORVASpaceDataScrubbingGetSection(section, &raw);
  hash.reset(raw);
  if (found < 1) {
    LOG(LOG_ERR, "Scrubbing:Failed to get section '%s'", section);
    return std::nullopt;
  }
  Keys keys;
  for (const char* key : wanted) {
    const char* value = OLIBCSzHashGetValue(hash.get(), key);
    if (!value) {
      LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' in hash '%s'", key, section);
      return std::nullopt;
    }
    keys[key] = value;
  }
  return keys;
}

bool AnyArrayRepairs(const SpaceInfo& space, bool& failed) {
  for (const RAIDInfo* array : orva::scrubbing::ParityArraysOf(space)) {
    uint32_t state = RAID_SYNC_IDLE;
    if (RAIDSyncStatusGet(array->szPath, &state) < 0) {
      LOG(LOG_ERR, "Scrubbing:failed to get sync status");
      failed = true;
      return false;
    }
    if (state == RAID_SYNC_REPAIR) return true;
  }
  return false;
}

bool AnyVolumeScrubs(const SpaceInfo& space) {
  for (const std::string& volume : orva::scrubbing::BtrfsVolumesOf(space)) {
    uint64_t scrubbed = 0;
    uint64_t total = 0;
    const int running = ORVAFSDataScrubbingStatus(volume.c_str(), &scrubbed, &total);
    if (running < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to get filesystem data scrubbing status of [%s]", volume.c_str());
      return false;
    }
    if (running == 1) return true;
  }
  return false;
}

bool IsRunning(const SpaceInfo& space) {
  bool failed = false;
  if (AnyArrayRepairs(space, failed)) return true;
  return !failed && AnyVolumeScrubs(space);
}

// The progress sum; a member whose status cannot be read counts as not done, so that the live counts still show.
std::optional<orva::scrubbing::Share> ProgressOf(const SpaceInfo& space) {
  orva::scrubbing::Share sum;
  const auto add = [&](const orva::scrubbing::Share& share) {
    sum.done += share.done;
    sum.total += share.total;
  };
  for (const RAIDInfo* array : orva::scrubbing::ParityArraysOf(space)) {
    const bool done = IsDone(orva::scrubbing::ArraySectionOf(*array)).value_or(false);
    add(orva::scrubbing::ArrayShare(array->ullArraySize, done, array->rebuild));
  }
  for (const std::string& volume : orva::scrubbing::BtrfsVolumesOf(space)) {
    orva::Owned<FSInfo> info;
    if (FSInfoGet(volume.c_str(), orva::Out(info)) < 1) {
      LOG(LOG_ERR, "Failed to get info of fs %s", volume.c_str());
      return std::nullopt;
    }
    const uint64_t used = info->ullTotalBytes > info->ullFreeBytes ? info->ullTotalBytes - info->ullFreeBytes : 0;
    const bool done = IsDone(orva::scrubbing::VolumeSectionOf(volume)).value_or(false);
    uint64_t scrubbed = 0;
    uint64_t total = 0;
    if (!done) {
      const int running = ORVAFSDataScrubbingStatus(volume.c_str(), &scrubbed, &total);
      if (running < 0) {
        LOG(LOG_ERR, "Scrubbing:Failed to get filesyetem data dcrubbing status of [%s]", volume.c_str());
        return std::nullopt;
      }
      if (running != 1) scrubbed = 0;
    }
    add(orva::scrubbing::VolumeShare(used, done, scrubbed));
  }
  return sum;
}

}  // namespace

int ORVASpaceDataScrubbingStatusGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer < 1) return FAIL("Scrubbing:Bad parameter");
  const auto space = SectionKeys(pSpace->szPath, {kStatusKey, kScheduledKey, "scrubbingtimestamp"});
  if (!space) return -1;
  const auto general =
      SectionKeys(kGeneralSection, {"schedulestarttime", "scheduleinterval", "scheduleenabled", "schedulestatus"});
  if (!general) return -1;

  std::string word;
  if (pSpace->status.activity != SPACE_ACTIVITY_IDLE && pSpace->status.action != SPACE_TASK_DATA_SCRUBBING) {
    word = "busy";
  } else {
    char summary[SPACE_SUMMARY_STATUS_SIZE] = "";
    if (ORVASpaceSummaryStatusGet(pSpace, summary, sizeof summary) < 0) {
      return FAIL("Scrubbing:Failed to get status of space %s", pSpace->szPath);
    }
    if (std::string_view(summary) != kHealthy) {
      word = summary;
    } else {
      const orva::scrubbing::RunFacts facts{
          .status = StatusOf(space->at(kStatusKey)),
          .running = IsRunning(*pSpace),
          .inSchedule = space->at(kScheduledKey) != kNo && general->at("scheduleenabled") != kNo,
          .scheduleStatus = StatusOf(general->at("schedulestatus")),
      };
      word = orva::scrubbing::RunWord(facts);
    }
  }
  std::snprintf(szBuffer, cbBuffer, "%s", word.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingProgressGet(const SpaceInfo* pSpace, uint64_t* pullDone, uint64_t* pullTotal) try {
  if (pullDone) *pullDone = 0;
  if (pullTotal) *pullTotal = 0;
  if (!pSpace || !pullDone || !pullTotal) return FAIL("Scrubbing:Bad Parameter");
  const auto progress = ProgressOf(*pSpace);
  if (!progress) return -1;
  *pullDone = progress->done;
  *pullTotal = progress->total;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingIsDone(const char* szSection) try {
  if (!szSection) return Refused();
  return IsDone(szSection).value_or(false) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingIsScheduled(const char* szSection) try {
  if (!szSection) return Refused();
  return ValueOf(szSection, kScheduledKey) == kYes ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingIsRunning(const SpaceInfo* pSpace) try {
  if (!pSpace) return Refused();
  return IsRunning(*pSpace) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingIsManualRunning(const SpaceInfo* pSpace) try {
  if (!pSpace) return Refused();
  const std::string manual = std::to_string(SCRUBBING_STATUS_MANUAL);
  return ValueOf(pSpace->szPath, kStatusKey) == manual && IsRunning(*pSpace) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVASpaceDataScrubbingIsAllMemberDone(const SpaceInfo* pSpace) try {
  if (!pSpace) return Refused();
  for (const RAIDInfo* array : orva::scrubbing::ParityArraysOf(*pSpace)) {
    if (!IsDone(orva::scrubbing::ArraySectionOf(*array)).value_or(false)) return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)
