// Unmounting one volume: the volume-available lock, the "volume/unmount" hook around the unmount command and its
// tries, and the volume's fstab lines.
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "util/program.h"
#include "volume/unmount_hook.h"

namespace {

constexpr const char* kUmount = "/bin/umount";
// The pin service of the SSD cache is told of an unmount only while it runs.
constexpr const char* kPinService = "orvacachepinfiletool";
constexpr int kLockWaitSeconds = 60;
constexpr int kTimedTries = 3;
// The pause after the n-th failed try is n times this.
constexpr int kRetryPauseSeconds = 3;
constexpr int kReportAfterSeconds = 15;
constexpr int kUnmounted = 0;
constexpr int kNotUnmounted = -1;
constexpr long kNanosPerSecond = 1000000000;

// "/bin/umount -R -A -k -f [-T <seconds>] <mount path>"; a timeout of 0 or less sets no limit.
std::vector<std::string> UmountLine(const char* mountPath, int timeout) {
  std::vector<std::string> line{kUmount, "-R", "-A", "-k", "-f"};
  if (timeout > 0) line.insert(line.end(), {"-T", std::to_string(timeout)});
  line.emplace_back(mountPath);
  return line;
}

void TellPinService(const char* mountPath) {
  if (ORVAFlashCachePinIsVolumeSupport(mountPath) <= 0) return;
  if (ORVACSystemdActiveStatusGet(kPinService) != 1) {
    LOG(LOG_INFO, "Service (%s) is not running, no need to handle umount event", kPinService);
    return;
  }
  if (ORVAFlashCachePinHandleVolumeUmount(mountPath) != 0) LOG(LOG_ERR, "SSD cache handle space umount failed");
}

// Leaves the state of the system behind for whoever looks into the failure. False when it could not.
bool DumpStatus() {
  if (ORVASysStatusDump() >= 0) return true;
  LOG(LOG_ERR, "ORVASysStatusDump() failed");
  return false;
}

// 0 or -1, or nothing when the before action stopped the unmount before anything was tried.
std::optional<int> UnmountBetweenHooks(const char* mountPath, int timeout) {
  orva::UnmountHook hook;
  if (!hook.Open()) {
    LOG(LOG_ERR, "Failed to init volume umount plugin: [%s]", mountPath);
    return std::nullopt;
  }
  if (!hook.Prepare(mountPath) || !hook.Set()) {
    LOG(LOG_ERR, "Failed to prepare volume umount plugin arguments: [%s]", mountPath);
    return std::nullopt;
  }
  if (hook.Before() != 0) {
    LOG(LOG_ERR, "Faied to do volume umount plugin preaction: [%s]", mountPath);
    return std::nullopt;
  }
  const int result = _VolumeUnmount(mountPath, timeout) == 0 ? kUnmounted : kNotUnmounted;
  if (hook.After(result) != 0) LOG(LOG_ERR, "Faied to do volume umount plugin postaction: [%s]", mountPath);
  return result;
}

void DeleteLock(const char* mountPath) {
  if (ORVAStgCoreVolumeLockDel(mountPath) < 0) {
    LOG(LOG_ERR, "Unable to release volume available lock: [%s]" ERRSLOT_FMT, mountPath, ERRSLOT);
  }
}

}  // namespace

void RecordTimeReport(const struct timespec* pStart, const char* szWhat) {
  if (!pStart || !szWhat) return;
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  const long long nanos =
      (static_cast<long long>(now.tv_sec) - pStart->tv_sec) * kNanosPerSecond + (now.tv_nsec - pStart->tv_nsec);
  if (nanos / kNanosPerSecond <= kReportAfterSeconds) return;
  LOG(LOG_INFO, "SpaceCommand:Time of %s: %.0lf sec", szWhat, static_cast<double>(nanos) / kNanosPerSecond);
}

int _VolumeUnmount(const char* szMountPath, int timeout) try {
  if (!szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  TellPinService(szMountPath);

  const int mounted = ORVAFSHasMountPoint(szMountPath);
  if (mounted < 0) return -1;
  if (mounted == 0) return FAIL_SILENT(OLIBC_ERR_NOT_MOUNTED);

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const auto line = UmountLine(szMountPath, timeout);
  // Without a time limit one try is all: umount itself waits as long as it takes.
  const int tries = timeout > 0 ? kTimedTries : 1;
  for (int tried = 1;; ++tried) {
    if (orva::RunCommand(line) == 0) {
      RecordTimeReport(&start, "umount volume");
      return 0;
    }
    if (timeout > 0) {
      LOG(LOG_ERR, "Failed to exec [unmount -RAkf -T %d %s], refer " ORVA_SYS_STATUS_LOG " more detail", timeout,
          szMountPath);
    } else {
      LOG(LOG_ERR, "Failed to exec [unmount -RAkf %s], refer " ORVA_SYS_STATUS_LOG " more detail", szMountPath);
    }
    if (!DumpStatus() || tried == tries) return -1;
    LOG(LOG_WARNING, "Sleep for a while, then retry(%d) again.", tried);
    std::this_thread::sleep_for(std::chrono::seconds(kRetryPauseSeconds * tried));
  }
}
CATCH_NO_MEMORY(-1)

int VolumeUnmountAfterPostHook(const char* szMountPath) {
  if (!szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAFstabRemove(szMountPath) < 0) return FAIL("Failed to remove [%s] from fstab", szMountPath);
  return 0;
}

int VolumeUnmountEx(const char* szMountPath, const VolumeUnmountOpts* pOpts) {
  if (!szMountPath || !pOpts) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  const int mounted = ORVAFSHasMountPoint(szMountPath);
  if (mounted < 0) return -1;
  if (mounted == 0) return FAIL_SILENT(OLIBC_ERR_NOT_MOUNTED);

  if (!(pOpts->flags & VOLUME_UNMOUNT_LOCK_HELD) &&
      ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, kLockWaitSeconds, szMountPath) < 0) {
    return FAIL("Unable to acquire volume available lock: [%s]" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  // A failed unmount deletes the semaphore, so that no waiter stays blocked behind a volume that stays in use.
  orva::Guard deleteLockOnFailure([&] { DeleteLock(szMountPath); });

  const int timeout = static_cast<int>(std::min<uint32_t>(pOpts->timeout, INT_MAX));
  const std::optional<int> result =
      pOpts->skip_hooks ? _VolumeUnmount(szMountPath, timeout) : UnmountBetweenHooks(szMountPath, timeout);
  if (!result) return -1;
  if (*result != 0) return FAIL("Failed to unmount '%s', errno=%d", szMountPath, *result);

  deleteLockOnFailure.Dismiss();
  if (VolumeUnmountAfterPostHook(szMountPath) < 0) {
    LOG(LOG_ERR, "Faied to do VolumeUnmountAfterPostHook: [%s]", szMountPath);
  }
  if (pOpts->flags & VOLUME_UNMOUNT_DELETE_LOCK) DeleteLock(szMountPath);
  return 0;
}

int VolumeUnmount(const char* szMountPath) {
  const VolumeUnmountOpts opts{};
  return VolumeUnmountEx(szMountPath, &opts);
}

int VolumeUnmountNoPlugin(const char* szMountPath) {
  const VolumeUnmountOpts opts{.flags = 0, .timeout = 0, .skip_hooks = 1};
  return VolumeUnmountEx(szMountPath, &opts);
}
