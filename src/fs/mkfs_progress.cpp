// The progress file of a running mkfs, "/tmp/mkfs.progress.<short device name>": one line "<done>/<total>" in
// unsigned decimals, written by the mkfs tools; "0/1" after a reset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

constexpr const char* kProgressPrefix = "/tmp/mkfs.progress.";
// Room of a short device name, terminating zero included.
constexpr std::size_t kShortNameSize = 128;
// Only so much of the first line is read.
constexpr std::size_t kLineMax = 63;
constexpr std::string_view kResetProgress = "0/1";

std::optional<std::string> ProgressPath(const char* device) {
  char shortName[kShortNameSize] = "";
  if (FSShortDevName(device, shortName, sizeof(shortName)) < 0) return std::nullopt;
  return std::string(kProgressPrefix) + shortName;
}

}  // namespace

int FSMkfsStatusGet(const char* szDevice, uint64_t* pullDone, uint64_t* pullTotal) try {
  if (!szDevice || !pullDone || !pullTotal) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto path = ProgressPath(szDevice);
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Failed to get short name of %s", szDevice);

  // The file lies in /tmp, where anyone may plant one: only our own is read.
  const auto content = orva::ReadOwnFile(*path);
  if (!content) {
    SET_ERROR(errno == ENOENT ? OLIBC_ERR_STATE_FILE : OLIBC_ERR_OPEN);
    LOG(LOG_DEBUG, "Failed to open file: %s , errno : %m", path->c_str());
    return -1;
  }
  const std::string line = content->substr(0, std::min(content->find('\n'), kLineMax));
  uint64_t done = 0, total = 0;
  if (std::sscanf(line.c_str(), "%" SCNu64 "/%" SCNu64, &done, &total) != 2)
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to sscanf '%s' from file: %s , errno : %m", line.c_str(),
                     path->c_str());
  *pullDone = done;
  *pullTotal = total;
  return 0;
}
CATCH_NO_MEMORY(-1)

int FSMkfsStatusClear(const char* szDevice) try {
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto path = ProgressPath(szDevice);
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Failed to get short name of %s", szDevice);

  // Rewritten in place, never created, and never through a link, a FIFO or another user's file.
  orva::Fd file(open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file && errno == ENOENT) return 0;
  struct stat facts{};
  if (!file || fstat(file.Get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != geteuid())
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open file: %s , errno : %m", path->c_str());
  if (ftruncate(file.Get(), 0) != 0 ||
      orva::WriteAt(file.Get(), kResetProgress.data(), kResetProgress.size(), 0) != kResetProgress.size() ||
      !file.Close())
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write file: %s , errno : %m", path->c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)
