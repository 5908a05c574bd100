// The volume that a path names or lies on, and the per-volume locks of the snapshot count and of the deleted-subvolume
// record.
#include "fs/btrfs_bookkeeping.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/platform/volume.h>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"

namespace orva::btrfs {
namespace {

constexpr const char* kLockRoot = "/run/lock/btrfs";
// Lets processes of any user make lock files in these folders.
constexpr mode_t kLockFolderMode = 0777;
constexpr int kLockWaitSeconds = 5;
constexpr int kExclusive = 1;

// A folder of the locks, made when missing.
bool LockFolderReady(const std::string& folder) {
  // Without fixMode, a folder that is already there keeps the mode it has.
  if (MakeDirectory(folder, kLockFolderMode)) return true;
  // Kept now, because the Exists check may overwrite errno before the log line reports it.
  const int error = errno;
  // The link itself counts, so a dangling one is reported as no folder rather than as a failed
  // creation.
  if (Exists(folder, false)) {
    SET_ERROR(OLIBC_ERR_NOT_DIRECTORY);
    LOG(LOG_ERR, "[%s] exists but is no folder", folder.c_str());
    return false;
  }
  SET_ERROR(OLIBC_ERR_CREATE);
  LOG(LOG_ERR, "Failed to mkdir [%s], errno=%d", folder.c_str(), error);
  return false;
}

}  // namespace

std::optional<std::string> RealPathOf(const char* path) {
  // Given no buffer, realpath allocates the result with malloc, hence free as the deleter.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path, nullptr), &::free);
  if (!real) {
    LOG(LOG_ERR, "Failed to get real path of [%s], errno: %s", path, std::strerror(errno));
    return std::nullopt;
  }
  return std::string(real.get());
}

std::optional<std::string> VolumeOfPath(const char* path) {
  VolumePathInfo place{};
  if (VolumePathParseEx(path, &place) != 0 || place.kind == VOLUME_PATH_NONE) {
    SET_ERROR(OLIBC_ERR_INVALID_PATH);
    return std::nullopt;
  }
  return std::string(place.szVolumePath);
}

std::optional<std::string> BtrfsVolumeOf(const char* path) {
  // Links are resolved first, so a link on one volume to a folder on another answers with the
  // target's volume.
  const auto real = RealPathOf(path);
  if (!real) return std::nullopt;
  // Only a check: a path that names no volume stops here with the slot already set. The answer
  // comes from the mount lookup below.
  if (!VolumeOfPath(real->c_str())) {
    LOG(LOG_ERR, "Fail to parse volume path from [%s]...", real->c_str());
    return std::nullopt;
  }
  VolumeInfo volume{};
  if (ORVAMountVolInfoGet(real->c_str(), &volume) != 0) {
    LOG(LOG_ERR, "Fail to get mount volume info of path [%s]...", real->c_str());
    return std::nullopt;
  }
  // An unmounted volume's mount path is a bare folder of the root file system, which holds no count.
  if (!volume.blMounted) {
    SET_ERROR(OLIBC_ERR_NOT_MOUNTED);
    LOG(LOG_ERR, "Volume [%s] of path [%s] is not mounted", volume.szMountPath, real->c_str());
    return std::nullopt;
  }
  if (volume.fsType != ORVA_FS_BTRFS) {
    SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
    LOG(LOG_ERR, "Volume [%s] of path [%s] is not btrfs", volume.szMountPath, real->c_str());
    return std::nullopt;
  }
  return std::string(volume.szMountPath);
}

std::string_view VolumeNameOf(std::string_view volume) {
  // "/volume1" has its last slash at 0 and gives "volume1"; a bare name is returned whole, and a
  // trailing slash would give an empty name. The result is a view into the argument.
  const auto slash = volume.find_last_of('/');
  return slash == std::string_view::npos ? volume : volume.substr(slash + 1);
}

VolumeLock::VolumeLock(std::string_view folder, std::string_view volume) {
  const std::string lockFolder = PathIn(kLockRoot, folder);
  // The root comes first because the second folder is made inside it. On failure fd_ stays -1, so
  // Held() answers false.
  if (!LockFolderReady(kLockRoot) || !LockFolderReady(lockFolder)) return;
  file_ = PathIn(lockFolder, std::string(VolumeNameOf(volume)) + ".lock");
  fd_ = OLIBCFileLockTimeByFile(file_.c_str(), kExclusive, kLockWaitSeconds);
  // A lock not obtained is only logged here, so callers must ask Held() before relying on it.
  if (fd_ < 0) LOG(LOG_WARNING, "Failed to lock %s...", file_.c_str());
}

VolumeLock::~VolumeLock() {
  // Unlocks only what was taken. The lock file is not removed here, and a failure can only be
  // logged, as a destructor has no result.
  if (fd_ >= 0 && OLIBCFileUnlockByFile(fd_) != 0) LOG(LOG_ERR, "Failed to unlock %s", file_.c_str());
}

}  // namespace orva::btrfs
