// The mount point of a mount: a missing one is made, anything else in the way fails.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "base/log.h"

namespace orva::volume {

inline constexpr mode_t kNewMountPointMode = 0777;

// Whether the mount path can be mounted on: it exists, or was made now. A failure is logged with errno.
inline bool MountPointReady(const char* mountPath) {
  struct stat status{};
  if (::stat(mountPath, &status) == 0) return true;
  if (errno != ENOENT) {
    LOG(LOG_ERR, "%s not found, errno=%m", mountPath);
    return false;
  }
  if (::mkdir(mountPath, kNewMountPointMode) != 0) {
    LOG(LOG_ERR, "mkdir %s failed, errno=%m", mountPath);
    return false;
  }
  return true;
}

}  // namespace orva::volume
