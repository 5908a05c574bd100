// TRIM of volumes: the table of volumes whose TRIM the scheduler runs, and whether a space's disks and arrays can
// be trimmed at all. The caller makes the scheduler task and records its id here; the library never trims.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/scheduler.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_trim.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/sz_list.h"

namespace {

constexpr long kNoTask = -1;
// Room for a task id in decimal.
constexpr std::size_t kTaskIdSize = 32;
// The attribute's first line is a byte count; the zeroes flag is a single digit.
constexpr std::size_t kDiscardMaxSize = 64;
constexpr std::size_t kDiscardZeroesSize = 4;

constexpr const char* kSysBlock = "/sys/block";
constexpr const char* kDevPrefix = "/dev";
constexpr const char* kDiscardMax = "discard_max_bytes";
constexpr const char* kDiscardZeroes = "discard_zeroes_data";

// "/dev/sda": /sys/block/sda/queue/<name>.
std::string QueueAttributePath(const std::string& disk, const char* name) {
  const std::string_view device =
      orva::StartsWith(disk, kDevPrefix) ? std::string_view(disk).substr(std::string_view(kDevPrefix).size()) : disk;
  return orva::Format("%s%.*s/queue/%s", kSysBlock, static_cast<int>(device.size()), device.data(), name);
}

bool IsMissing(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) < 0 && errno == ENOENT;
}

// The first bytes of an attribute; none after a failure, reported.
std::optional<std::string> ReadAttribute(const std::string& path, std::size_t size) {
  const orva::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    REPORT_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", path.c_str());
    return std::nullopt;
  }
  std::string value(size, '\0');
  const ssize_t got = OLIBCRead(file.Get(), value.data(), size);
  if (got < 0) {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to read %s, errno=%m", path.c_str());
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(got));
  return value;
}

bool BeginsWithZero(const std::string& value) { return !value.empty() && value.front() == '0'; }

// What one member disk allows: unsupported, supported without zeroes, or supported; none after a failed read. A
// disk without either attribute does not support TRIM, whatever keeps the other from being read.
std::optional<int> DiskSupport(const std::string& disk) {
  const std::string maxPath = QueueAttributePath(disk, kDiscardMax);
  const std::string zeroesPath = QueueAttributePath(disk, kDiscardZeroes);
  if (IsMissing(maxPath) || IsMissing(zeroesPath)) return SPACE_TRIM_UNSUPPORTED;
  const auto maxBytes = ReadAttribute(maxPath, kDiscardMaxSize);
  if (!maxBytes) return std::nullopt;
  const auto zeroes = ReadAttribute(zeroesPath, kDiscardZeroesSize);
  if (!zeroes) return std::nullopt;
  if (BeginsWithZero(*maxBytes) || ORVADiskIsTrimOff(disk.c_str()) == 1) return SPACE_TRIM_UNSUPPORTED;
  if (BeginsWithZero(*zeroes) || ORVADiskIsDZATOff(disk.c_str()) == 1) return SPACE_TRIM_NO_ZEROES;
  return SPACE_TRIM_SUPPORTED;
}

}  // namespace

int ORVASpaceTrimEnableGet(const char* szVolumePath, int* pblEnabled, long* pTaskId) {
  if (!szVolumePath || !pblEnabled || !pTaskId) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  char value[kTaskIdSize] = {};
  const int found = OLIBCFileGetKeyValue(SPACE_TRIM_TABLE, szVolumePath, value, sizeof(value), 0);
  if (found < 0) return FAIL("Failed to read %s of %s", SPACE_TRIM_TABLE, szVolumePath);
  if (found == 0) {
    *pblEnabled = 0;
    *pTaskId = kNoTask;
    return 0;
  }
  const auto id = orva::ParseInt(orva::Trim(value));
  if (!id)
    return FAIL_WITH(OLIBC_ERR_STATE_FILE, "Bad task id [%s] of %s in %s", value, szVolumePath, SPACE_TRIM_TABLE);
  *pblEnabled = 1;
  *pTaskId = static_cast<long>(*id);
  return 0;
}

int ORVASpaceTrimEnableSet(const char* szVolumePath, int blEnable, long taskId) try {
  if (!szVolumePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  if (blEnable) {
    const std::string id = orva::Format("%ld", taskId);
    if (OLIBCFileSetKeyValue(SPACE_TRIM_TABLE, szVolumePath, id.c_str(), nullptr) != 1) {
      return FAIL("Failed to set %s of %s", SPACE_TRIM_TABLE, szVolumePath);
    }
    return 0;
  }
  if (OLIBCFileRemoveKey(SPACE_TRIM_TABLE, szVolumePath) < 0) {
    return FAIL("Failed to remove %s from %s", szVolumePath, SPACE_TRIM_TABLE);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceTrimAndScheduleDisable(const char* szVolumePath) {
  if (!szVolumePath) return FAIL("Bad parameter");
  int enabled = 0;
  long taskId = kNoTask;
  if (ORVASpaceTrimEnableGet(szVolumePath, &enabled, &taskId) < 0) {
    return FAIL("Failed to get %s trim enable status. orvaerr=0x%04X", szVolumePath, OLIBCErrGet());
  }
  if (!enabled) return 0;
  // The key goes only after its task, so that a later disable still finds the task to remove.
  if (ORVASchedTaskRemove(taskId) < 0) return -1;
  if (ORVASpaceTrimEnableSet(szVolumePath, 0, kNoTask) < 0) {
    return FAIL("Failed to set %s trim enable status. orvaerr=0x%04X", szVolumePath, OLIBCErrGet());
  }
  return 0;
}

int ORVASpaceTrimSupport(const SpaceInfo* pSpace, int* pSupport) try {
  if (!pSpace || !pSupport) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pSupport = SPACE_TRIM_UNDECIDED;
  orva::Owned<OLIBCSzList> disks;
  const int count = ORVASpaceDiskEnum(pSpace, orva::Out(disks));
  if (count < 1) return count;
  int answer = SPACE_TRIM_UNDECIDED;
  for (const std::string& disk : orva::ItemsOf(disks.get())) {
    const auto support = DiskSupport(disk);
    if (!support) return -1;
    if (*support == SPACE_TRIM_UNSUPPORTED) {
      *pSupport = SPACE_TRIM_UNSUPPORTED;
      return 0;
    }
    if (*support == SPACE_TRIM_NO_ZEROES) answer = SPACE_TRIM_NO_ZEROES;
  }
  // Parity is computed over what the disks read back, so blocks that may not read as zeroes after a TRIM leave
  // parity wrong; a mirror or a single disk does not care.
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    if (node.pInfo->level == RAID_LEVEL_RAID0) {
      *pSupport = SPACE_TRIM_UNSUPPORTED;
      return 0;
    }
    if (node.pInfo->level & RAID_LEVELS_PARITY) {
      *pSupport = answer == SPACE_TRIM_NO_ZEROES ? SPACE_TRIM_NO_ZEROES : SPACE_TRIM_SUPPORTED;
      return 0;
    }
  }
  *pSupport = SPACE_TRIM_SUPPORTED;
  return 0;
}
CATCH_NO_MEMORY(-1)
