// Switching a mounted btrfs volume to the free-space tree. The kernel builds the tree while the file system is
// mounted once with "space_cache=v2", and that mount returns only when it is built, so the volume is out of use the
// whole time: a process of its own holds the pool's batch lock and hands the volume to the unmount wrapper, whose
// call-back unmounts it, mounts it once with the tree, unmounts it and mounts it back the normal way.
#include "fs/btrfs_free_space_convert.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/platform/process.h>
#include <orva/platform/storage_mgmt.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs_free_space.h>
#include <orva/storage/lock.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/volume.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/program.h"
#include "volume/mount_point.h"

namespace {

constexpr const char* kMount = "/bin/mount";
constexpr const char* kUmount = "/bin/umount";
constexpr const char* kBtrfsName = "btrfs";
constexpr const char* kFreeSpaceTreeOption = ",space_cache=v2";
// What the options are when their detection leaves them untouched.
constexpr const char* kDefaultOptions = "defaults";
constexpr std::size_t kOptionsRoom = 1024;
constexpr int kFeatureOff = 0;
constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;

// The conversion process: its exit code.
int Convert(const char* volumePath, const VolumeInfo& volume) {
  orva::Owned<SpaceInfo> space;
  if (ORVASpaceInfoGet(volume.szDevName, orva::Out(space)) < 1) {
    LOG(LOG_ERR, "Failed to get space info of volume");
    return kExitFailed;
  }
  ORVAStgPoolBatchLockRecord lock{.fd = -1};
  if (ORVASpacePoolBatchLock(&lock, space.get()) < 0) {
    LOG(LOG_ERR, "Failed to lock pool " ERRSLOT_FMT, ERRSLOT);
    return kExitFailed;
  }
  int unmounted = -1;
  {
    orva::Guard unlock([&] { ORVASpacePoolBatchUnlock(&lock); });
    orva::btrfs::FreeSpaceTreeBuildFileSet(volume.szMountPath, orva::btrfs::FREE_SPACE_TREE_STEP_UNMOUNTING);
    orva::btrfs::FreeSpaceTreeTarget target{volume.szDevName, volume.szMountPath};
    const VolumeUnmountActionItem item{volumePath, orva::btrfs::FreeSpaceTreeRemount, &target};
    unmounted = VolumeUnmountActionWrapper(&item, 1);
    if (unmounted < 0) {
      LOG(LOG_ERR, "Failed to umount volume (%s) by systemd " ERRSLOT_FMT, volume.szMountPath, ERRSLOT);
    }
  }
  orva::btrfs::FreeSpaceTreeBuildFileSet(volume.szMountPath, orva::btrfs::FREE_SPACE_TREE_STEP_FINISHED);
  return unmounted < 0 ? kExitFailed : kExitConverted;
}

// The child shares the caller's frames: nothing may unwind into them, or the caller's code would run twice.
[[noreturn]] void RunConversion(const char* volumePath, const VolumeInfo& volume) noexcept {
  int code = kExitFailed;
  try {
    code = Convert(volumePath, volume);
  } catch (...) {
    LOG(LOG_ERR, "The conversion to the free space tree of [%s] stopped by an exception", volume.szMountPath);
  }
  ::fflush(nullptr);
  ::_exit(code);
}

}  // namespace

