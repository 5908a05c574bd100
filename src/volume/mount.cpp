// Mounting a volume: the mount itself and what a mounted volume needs (its mount point, fstab line, quota, "@tmp"
// and the SSD cache's pinned files), then the "volume/mount" hook and the clean-up of the volume-available lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/process.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/program.h"
#include "volume/mount_options.h"
#include "volume/mount_point.h"

namespace {

constexpr const char* kMount = "/bin/mount";
constexpr const char* kQuotaCheck = "/sbin/quotacheck";
constexpr const char* kBtrfs = "/sbin/btrfs";
constexpr std::size_t kFsNameSize = 32;
constexpr mode_t kMountPointMode = 0755;
// The code the appliance reports for a mount point whose mode did not take.
constexpr int kMountPointModeError = OLIBC_ERR_REGISTRY;
constexpr const char* kUserQuotaFile = "/aquota.user";
constexpr const char* kGroupQuotaFile = "/aquota.group";

constexpr const char* kTmpDir = "@tmp";
constexpr mode_t kTmpDirMode = 01777;
constexpr uid_t kRoot = 0;
constexpr gid_t kRootGroup = 0;
constexpr std::size_t kPathSize = 4096;

// The name that mount and fstab know a type by; nothing when the type has none.
std::optional<std::string> FsNameOf(int type) {
  char name[kFsNameSize] = {};
  if (ORVAFSGetFSNameById(type, name, sizeof name) < 0) return std::nullopt;
  return std::string(name);
}

// ext quota files are made when either is missing; btrfs gets its quota groups. Only a tool that cannot run fails:
// a read-only volume makes them fail with an exit code.
bool QuotaOn(const char* mountPath, int type) {
  const std::string path = mountPath;
  switch (type) {
    case ORVA_FS_EXT3:
    case ORVA_FS_EXT4:
      if (orva::Exists(path + kUserQuotaFile) && orva::Exists(path + kGroupQuotaFile)) return true;
      if (OLIBCExecl(kQuotaCheck, OLIBC_EXEC_STORAGE, "-c", "-g", "-u", "-F", "vfsv0", mountPath, nullptr) < 0) {
        LOG(LOG_ERR, ERRSLOT_FMT "Failed to quotacheck %s", ERRSLOT, mountPath);
        return false;
      }
      return true;
    case ORVA_FS_BTRFS:
      if (OLIBCExecl(kBtrfs, OLIBC_EXEC_STORAGE, "quota", "enable", mountPath, nullptr) < 0) {
        LOG(LOG_ERR, ERRSLOT_FMT "Failed to turn on qgroup on %s", ERRSLOT, mountPath);
        return false;
      }
      if (OLIBCExecl(kBtrfs, OLIBC_EXEC_STORAGE, "usrquota", "enable", mountPath, nullptr) < 0) {
        LOG(LOG_ERR, ERRSLOT_FMT "Failed to turn on usrquota on %s", ERRSLOT, mountPath);
        return false;
      }
      return true;
    default:
      return true;
  }
}

// The SSD cache forgets the files pinned before and learns those of the volume; neither decides the mount.
void PinService(const char* mountPath) {
  if (ORVAFlashCachePinCleanUp(mountPath) != 0) LOG(LOG_ERR, "SSD cache handle space mount failed");
  if (ORVAFlashCachePinIsVolumeSupport(mountPath) != 0 && ORVAFlashCachePinSendVolumeBitmap(mountPath) != 0) {
    LOG(LOG_ERR, "Send bitmap to cached error");
  }
}

// The "volume/mount" after action of a mounted volume; a hook that cannot be run is logged and left.
void AnnounceMount(const char* mountPath) {
  OLIBPluginHandle handle = 0;
  orva::Guard close([&] { OLIBPluginExit(handle); });
  if (OLIBVolumeMountPluginInit(&handle) < 0) {
    LOG(LOG_ERR, "Failed to init volume mount plugin: [%s]", mountPath);
    return;
  }
  orva::Owned<VolumePluginArg> args;
  const int prepared = OLIBVolumePluginPrepareArgs(mountPath, orva::Out(args));
  if (prepared < 0 || !args) {
    LOG(LOG_ERR, "Failed to prepare volume mount plugin arguments: [%s]", mountPath);
    return;
  }
  orva::Owned<FSInfo> mounted;
  const int found = FSInfoGet(mountPath, orva::Out(mounted));
  if (found < 1 || !mounted) {
    LOG(LOG_ERR, "Failed to get FS_INFO: [%s]", mountPath);
    return;
  }
  if (OLIBVolumeMountPluginSetArgs(handle, args.get(), mounted->readWrite) < 0) {
    LOG(LOG_ERR, "Failed to set volume mount plugin arguments: [%s]", mountPath);
    return;
  }
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle, 0) != 0) {
    LOG(LOG_ERR, "Failed to do volume mount plugin post-action: [%s]", mountPath);
  }
}

