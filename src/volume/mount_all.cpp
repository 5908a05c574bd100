// Mounting every volume at start-up, each in a worker of its own, under the "volume/mount_all" hook.
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/platform/process.h>
#include <orva/storage/space.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

// The volumes that their layers let mount. A layer that failed to load (a cache without its dirty blocks) leaves the
// raw device below, which must not be mounted: such a volume, and one whose space is gone, is a failed mount.
std::vector<VolumePluginArg*> Mountable(VolumePluginArg* list, SpaceInfo* spaces, int& refused) {
  std::vector<VolumePluginArg*> mountable;
  for (VolumePluginArg* node = list; node; node = node->next) {
    VolumePluginArg& volume = *node;
    SpaceFilter filter{};
    filter.szReference = volume.mountpoint;
    SpaceInfo* space = nullptr;
    if (ORVASpaceInfoSearch(spaces, &filter, &space) != 1 || !space) {
      LOG(LOG_ERR, "Fail to find volume: [%s]", volume.mountpoint);
      ++refused;
    } else if (ORVAVSpaceCanMountVolumeCheck(space) == 0) {
      LOG(LOG_ERR, "Fail to mount volume [%s]", volume.mountpoint);
      ++refused;
    } else {
      mountable.push_back(&volume);
    }
  }
  return mountable;
}

}  // namespace

int ORVAVolumeMountAll(void) try {
  OLIBPluginHandle handle = 0;
  orva::Guard close([&] { OLIBPluginExit(handle); });
  if (OLIBVolumeMountAllPluginInit(&handle) < 0) return FAIL("Failed to init volume mount all plugin");

  orva::Owned<VolumePluginArg> volumes;
  const int count = OLIBVolumePluginPrepareAllArgs(orva::Out(volumes));
  if (count < 0 || OLIBVolumePluginSetAllArgs(handle, volumes.get()) < 0) {
    return FAIL("Failed to prepare volume mount all plugin arguments");
  }
  // Without the spaces no layer can be asked, and a volume whose layers did not load must not be mounted.
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, orva::Out(spaces)) < 0) return FAIL("Failed to enum volume");

  int refused = 0;
  std::vector<VolumePluginArg*> mountable = Mountable(volumes.get(), spaces.get(), refused);
  const int mounted = mountable.empty()
                          ? 0
                          : OLIBCProcParallelProcess(static_cast<int>(mountable.size()), VolumeMountAllOne,
                                                     static_cast<void*>(mountable.data()));
  if (mounted < 0 || refused > 0) return FAIL("Fail to mount all volumes");

  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle, 0) != 0) {
    LOG(LOG_ERR, "Faied to do volume mount all plugin postaction");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int VolumeMountAllOne(int index, void* pRecords) {
  auto* const* records = static_cast<VolumePluginArg* const*>(pRecords);
  if (index < 0 || !records || !records[index]) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const VolumePluginArg& volume = *records[index];
  if (VolumeMountNoPlugin(volume.device, volume.mountpoint, nullptr) < 0) {
    return FAIL("Fail to mount volume [%s]", volume.mountpoint);
  }
  return 0;
}
