// Scrubbing of one space: its start through the unit, the run over its btrfs volumes and then its md passes, its
// stop, its close when every member is done, and the cleaning of its members' sections.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/ha.h>
#include <orva/platform/notify.h>
#include <orva/platform/system.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_names.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/scrubbing/action_marker.h"
#include "space/scrubbing/md_pass.h"
#include "space/scrubbing/section_keys.h"
#include "util/sz_list.h"

namespace orva::scrubbing {
namespace {

constexpr const char* kUnitPrefix = "data-scrubbing@";
constexpr const char* kPoolNameKey = "%POOL_NAME%";
constexpr const char* kPoolDone = "StgMgrScrubPoolDone";
constexpr const char* kScheduledFailed = "StgMgrScheScrubFailed";
constexpr const char* kManualFailed = "StgMgrManualScrubFailed";
constexpr unsigned int kEventPoolDone = 0x13000120;
constexpr int kEventLog = 1;
constexpr const char* kNotScheduled = "0";
// Room for the pool's display name in a failure notification, and in the close's event and notification.
constexpr std::size_t kFailureNameRoom = 64;
constexpr std::size_t kPoolNameRoom = 256;
constexpr int kResumeScrub = 1;
constexpr int kFreshScrub = 0;
constexpr int kKeepPosition = 1;
constexpr int kResetPosition = 0;
constexpr int kHaRequestScrub = 0;
// What ORVAFSDoDataScrubbing answers for a scrub that ended without finishing.
constexpr int kScrubUnfinished = 1;

// The entries answer 1 for success and 0 for failure.
constexpr int kEntryDone = 1;
constexpr int kEntryFailed = 0;

// Logs the reason and answers 0, the failure value of the entries; FAIL serves the functions that
// answer -1.
int Refused(const char* reason) {
  LOG(LOG_ERR, "%s", reason);
  return kEntryFailed;
}

// The word that the unit's program reads from the action marker.
const char* MarkerWordOf(int trigger) {
  switch (trigger) {
    case SCRUBBING_TRIGGER_MANUAL:
      return "manual";
    case SCRUBBING_TRIGGER_SYSTEM:
      return "kernel";
    default:
      return nullptr;
  }
}

// The space's status written when a run starts; empty for a trigger outside the three.
std::string StartStatusOf(int trigger) {
  switch (trigger) {
    case SCRUBBING_TRIGGER_MANUAL:
      return std::to_string(SCRUBBING_STATUS_MANUAL);
    case SCRUBBING_TRIGGER_SCHEDULE:
      return std::to_string(SCRUBBING_STATUS_IDLE);
    case SCRUBBING_TRIGGER_SYSTEM:
      return std::to_string(SCRUBBING_STATUS_BY_SYSTEM);
    default:
      return {};
  }
}

// What a stop action means: the status written to the space's section, and whether the cancelled
// members keep their position. The pausing and suspending actions keep it; the cancel resets it,
// so the next run starts afresh.
struct StopRule {
  int status;
  int keep;
};

std::optional<StopRule> StopRuleOf(int action) {
  switch (action) {
    case SCRUBBING_STOP_PAUSE:
      return StopRule{SCRUBBING_STATUS_PAUSED, kKeepPosition};
    case SCRUBBING_STOP_PAUSE_ALL:
      return StopRule{SCRUBBING_STATUS_PAUSED_ALL, kKeepPosition};
    case SCRUBBING_STOP_SUSPEND:
      return StopRule{SCRUBBING_STATUS_SUSPENDED, kKeepPosition};
    case SCRUBBING_STOP_PAUSE_AGAIN:
      return StopRule{SCRUBBING_STATUS_PAUSED_AGAIN, kKeepPosition};
    case SCRUBBING_STOP_CANCEL:
      return StopRule{SCRUBBING_STATUS_IDLE, kResetPosition};
    default:
      return std::nullopt;
  }
}

// A btrfs volume's section is the last component of its mount path.
std::string VolumeSectionOf(const std::string& volumePath) {
  // In "/volume1" the slash is at 0, so the section is "volume1"; a path without a slash is its
  // own section.
  const auto slash = volumePath.find_last_of('/');
  return slash == std::string::npos ? volumePath : volumePath.substr(slash + 1);
}

struct FreeNodesOnly {
  void operator()(RAIDList* list) const { RAIDListFreeKeepRAIDInfo(list); }
};

// The space's scrubbing lists; the RAID list's nodes point into the space record.
struct Lists {
  std::unique_ptr<RAIDList, FreeNodesOnly> arrays;
  Owned<OLIBCSzList> volumes;
};

std::optional<Lists> ListsOf(const SpaceInfo& space) {
  RAIDList* arrays = nullptr;
  OLIBCSzList* volumes = nullptr;
  // Whatever the call put into the two pointers is owned before the answer is tested, so an early
  // return frees it. A null array list is valid and means a space without parity arrays; a null
  // volume list is a failure.
  const int built = ORVASpaceDataScrubbingListGetBySpace(&space, &arrays, &volumes);
  Lists lists{std::unique_ptr<RAIDList, FreeNodesOnly>(arrays), Owned<OLIBCSzList>(volumes)};
  if (built < 0 || !lists.volumes) return std::nullopt;
  return lists;
}

// Data scrubbing of the btrfs volumes and the md passes is only driven by the active node of a running HA pair.
bool DrivesScrubbing() { return ORVAHAIsRunning() != 1 || ORVAHAIsActive() == 1; }

// A failed lookup gives an empty name after a log line, and the callers still send their
// notification with it.
std::string PoolNameOf(const SpaceInfo& space, std::size_t room) {
  std::vector<char> name(room, '\0');
  if (ORVASpaceL10nPoolNameGet(&space, name.data(), name.size()) < 0) {
    LOG(LOG_ERR, "Failed to get storage pool ID: [%s]", space.szReference);
    return {};
  }
  return name.data();
}

std::string EnPoolNameOf(const SpaceInfo& space) {
  std::vector<char> name(kPoolNameRoom, '\0');
  if (ORVASpaceEnPoolNameGet(&space, name.data(), name.size()) < 0) {
    LOG(LOG_ERR, "Failed to get storage pool ID: [%s]", space.szReference);
    return {};
  }
  return name.data();
}

// kSkip passes to the next volume, while kFail ends the whole run with -1.
enum class VolumeStep { kSkip, kScrub, kResume, kFail };

// Whether and how a volume is scrubbed in this run.
VolumeStep VolumeStepOf(const std::string& volume) {
  SpaceFilter filter{};
  filter.szReference = volume.c_str();
  Owned<SpaceInfo> own;
  const int found = ORVASpaceInfoFilter(&filter, Out(own));
  // A volume that is no longer found is passed over, so it does not hold up the rest of the space.
  if (found < 1 || !own) return VolumeStep::kSkip;
  // This is the volume's own activity, looked up afresh, and not that of the space being scrubbed.
  // A busy volume is skipped without failing the run.
  if (own->status.activity != SPACE_ACTIVITY_IDLE) {
    LOG(LOG_ERR, "Scrubbing: %s is busy, can not do data scribbing", volume.c_str());
    return VolumeStep::kSkip;
  }
  const std::string section = VolumeSectionOf(volume);
  char status[kStatusRoom] = "";
  if (ORVASpaceDataScrubbingGetSectionValue(section.c_str(), kStatusKey, status, sizeof status) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kStatusKey, section.c_str());
    return VolumeStep::kFail;
  }
  // A volume already done is skipped, so a run taken up again does not repeat it. That is why the
  // members must be cleaned to idle when a space is closed: otherwise the next round would pass
  // over them. A volume paused with all others goes on from its position, and an idle one starts
  // afresh.
  switch (ParseInt(status).value_or(-1)) {
    case SCRUBBING_STATUS_DONE:
      return VolumeStep::kSkip;
    case SCRUBBING_STATUS_PAUSED_ALL:
      return VolumeStep::kResume;
    case SCRUBBING_STATUS_IDLE:
      return VolumeStep::kScrub;
    default:
      LOG(LOG_ERR, "Scrubbing:Unknown data scrubbing status");
      return VolumeStep::kFail;
  }
}

// The end of a round, or its next space, once a scheduled space is finished or taken out.
void MoveRoundOn(const char* configFailure, const char* runFailure) {
  // The configuration must be updated before the next step of the schedule runs; when the update
  // fails, that step is not tried. The failures are logged and not returned, as the caller has
  // already settled its own result.
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) {
    LOG(LOG_ERR, "%s", configFailure);
  } else if (ORVASpaceDataScrubbingScheRun() < 0) {
    LOG(LOG_ERR, "%s", runFailure);
  }
}

