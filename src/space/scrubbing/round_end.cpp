// The beginning and the end of a scrubbing round: every queued space set idle, the round-end rule over the scheduled
// spaces, the next start time, and whether every queued space is done.
#include <ctime>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/scrubbing/queue.h"
#include "space/scrubbing/round_decisions.h"
#include "space/scrubbing/section_keys.h"

namespace {

using orva::Owned;
using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kQueueKey;
using orva::scrubbing::kStatusKey;

bool IsTopLevel(const SpaceInfo& space) { return std::string_view(space.szPath) == space.szParent; }

// A space that keeps the round open; degraded and crashed spaces do not.
bool HoldsRound(const SpaceInfo& space) {
  return IsTopLevel(space) && ORVASpaceIsNormal(&space) && !ORVASpaceDataScrubbingIsDone(space.szPath) &&
         ORVASpaceDataScrubbingIsScheduled(space.szPath);
}

// The last read failed because its key or section is missing.
bool KeyWasMissing() { return OLIBCErrGet() == OLIBC_ERR_NO_KEY; }

}  // namespace

int ORVASpaceDataScrubbingAllSpaceStatusClean(void) try {
  const auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kFailure);
  if (!queue) {
    LOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", kQueueKey, kGeneralSection);
    return FAIL("Scrubbing:Failed to get data scrubbing schedule");
  }
  for (const std::string& path : *queue) {
    if (ORVASpaceDataScrubbingConfigStatusSet(path.c_str(), SCRUBBING_STATUS_IDLE) < 0) {
      return FAIL("Scrubbing:Failed to modify section '%s'", path.c_str());
    }
    Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(path.c_str(), Out(space)) < 1) {
      return FAIL("Scrubbing:Fail to get info of space '%s'", path.c_str());
    }
    if (ORVASpaceDataScrubbingAllMemberStatusClean(space.get()) < 0) {
      return FAIL("Scrubbing:Failed to clean all member status of '%s'", path.c_str());
    }
  }
  if (!orva::scrubbing::SetKeys(kGeneralSection,
                                {{orva::scrubbing::kScheduleStatusKey, std::to_string(SCRUBBING_SCHEDULE_RUNNING)}})) {
    return FAIL("Scrubbing:Fail to modify section '%s'", kGeneralSection);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingConfigUpdate(void) try {
  Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_NO_CACHE, Out(spaces)) < 0) return FAIL("Scrubbing:Failed to enum space info");
  for (const SpaceInfo& space : orva::Each(spaces.get())) {
    if (HoldsRound(space)) return 0;
  }
  if (ORVASpaceDataScrubbingScheSetDone() < 0) return FAIL("Scrubbing:Failed to set schedule done");
  ORVASpaceDataScrubbingScheEmitToUI();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingScheSetDone(void) try {
  // Without a start time or an interval the value stays 0, and no further round starts.
  time_t next = 0;
  if (ORVASpaceDataSrubbingNextScheTimeGet(&next) < 0) return FAIL("Scrubbing: Failed to get next schedule time");
  if (!orva::scrubbing::SetKeys(kGeneralSection,
                                {{orva::scrubbing::kNextStartKey, std::to_string(static_cast<long>(next))},
                                 {orva::scrubbing::kScheduleStatusKey, std::to_string(SCRUBBING_SCHEDULE_WAITING)}})) {
    return FAIL("Scrubbing:Fail to add section '%s'", kGeneralSection);
  }
  LOG(LOG_INFO, "Scrubbing:Data scrubbing schedule done");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingScheIsDone(void) try {
  const auto queue = orva::scrubbing::ReadQueueEntries(orva::scrubbing::MissingQueue::kEmpty);
  if (!queue) {
    LOG(LOG_ERR, "Scrubbing:Failed to get key '%s' of section '%s'", kQueueKey, kGeneralSection);
    return 0;
  }
  for (const std::string& path : *queue) {
    const auto status = orva::scrubbing::ReadValue(path.c_str(), kStatusKey, orva::scrubbing::kStatusRoom);
    if (!status && !KeyWasMissing()) {
      LOG(LOG_ERR, "Scrubbing:Failed to get key '%s' of section '%s'", kStatusKey, path.c_str());
      return 0;
    }
    // A space without a status was never scrubbed.
    if (!orva::scrubbing::IsDoneStatus(status)) return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)
