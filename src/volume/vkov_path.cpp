// The volume path handed from one program to the next on the virtual-machine edition, once: the taker deletes it.
// The file holds one line: volume_path="<path>".
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/volume_conf.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kHandOverFile = "/tmp/vkov_volume_info";
constexpr std::string_view kKey = "volume_path";
constexpr char kQuote = '"';

constexpr int kCopied = 0;
constexpr int kNothingHandedOver = 1;

// The value of the key, without one outer pair of quotes.
std::optional<std::string> PathIn(std::string_view content) {
  for (const std::string& line : orva::Split(content, '\n')) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || orva::Trim(std::string_view(line).substr(0, equals)) != kKey) continue;
    std::string_view value = orva::TrimLine(std::string_view(line).substr(equals + 1));
    if (value.size() >= 2 && value.front() == kQuote && value.back() == kQuote)
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

// What the file hands over: the path, nothing, or -1 when it cannot be read.
int TakePath(char* buffer, std::size_t size) {
  // /tmp is open to all: a file that another user planted there is not taken.
  const auto content = orva::ReadOwnFile(kHandOverFile);
  if (!content) {
    if (errno == ENOENT) return kNothingHandedOver;
    return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]: %m", kHandOverFile);
  }
  const auto path = PathIn(*content);
  if (!path) return kNothingHandedOver;
  return orva::CopyOut(buffer, size, *path) < 0 ? -1 : kCopied;
}

}  // namespace

int ORVAVolumePathSetForVKOV(const char* szPath) try {
  if (!szPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string_view path = szPath;
  if (path.find_first_of("\"\n") != std::string_view::npos) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Failed to set volume path for vkov");
  }
  const std::string line = std::string(kKey) + "=" + kQuote + std::string(path) + kQuote + "\n";
  if (!orva::ReplaceFile(kHandOverFile, line)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to set volume path for vkov");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVolumePathGetForVKOV(char* szBuffer, size_t size) try {
  // Each path is handed over once, whatever this caller makes of it.
  const orva::Guard remove([] {
    if (::unlink(kHandOverFile) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed to unlink volume info file");
  });
  if (!szBuffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return TakePath(szBuffer, size);
}
CATCH_NO_MEMORY(-1)