namespace orva::btrfs {

void FreeSpaceTreeBuildFileSet(const char* path, int step) {
  SpaceBuildFileObj build{};
  build.pid = ::getpid();
  build.space_type = SPACE_TYPE_VOLUME;
  build.build_task = SPACE_TASK_FREE_SPACE_TREE;
  build.step = step;
  // The path is cut to the record's field, as every build file's is.
  std::snprintf(build.path, sizeof build.path, "%s", path ? path : "");
  if (ORVASpaceBuildFileSet(&build) < 0) {
    LOG(LOG_ERR, "failed to set building file for [%s] " ERRSLOT_FMT, build.path, ERRSLOT);
  }
}

int FreeSpaceTreeMount(const char* device, const char* mountPath) try {
  if (!device || !mountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  std::array<char, kOptionsRoom> detected{};
  std::snprintf(detected.data(), detected.size(), "%s", kDefaultOptions);
  int type = ORVA_FS_UNKNOWN;
  // The detection answers 0 for a device whose type it cannot tell, and gives the type as unknown.
  if (OLIBVolumeMountOptsDetect(device, detected.data(), detected.size(), &type) < 0 || type == ORVA_FS_UNKNOWN) {
    return FAIL("Cannot detect fs type");
  }
  if (type != ORVA_FS_BTRFS) return FAIL("device[%s] is not a BTRFS volume", device);
  const std::string options = std::string(detected.data()) + kFreeSpaceTreeOption;

  if (!orva::volume::MountPointReady(mountPath)) {
    return FAIL("Failed to mount '%s' on '%s' with option:[%s], errno:[%s]", device, mountPath, options.c_str(),
                std::strerror(errno));
  }
  if (orva::RunCommand({kMount, "-t", kBtrfsName, "-o", options, device, mountPath}) != 0) {
    const int error = errno;
    LOG(LOG_ERR, "Fail to do [%s -t %s -o %s %s %s]", kMount, kBtrfsName, options.c_str(), device, mountPath);
    return FAIL("Failed to mount '%s' on '%s' with option:[%s], errno:[%s]", device, mountPath, options.c_str(),
                std::strerror(error));
  }

  int answer = 0;
  int feature = kFeatureOff;
  if (ORVABtrfsFreeSpaceTreeFeatureStatusGet(device, &feature) < 0) {
    answer = FAIL("Failed to get feature value about free space tree of device path[%s] " ERRSLOT_FMT, device, ERRSLOT);
  } else if (feature == kFeatureOff) {
    // A stock kernel lists the feature only from the next mount on, so this line says nothing of the tree there.
    LOG(LOG_WARNING, "Btrfs free space treee construction was aborted");
  }
  if (orva::RunCommand({kUmount, "-R", "-A", "-k", mountPath}) != 0) {
    LOG(LOG_ERR, "Failed to umount [%s] " ERRSLOT_FMT, mountPath, ERRSLOT);
  }
  return answer;
}
CATCH_NO_MEMORY(-1)

int FreeSpaceTreeRemount(const char* volumePath, void* target) {
  if (!volumePath || !target) {
    REPORT_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
    return 0;
  }
  const auto& volume = *static_cast<const FreeSpaceTreeTarget*>(target);

  FreeSpaceTreeBuildFileSet(volumePath, FREE_SPACE_TREE_STEP_CALL_BACK);
  if (VolumeUnmountNoPlugin(volume.mountPath) < 0) {
    LOG(LOG_ERR, "Failed to umount path[%s] " ERRSLOT_FMT, volume.mountPath, ERRSLOT);
    return 0;
  }
  FreeSpaceTreeBuildFileSet(volume.mountPath, FREE_SPACE_TREE_STEP_UNMOUNTED);
  // The volume goes back into use whether the tree was built or not.
  if (FreeSpaceTreeMount(volume.device, volume.mountPath) < 0) {
    LOG(LOG_ERR, "Failed to enable Btrfs free space tree over path[%s] " ERRSLOT_FMT, volume.mountPath, ERRSLOT);
  }
  FreeSpaceTreeBuildFileSet(volume.mountPath, FREE_SPACE_TREE_STEP_MOUNTING_BACK);
  if (VolumeMount(volume.device, volume.mountPath) < 0) {
    LOG(LOG_ERR, "failed to mount volume [%s -> %s] " ERRSLOT_FMT, volume.device, volume.mountPath, ERRSLOT);
    return 0;
  }
  return 1;
}

}  // namespace orva::btrfs

int ORVABtrfsFreeSpaceTreeEnable(const char* szVolumePath) {
  if (!szVolumePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAHAIsRunning() == 1) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not supported while high availability runs");

  VolumeInfo volume{};
  if (ORVAMountVolInfoGet(szVolumePath, &volume) < 0) {
    return FAIL("Fail to get mount volume info of path [%s] " ERRSLOT_FMT, szVolumePath, ERRSLOT);
  }
  if (!volume.blMounted) return FAIL_WITH(OLIBC_ERR_NOT_MOUNTED, "[%s] is not mounted", szVolumePath);
  if (volume.fsType != ORVA_FS_BTRFS) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "[%s] is not btrfs", szVolumePath);

  const pid_t child = OLIBCProcFork();
  if (child < 0) return FAIL("Fail to fork a process to enable Btrfs free space tree, errno: %d", errno);
  if (child == 0) RunConversion(szVolumePath, volume);
  return 0;
}
