#include <orva/platform/fs.h>

#include "base/text.h"
#include "fs/mounts.h"

namespace orva::platform::fs {

int StateOf(const MountFlags& flags, uint64_t recordedErrors) {
  const bool madeReadOnly = flags.superReadOnly && !flags.mountReadOnly;
  return madeReadOnly || recordedErrors > 0 ? ORVA_FS_STATE_ERROR : ORVA_FS_STATE_NORMAL;
}

std::optional<uint64_t> BtrfsErrorCount(std::string_view errorStats) {
  uint64_t sum = 0;
  bool any = false;
  for (const auto& line : Split(errorStats, '\n')) {
    if (line.empty()) continue;
    const auto blank = line.find(' ');
    const auto count =
        blank == std::string_view::npos || blank == 0 ? std::nullopt : ParseUnsigned(line.substr(blank + 1));
    if (!count || *count > UINT64_MAX - sum) return std::nullopt;
    sum += *count;
    any = true;
  }
  if (!any) return std::nullopt;
  return sum;
}

bool Writable(const MountFlags& flags) { return !flags.mountReadOnly && !flags.superReadOnly; }

std::string_view MountPointOf(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace orva::platform::fs