// The user is told, the space's members and status go back to not started, and a scheduled space leaves the round.
void OnVolumeFailure(const SpaceInfo& space, const std::string& volume, int trigger) {
  LOG(LOG_ERR, "Scrubbing:Filesystem [%s] data scrubbing failed", volume.c_str());
  const std::string poolName = PoolNameOf(space, kFailureNameRoom);
  const bool scheduled = trigger == SCRUBBING_TRIGGER_SCHEDULE;
  // A run by the system is reported with the same notification as a run by hand.
  ORVASpaceL10nSendNotification(scheduled ? kScheduledFailed : kManualFailed, kPoolNameKey, poolName.c_str(),
                                static_cast<const char*>(nullptr));
  // Each of these steps goes ahead even if the one before it failed, with a log line, so that one
  // failed write does not keep the space in the round.
  if (ORVASpaceDataScrubbingAllMemberStatusClean(&space) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to clean all member status of '%s'", space.szPath);
  }
  if (ORVASpaceDataScrubbingConfigStatusSet(space.szPath, SCRUBBING_STATUS_IDLE) < 0) {
    LOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", space.szPath);
  }
  if (!scheduled) return;
  // The setter answers 1 for success and 0 for failure, so a test for a negative answer would miss
  // its failures.
  if (ORVASpaceDataScrubbingScheduleSet(&space, kNotScheduled) != 1) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove %s from schedule", space.szPath);
  }
  MoveRoundOn("Scrubbing:Failed to update config", "Scrubbing:Failed to run data scrubbing schedule");
}

