#include <orva/platform/fs.h>

#include "fs/mounts.h"

namespace orva::platform::fs {

int StateOf(const MountFlags& flags, uint64_t recordedErrors) {
  const bool madeReadOnly = flags.superReadOnly && !flags.mountReadOnly;
  return madeReadOnly || recordedErrors > 0 ? ORVA_FS_STATE_ERROR : ORVA_FS_STATE_NORMAL;
}

bool Writable(const MountFlags& flags) { return !flags.mountReadOnly && !flags.superReadOnly; }

std::string_view MountPointOf(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace orva::platform::fs
