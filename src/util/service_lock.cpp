// The service lock: lock 2 and the record of who asked for the storage services to be stopped.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <orva/platform/process.h>
#include <orva/storage/lock.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "util/lock_semaphore.h"
#include "util/service_action.h"

namespace {

using orva::ServiceAction;

constexpr const char* kServiceActionFile = "/run/space/lock/service_action";
constexpr int kFailed = -1;

// The record, with the pids of processes that are gone already left out. A missing file is the record of started
// services. The directory is open to every user, so what another user planted there (a link, a FIFO, a file of
// theirs) is read as missing too, and the next write renames the record over it.
std::optional<ServiceAction> ReadServiceAction() {
  const auto text = orva::ReadOwnFile(kServiceActionFile);
  if (!text && errno != ENOENT && errno != EPERM) return std::nullopt;
  return orva::ParseServiceAction(text.value_or(""), [](pid_t pid) { return OLIBCProcAlive(pid) == 1; });
}

bool WriteServiceAction(const ServiceAction& action) {
  if (!orva::ServiceStatusWord(action.status)) LOG(LOG_ERR, "unknown service status: %d", action.status);
  const orva::ServiceActionText file = orva::FormatServiceAction(action);
  if (file.droppedPids) {
    LOG(LOG_WARNING, "pid_list of %s is full, %zu pids not recorded", kServiceActionFile, file.droppedPids);
  }
  orva::PrepareLockDirectory();
  // Written into "<record>.tmp" and renamed into place, never through a link.
  if (!orva::ReplaceFile(kServiceActionFile, file.text)) {
    const std::string temporary = std::string(kServiceActionFile) + ".tmp";
    LOG(LOG_ERR, "Fail to rename [%s] to [%s]. %m", temporary.c_str(), kServiceActionFile);
    return false;
  }
  return true;
}

// The live stoppers that keep the services stopped.
int StopperCount(const ServiceAction& action) {
  if (action.status == orva::kServiceStopped) return static_cast<int>(action.pids.size());
  if ((action.status == orva::kServiceStarting || action.status == orva::kServiceStopping) && !action.pids.empty()) {
    LOG(LOG_ERR, "Bug!! the service status is impossible!");
  }
  return 0;
}

int DecideStop() {
  auto action = ReadServiceAction();
  if (!action) return FAIL("failed to get service action");

  int decision = SPACE_SERVICE_NOTHING_TO_DO;
  if (StopperCount(*action) == 0) {
    action->status = orva::kServiceStopping;
    decision = SPACE_SERVICE_DO_IT;
  }
  if (action->pids.size() < orva::kServiceActionPidMax) action->pids.push_back(getpid());
  // A stop that is not on record would leave the services down for good: the later start could not find it.
  if (!WriteServiceAction(*action)) return kFailed;
  return decision;
}

int DecideStart() {
  auto action = ReadServiceAction();
  if (!action) return kFailed;

  const int stoppers = StopperCount(*action);
  if (stoppers == 0) return FAIL("Bug!! all services should not be status '%d'", stoppers);
  if (stoppers > 1) return SPACE_SERVICE_NOTHING_TO_DO;
  action->status = orva::kServiceStarting;
  // A start that is not on record would be taken for a stop that is still in force.
  if (!WriteServiceAction(*action)) return kFailed;
  return SPACE_SERVICE_DO_IT;
}

void EndStop() {
  auto action = ReadServiceAction();
  if (!action) {
    LOG(LOG_ERR, "failed to get sevice action");
    return;
  }
  switch (action->status) {
    case orva::kServiceStopping:
      action->status = orva::kServiceStopped;
      WriteServiceAction(*action);
      break;
    case orva::kServiceStopped:
      break;
    default:
      LOG(LOG_ERR, "Bug!! It's impossible to start service 'ALL' when status is '%d'", action->status);
  }
}

void EndStart() {
  auto action = ReadServiceAction();
  if (!action) return;
  switch (action->status) {
    case orva::kServiceStarting:
      action->status = orva::kServiceStarted;
      std::erase(action->pids, getpid());
      WriteServiceAction(*action);
      break;
    case orva::kServiceStopped:
      std::erase(action->pids, getpid());
      if (action->pids.empty()) action->status = orva::kServiceStarted;
      WriteServiceAction(*action);
      break;
    default:
      LOG(LOG_ERR, "Bug!! It's impossible to start all service when status is '%d'", action->status);
  }
}

}  // namespace

int ORVASpaceLockService(int action, int* pDecision) try {
  if (action != SPACE_SERVICE_START && action != SPACE_SERVICE_STOP) return FAIL("unknown action type: %d", action);

  const int handle = ORVASpaceLock(SPACE_LOCK_SERVICE, SPACE_LOCK_WAIT_SERVICE);
  if (handle < 0) return FAIL("failed to lock service action, orvaerr=" ERRSLOT_FMT, ERRSLOT);
  orva::Guard unlock([handle] { ORVASpaceUnLock(handle); });
  const int decision = action == SPACE_SERVICE_STOP ? DecideStop() : DecideStart();
  if (decision < 0) return FAIL("failed to decide service action: %d", decision);
  unlock.Dismiss();
  if (pDecision) *pDecision = decision;
  return handle;
}
CATCH_NO_MEMORY(-1)

void ORVASpaceServiceUnLock(int handle, int action) try {
  if (handle < 0) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return;
  }
  const orva::Guard unlock([handle] { ORVASpaceUnLock(handle); });
  switch (action) {
    case SPACE_SERVICE_STOP:
      EndStop();
      break;
    case SPACE_SERVICE_START:
      EndStart();
      break;
    default:
      LOG(LOG_ERR, "unknown action type: %d", action);
  }
}
CATCH_NO_MEMORY()