// A space without arrays is finished once its volumes are.
int FinishWithoutArrays(const SpaceInfo& space) {
  // The space is marked done before its members are cleaned. The cleaning writes to the members'
  // sections and not to the space's own, so the space stays done while its members are ready for
  // the next round.
  if (ORVASpaceDataScrubbingSpaceSetDone(&space) < 0) {
    return FAIL("Scrubbing:Failed to set status of '%s' to done", space.szPath);
  }
  if (ORVASpaceDataScrubbingAllMemberStatusClean(&space) < 0) {
    return FAIL("Scrubbing:Failed to clean all member status of '%s'", space.szPath);
  }
  // Just the node that drives scrubbing moves the round on, and only for a scheduled space; a
  // space run by hand ends here with success.
  if (!DrivesScrubbing() || ORVASpaceDataScrubbingIsScheduled(space.szPath) != 1) return 0;
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) return FAIL("Scrubbing:Faild to updata config");
  if (ORVASpaceDataScrubbingScheRun() < 0) return FAIL("Scrubbing:Failed to trigger next space");
  return 0;
}

// The HA peer is asked to follow, by the name it knows the space under.
int HandOverToPeer(const SpaceInfo& space) {
  // Only the answer 0, a node that is not active, ends here without a request; any other answer
  // goes on to the request. Volumes and LUNs are named by their reference, pools by their path,
  // and another type is a failure.
  if (ORVAHAIsActive() == 0) return 0;
  std::string name;
  switch (space.type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
      name = space.szReference;
      break;
    case SPACE_TYPE_POOL:
      name = space.szPath;
      break;
    default:
      return FAIL("Scrubbing:Failed to find space: data_type(%d).", static_cast<int>(space.type));
  }
  if (ORVAHADataScrubbingReqDL(static_cast<int>(space.type), name.data(), kHaRequestScrub) < 0) {
    return FAIL("Scrubbing:Failed to send data scrubbing request to remote node.");
  }
  return 0;
}

}  // namespace
}  // namespace orva::scrubbing