int MountAndAnnounce(const char* device, const char* mountPath, const VolumeMountOpts* opts) {
  if (!device || !mountPath || !opts) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!opts->skip_mount && VolumeMountNoPlugin(device, mountPath, opts) < 0) {
    return FAIL("Failed to do volume mount: [%s]", mountPath);
  }
  if (!opts->skip_hooks) AnnounceMount(mountPath);
  return 0;
}

}  // namespace

int VolumeMountNoPlugin(const char* szDevice, const char* szMountPath, const VolumeMountOpts* pOpts) try {
  if (!szDevice || !szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OLIBVolumeBlkDevReadAheadSet(szDevice, VolumeReadaheadGet(szDevice)) < 0) {
    LOG(LOG_ERR, "Failed to set RA on '%s'", szDevice);
  }
  auto [options, type] = orva::volume::MountOptionsOrDefaults(szDevice);
  if (pOpts && pOpts->options) {
    // A caller's string that does not fit is refused whole rather than mounted cut.
    if (std::strlen(pOpts->options) >= VOLUME_MOUNT_OPTS_SIZE) {
      return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Mount options for '%s' are too long", szMountPath);
    }
    options = pOpts->options;
  }
  if (type == ORVA_FS_UNKNOWN) return FAIL("Cannot detect fs type");
  if (!orva::volume::MountPointReady(szMountPath)) return -1;

  const auto name = FsNameOf(type);
  if (!name) {
    LOG(LOG_ERR, "Failed to get file system name of type:[%d]. " ERRSLOT_FMT, type, ERRSLOT);
    return FAIL("Failed to mount '%s' on '%s'", szDevice, szMountPath);
  }
  if (orva::RunCommand({kMount, "-t", *name, "-o", options, szDevice, szMountPath}) != 0) {
    LOG(LOG_ERR, "Fail to do [%s -t %s -o %s %s %s]", kMount, name->c_str(), options.c_str(), szDevice, szMountPath);
    return FAIL("Failed to mount '%s' on '%s'", szDevice, szMountPath);
  }

  if (::chmod(szMountPath, kMountPointMode) != 0) {
    REPORT_WITH(kMountPointModeError, "Failed to chmod %s (%m)", szMountPath);
  }
  if (AddFstab(szDevice, szMountPath, options.c_str(), type) < 0) {
    return FAIL("Failed to add fstab for '%s' on '%s'", szDevice, szMountPath);
  }
  if (!QuotaOn(szMountPath, type)) return FAIL("Failed to turn on quota on '%s'", szMountPath);
  if (VolumeCreateTmpDir(szMountPath) < 0) return FAIL("Failed to create @tmp on '%s'", szMountPath);
  PinService(szMountPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int VolumeMountEx(const char* szDevice, const char* szMountPath, const VolumeMountOpts* pOpts) try {
  const int result = MountAndAnnounce(szDevice, szMountPath, pOpts);
  const bool keepLock = result == 0 && (pOpts->flags & VOLUME_MOUNT_KEEP_LOCK) != 0;
  if (szMountPath && !keepLock && ORVAStgCoreVolumeLockDel(szMountPath) < 0) {
    LOG(LOG_ERR, "Unable to release volume available lock: [%s]" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  return result;
}
CATCH_NO_MEMORY(-1)

int VolumeMount(const char* szDevice, const char* szMountPath) {
  const VolumeMountOpts plain{};
  return VolumeMountEx(szDevice, szMountPath, &plain);
}

int AddFstab(const char* szDevice, const char* szMountPath, const char* szOptions, int type) try {
  if (!szDevice || !szMountPath || !szOptions || type < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto name = FsNameOf(type);
  if (!name) return FAIL("Failed to get file system name of type:[%d]. " ERRSLOT_FMT, type, ERRSLOT);
  if (ORVAFstabRemove(szMountPath) < 0) return FAIL("Failed to remove fstab lines of [%s]", szMountPath);
  if (ORVAFstabAddWithOpts(szDevice, szMountPath, name->c_str(), szOptions) < 0) {
    return FAIL("Failed to add fstab line of [%s]", szMountPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

// A plugged-in disk may carry anything at "@tmp", a link to a system file included: the folder is opened without
// following a link and changed through its descriptor, so only a real folder inside the mount is ever touched.
int VolumeCreateTmpDir(const char* szMountPath) try {
  if (!szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string path = std::string(szMountPath) + "/" + kTmpDir;
  if (path.size() >= kPathSize) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Path too long: %s", szMountPath);
  const orva::Fd mount(::open(szMountPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!mount) return FAIL("Failed to open %s (%m)", szMountPath);
  if (::mkdirat(mount.Get(), kTmpDir, kTmpDirMode) != 0 && errno != EEXIST) {
    return FAIL("Failed to mkdir : %s , errno=%m", path.c_str());
  }
  const orva::Fd folder(::openat(mount.Get(), kTmpDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return FAIL("%s is not a folder (%m)", path.c_str());
  if (::fchown(folder.Get(), kRoot, kRootGroup) != 0) LOG(LOG_ERR, "Failed to chown %s (%m)", path.c_str());
  if (::fchmod(folder.Get(), kTmpDirMode) != 0) LOG(LOG_ERR, "Failed to chmod %s (%m)", path.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)
