// Progress of a running ext resize: the tool keeps "/tmp/resize2fs.progress.<short device name>" holding the per cent
// done as a decimal number, and the file is read for as long as the tool runs.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>
#include <orva/storage/fs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

constexpr const char* kResize2fs = "/sbin/resize2fs";
constexpr const char* kProgressPrefix = "/tmp/resize2fs.progress.";
constexpr std::size_t kShortNameRoom = 256;
constexpr std::size_t kPercentBytes = 8;
constexpr unsigned kPollSeconds = 1;
// Checks in a row without the tool before the resize counts as over: fewer once it was seen, since it then ended.
constexpr int kMissesBeforeSeen = 5;
constexpr int kMissesAfterSeen = 3;

// The per cent in the file; nothing when it cannot be opened.
std::optional<float> PercentIn(const std::string& path) {
  const orva::Stream file(std::fopen(path.c_str(), "r"));
  if (!file) return std::nullopt;
  std::array<char, kPercentBytes + 1> text{};
  std::fread(text.data(), 1, kPercentBytes, file.get());
  return std::strtof(text.data(), nullptr);
}

}  // namespace

int FSExpandProgress(const char* szDevice, float* pPercent) try {
  if (!szDevice || !pPercent) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  std::array<char, kShortNameRoom> shortName{};
  if (FSShortDevName(szDevice, shortName.data(), shortName.size()) < 0) {
    return FAIL("Failed to get short name of %s", szDevice);
  }
  const std::string path = kProgressPrefix + std::string(shortName.data());
  bool seen = false;
  int misses = 0;
  for (;;) {
    if (OLIBCIsProcAlive(kResize2fs) == 1) {
      seen = true;
      misses = 0;
      if (const auto percent = PercentIn(path)) {
        if (*percent >= 0) {
          *pPercent = *percent;
          return 0;
        }
        LOG(LOG_ERR, "percent is illegal after fget and atof, progress file %s, percent=%f, errno=%m", path.c_str(),
            static_cast<double>(*percent));
      }
    } else if (++misses >= (seen ? kMissesAfterSeen : kMissesBeforeSeen)) {
      *pPercent = 0;
      return -1;
    }
    sleep(kPollSeconds);
  }
}
CATCH_NO_MEMORY(-1)