using namespace orva::scrubbing;
using orva::Each;

int ORVADoDataScrubbingEntry(const SpaceInfo* pSpace, int trigger) try {
  if (!pSpace) return Refused("Scrubbing:Bad parameter");
  if (pSpace->status.activity != SPACE_ACTIVITY_IDLE) {
    return Refused("Scrubbing:Space is busy, cannot do data scrubbing");
  }
  if (ORVASpaceIsNormal(pSpace) != 1) return Refused("Scrubbing:Space is abnomal, cannot do data scrubbing");
  const char* word = MarkerWordOf(trigger);
  // The schedule trigger has no marker word, so it is refused here like an unknown one, before a
  // marker is written or a unit started.
  if (!word) return Refused("Scrubbing:Unknown action type");

  // The marker must be in place before the unit starts, because the unit's program reads its word
  // from there.
  WriteActionMarker(*pSpace, word);
  const std::string unit = kUnitPrefix + std::string(pSpace->szPath);
  // The start does not wait for the unit, so the entry's success means that the start was accepted
  // and not that any scrubbing has finished.
  if (ORVACSystemdStartNoBlock(unit.c_str()) != 1) return Refused("Scrubbing:Failed to start data scrubbing");
  return kEntryDone;
}
CATCH_NO_MEMORY(kEntryFailed)

