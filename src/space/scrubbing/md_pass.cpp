// The md passes of one space's scrubbing: each parity array's "repair" pass started from its stored position, or
// stopped, through the array's md sysfs attributes. The passes run in the kernel, all at once.
#include "space/scrubbing/md_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "space/scrubbing/section_keys.h"

namespace orva::scrubbing {
namespace {

constexpr const char* kSyncMin = "sync_min";
constexpr const char* kSyncAction = "sync_action";
constexpr const char* kRepair = "repair";
constexpr const char* kIdle = "idle";
// md takes sync_min in whole chunks of 128 sectors.
constexpr uint64_t kChunkSectorMask = 127;
constexpr int kKeepPosition = 1;

std::string AttributePath(int mdNumber, const char* attribute) {
  return Format("/sys/block/md%d/md/%s", mdNumber, attribute);
}

// An array whose status cannot be read is scrubbed again.
bool IsDone(const RAIDInfo& array, const std::string& section) {
  char status[kStatusRoom] = "";
  if (ORVASpaceDataScrubbingGetSectionValue(section.c_str(), kStatusKey, status, sizeof status) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get last raid data scrubbing status of %s", array.szPath);
    return false;
  }
  return ParseInt(status) == SCRUBBING_STATUS_DONE;
}

// Puts the pass's start at the stored position; a failure only costs the position.
void ResumePosition(const RAIDInfo& array, const std::string& section) {
  char stored[kProgressRoom] = "";
  std::optional<uint64_t> sector;
  if (ORVASpaceDataScrubbingGetSectionValue(section.c_str(), kProgressKey, stored, sizeof stored) == 0) {
    sector = ParseUnsigned(stored);
  }
  if (!sector) {
    LOG(LOG_ERR, "Scrubbing:Failed to get last raid data scrubbing progress of %s", array.szPath);
  } else if (WriteMdAttribute(array.mdNumber, kSyncMin,
                              Format("%lld", static_cast<long long>(ResumeSector(*sector))))) {
    return;
  }
  LOG(LOG_ERR, "Scrubbing:Failed to resume last data scrubbing position of md%d", array.mdNumber);
}

// Starts one array's pass; false when md did not take it.
bool StartPass(const RAIDInfo& array) {
  const std::string section = MdSectionOf(array.mdNumber);
  if (IsDone(array, section)) return true;
  ResumePosition(array, section);
  if (!WriteMdAttribute(array.mdNumber, kSyncAction, kRepair)) return false;
  const auto now = NowText();
  if (!now || !SetKeys(section.c_str(), {{kTimestampKey, *now}})) {
    LOG(LOG_ERR, "Scrubbing:Failed to set data scrubbing time stamp of %s", section.c_str());
  }
  LOG(LOG_INFO, "Scrubbing:Start raid data scrubbing on %s", array.szPath);
  return true;
}

// Stops one array's pass; false when md did not take it.
bool StopPass(const RAIDInfo& array, int keep) {
  if (RAIDAllowRMWCheck(array.szPath) != 1 && RAIDEnableRMW(array.szPath, 0) < 0) {
    LOG(LOG_ERR, "RAIDEnableRMW failed: %s", array.szPath);
  }
  if (!WriteMdAttribute(array.mdNumber, kSyncAction, kIdle)) return false;
  // A cancelled array starts again from its beginning, and is no longer counted as done.
  if (keep != kKeepPosition) {
    const std::string section = MdSectionOf(array.mdNumber);
    const std::string idle = std::to_string(SCRUBBING_STATUS_IDLE);
    if (!SetKeys(section.c_str(), {{kProgressKey, "0"}, {kStatusKey, idle}})) {
      LOG(LOG_ERR, "Scrubbing:Failed to reset data scrubbing progress of %s", section.c_str());
    }
  }
  LOG(LOG_INFO, "Scrubbing:Stop raid data scrubbing on %s", array.szPath);
  return true;
}

}  // namespace

std::string MdSectionOf(int mdNumber) { return Format("md%d", mdNumber); }

uint64_t ResumeSector(uint64_t storedSector) { return storedSector & ~kChunkSectorMask; }

bool WriteMdAttribute(int mdNumber, const char* attribute, std::string_view value) {
  const std::string path = AttributePath(mdNumber, attribute);
  Fd fd(RetryOnInterrupt([&] { return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }));
  if (!fd) {
    LOG(LOG_ERR, "Scrubbing:Failed to open '%s'", path.c_str());
    return false;
  }
  const ssize_t written = RetryOnInterrupt([&] { return ::write(fd.Get(), value.data(), value.size()); });
  if (written != static_cast<ssize_t>(value.size())) {
    LOG(LOG_ERR, "Scrubbing:Failed to write '%.*s' to '%s': %s", static_cast<int>(value.size()), value.data(),
        path.c_str(), written < 0 ? std::strerror(errno) : "short write");
    return false;
  }
  if (!fd.Close()) {
    LOG(LOG_ERR, "Scrubbing:Failed to write '%.*s' to '%s': %m", static_cast<int>(value.size()), value.data(),
        path.c_str());
    return false;
  }
  return true;
}

}  // namespace orva::scrubbing

using orva::Each;

int ORVADoDataScrubbing(const RAIDList* pRAIDList) try {
  if (!pRAIDList) return SET_ERROR(OLIBC_ERR_BAD_PARAMETER), 0;
  bool allStarted = true;
  for (const RAIDList& node : Each(const_cast<RAIDList*>(pRAIDList))) {
    if (!node.pInfo || !(node.pInfo->level & RAID_LEVELS_PARITY)) continue;
    if (!orva::scrubbing::StartPass(*node.pInfo)) allStarted = false;
  }
  // The slot tells the caller once the other arrays are handled, whose section reads leave codes of their own.
  if (!allStarted) return SET_ERROR(OLIBC_ERR_OPEN), 0;
  return 1;
}
CATCH_NO_MEMORY(0)

int ORVACancelDataScrubbing(const RAIDList* pRAIDList, int keep) try {
  if (!pRAIDList) return SET_ERROR(OLIBC_ERR_BAD_PARAMETER), 0;
  bool allStopped = true;
  for (const RAIDList& node : Each(const_cast<RAIDList*>(pRAIDList))) {
    if (node.pInfo && !orva::scrubbing::StopPass(*node.pInfo, keep)) allStopped = false;
  }
  if (!allStopped) return SET_ERROR(OLIBC_ERR_OPEN), 0;
  return 1;
}
CATCH_NO_MEMORY(0)