int ORVASpaceDataScrubbingStart(const SpaceInfo* pSpace, const OLIBCSzList* pslVolumes, const RAIDList* pRAIDList,
                                int trigger) try {
  // The volume list is required even when it is empty; a null array list means that the space has
  // no arrays.
  if (!pSpace || !pslVolumes) return FAIL("Scrubbing:Bad parameter");
  LOG(LOG_INFO, "Scrubbing:Start data scrubbing on space '%s'", pSpace->szPath);
  // Written before the first volume is touched, so that the status already tells who started the
  // run while it is under way.
  if (!SetKeys(pSpace->szPath, {{kStatusKey, StartStatusOf(trigger)}})) {
    return FAIL("Scrubbing:Fail to modify section '%s'", pSpace->szPath);
  }
  for (const std::string& volume : orva::ItemsOf(pslVolumes)) {
    const VolumeStep step = VolumeStepOf(volume);
    if (step == VolumeStep::kFail) return -1;
    if (step == VolumeStep::kSkip) continue;
    const int scrubbed =
        ORVAFSDoDataScrubbing(volume.c_str(), step == VolumeStep::kResume ? kResumeScrub : kFreshScrub);
    // A scrub that ended unfinished is no failure: the run answers 0 at once, leaving the later
    // volumes, the md passes and the peer's request alone. The space is not marked done and its
    // members are not cleaned.
    if (scrubbed == kScrubUnfinished) return 0;
    if (scrubbed < 0) {
      OnVolumeFailure(*pSpace, volume, trigger);
      return -1;
    }
  }
  // The arrays come after the volumes, so md passes begin once no volume is left to scrub. A space
  // with arrays is not closed here: ORVASpaceDataScrubbingUpdateAfterMdDone does that when its
  // last member is done.
  if (pRAIDList) {
    if (ORVADoDataScrubbing(pRAIDList) != 1) return FAIL("Scrubbing:Failed to do data scrubbing");
  } else if (FinishWithoutArrays(*pSpace) < 0) {
    return -1;
  }
  return HandOverToPeer(*pSpace);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingStop(const SpaceInfo* pSpace, const OLIBCSzList* pslVolumes, const RAIDList* pRAIDList,
                               int action) try {
  if (!pSpace || !pslVolumes) return FAIL("Scrubbing:Bad parameter");
  LOG(LOG_INFO, "Scrubbing:Stop data scrubbing on space '%s', action : %d", pSpace->szPath, action);
  const auto rule = StopRuleOf(action);
  // An unknown action is turned down before anything is cancelled.
  if (!rule) return FAIL("Scrubbing:Unknown scrubbing action %d", action);
  // A pausing stop leaves a volume that is not being scrubbed as it is, done or not.
  for (const std::string& volume : orva::ItemsOf(pslVolumes)) {
    if (ORVAFSCancelDataScrubbing(volume.c_str(), rule->keep) < 0) {
      return FAIL("Scrubbing:Failed to cancel filesystem [%s] data scrubbing", volume.c_str());
    }
  }
  // This call answers 1 for success, while the volume cancel above reports failure below 0.
  if (pRAIDList && ORVACancelDataScrubbing(pRAIDList, rule->keep) != 1) {
    return FAIL("Scrubbing:Failed to cancel data scrubbing");
  }
  // The status is written last, so a failed cancel leaves the old status in place. Members
  // cancelled before that failure stay cancelled.
  if (ORVASpaceDataScrubbingConfigStatusSet(pSpace->szPath, rule->status) < 0) {
    return FAIL("Scrubbing:Failed to modify section '%s'", pSpace->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVACancelDataScrubbingEntry(const SpaceInfo* pSpace, int action) try {
  if (!pSpace) return kEntryFailed;
  const auto lists = ListsOf(*pSpace);
  if (!lists) return kEntryFailed;
  // The lists are built from pSpace for this one call and freed on return; the records that the
  // array nodes point at stay with pSpace.
  if (ORVASpaceDataScrubbingStop(pSpace, lists->volumes.get(), lists->arrays.get(), action) < 0) {
    return Refused("Scrubbing:Stop data scrubbing failed");
  }
  return kEntryDone;
}
CATCH_NO_MEMORY(kEntryFailed)

int ORVASpaceDataScrubbingSpaceSetDone(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Scrubbing:Bad parameter");
  // The clock is read first, so when that fails the section is unchanged and no notification goes
  // out.
  const auto now = NowText();
  if (!now) return FAIL("Scrubbing:Failed to get current time stamp. error=%s", std::strerror(errno));
  // Time and status go in one write, so the section does not pass through a state that is done but
  // still has the old time.
  if (!SetKeys(pSpace->szPath, {{kTimestampKey, *now}, {kStatusKey, std::to_string(SCRUBBING_STATUS_DONE)}})) {
    return FAIL("Scrubbing:Fail to add section '%s'", pSpace->szPath);
  }
  // Only a space that is its own parent is announced, so a volume inside a pool is closed without
  // an event or notification. The event log takes the English pool name and the notification the
  // localised one.
  const bool topLevel = std::string_view(pSpace->szPath) == pSpace->szParent;
  if (topLevel && pSpace->type != SPACE_TYPE_SSD_CACHE) {
    const std::string poolName = PoolNameOf(*pSpace, kPoolNameRoom);
    const std::string enPoolName = EnPoolNameOf(*pSpace);
    ORVALogSet1(kEventLog, ORVA_LOG_INFO, kEventPoolDone, enPoolName.c_str(), nullptr, nullptr, nullptr);
    ORVASpaceL10nSendNotification(kPoolDone, kPoolNameKey, poolName.c_str(), static_cast<const char*>(nullptr));
  }
  LOG(LOG_INFO, "Scrubbing:Space '%s' data scrubbing done", pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingAllMemberStatusClean(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Scrubbing:Bad parameter");
  const auto lists = ListsOf(*pSpace);
  if (!lists) return FAIL("Scrubbing:Failed to get data scrubbing list of space '%s'", pSpace->szPath);
  std::vector<std::string> sections;
  // On a node that does not drive scrubbing the volumes' sections are left alone, while the
  // arrays' sections are cleaned on either node.
  if (DrivesScrubbing()) {
    for (const std::string& volume : orva::ItemsOf(lists->volumes.get())) sections.push_back(VolumeSectionOf(volume));
  }
  for (const RAIDList& node : Each(lists->arrays.get())) {
    if (node.pInfo) sections.push_back(MdSectionOf(node.pInfo->mdNumber));
  }
  // One hash serves all the sections, as each gets the same idle status and position 0. The first
  // failed write ends the loop, and the sections written before it stay cleaned.
  const auto clean = HashOf({{kStatusKey, std::to_string(SCRUBBING_STATUS_IDLE)}, {kProgressKey, "0"}});
  for (const std::string& section : sections) {
    if (ORVASpaceDataScrubbingSetSection(section.c_str(), clean.get()) < 0) {
      return FAIL("Scrubbing:Fail to add section '%s'", section.c_str());
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingUpdateAfterMdDone(const SpaceInfo* pSpace, int mdNumber, int status) try {
  if (!pSpace) return FAIL("Scrubbing:Bad parameter");
  const std::string section = MdSectionOf(mdNumber);
  auto stored = HashOf({});
  OLIBCSzHash* raw = stored.get();
  // The section is read first and its values changed on top of what was stored, so that its other
  // keys go back with the write.
  const int found = ORVASpaceDataScrubbingGetSection(section.c_str(), &raw);
  if (found < 0) return FAIL("Scrubbing:Failed to get section '%s'", section.c_str());
  // An array without a section is not given one, and the call ends in success without looking at
  // whether the space is done.
  if (found == 0) {
    LOG(LOG_WARNING, "Scrubbing:Section '%s' not found", section.c_str());
    return 0;
  }
  const bool done = status == SCRUBBING_STATUS_DONE;
  const auto set = [&](const char* key, const std::string& value) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) throw std::bad_alloc();
  };
  if (done) {
    set(kProgressKey, "0");
    // A clock that cannot be read costs just the timestamp; the done status is still written,
    // since without it the space could not be closed.
    if (const auto now = NowText()) {
      set(kTimestampKey, *now);
    } else {
      LOG(LOG_ERR, "Scrubbing:Failed to get current time stamp. error=%s", std::strerror(errno));
    }
  }
  set(kStatusKey, std::to_string(status));
  if (ORVASpaceDataScrubbingSetSection(section.c_str(), raw) < 0) {
    return FAIL("Scrubbing:Failed to set section '%s'", section.c_str());
  }
  // The space is closed by the call for the array that finishes last. With arrays md2 and md3, the
  // call for md2 stops here while md3 is still running, and the call for md3 goes on.
  if (!done || ORVASpaceDataScrubbingIsAllMemberDone(pSpace) != 1) return 0;
  if (ORVASpaceDataScrubbingSpaceSetDone(pSpace) < 0) {
    return FAIL("Scrubbing:Failed to set status of '%s' to done", pSpace->szPath);
  }
  // Cleaning must come after the test that every member is done, as it sets the members back to
  // idle.
  if (ORVASpaceDataScrubbingAllMemberStatusClean(pSpace) < 0) {
    return FAIL("Scrubbing:Failed to clean all member status of '%s'", pSpace->szPath);
  }
  // A space outside the schedule is finished here. For a scheduled one the configuration is
  // updated first, and then the schedule is run to go on with the round.
  if (ORVASpaceDataScrubbingIsScheduled(pSpace->szPath) != 1) return 0;
  if (ORVASpaceDataScrubbingConfigUpdate() < 0) return FAIL("Scrubbing:Faild to updata config");
  if (ORVASpaceDataScrubbingScheRun() < 0) return FAIL("Scrubbing:Failed to run data scrubbing scheduler");
  return 0;
}
CATCH_NO_MEMORY(-1)
