// Unmounting every volume at shutdown, each in a forked worker, under the blocking "volume/unmount_all" hook.
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/platform/process.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

// Each try of a worker's unmount may take this long before umount gives up.
constexpr int kWorkerTimeoutSeconds = 600;
constexpr int kBeforeResult = 0;

}  // namespace

int VolumeUnmountAllOne(int index, void* pRecords) {
  if (!pRecords || index < 0) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const VolumePluginArg* record = static_cast<VolumePluginArg* const*>(pRecords)[index];
  // The slot is read to tell a volume that was not mounted; what the parent left there must not count.
  SET_ERROR(OLIBC_ERR_NONE);
  if (_VolumeUnmount(record->mountpoint, kWorkerTimeoutSeconds) == 0) return 0;
  if (OLIBCErrGet() == OLIBC_ERR_NOT_MOUNTED) return 0;
  return FAIL("Fail to unmount volume [%s]" ERRSLOT_FMT, record->mountpoint, ERRSLOT);
}

int ORVAVolumeUnmountAll(void) try {
  OLIBPluginHandle handle = 0;
  const orva::Guard close([&] { OLIBPluginExit(handle); });
  if (OLIBVolumeUnmountAllPluginInit(&handle) < 0) return FAIL("Failed to init volume umount all plugin");

  orva::Owned<VolumePluginArg> volumes;
  const int count = OLIBVolumePluginPrepareAllArgs(orva::Out(volumes));
  if (count < 0) return FAIL("Failed to prepare volume umount all plugin arguments");
  if (count == 0 || !volumes) return 0;
  if (OLIBVolumePluginSetAllArgs(handle, volumes.get()) < 0) {
    return FAIL("Failed to prepare volume umount all plugin arguments");
  }
  std::vector<VolumePluginArg*> records;
  for (VolumePluginArg* record = volumes.get(); record; record = record->next) records.push_back(record);

  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle, kBeforeResult) != 0) {
    LOG(LOG_ERR, "Faied to do volume umount all plugin preaction");
  }
  const int unmounted = OLIBCProcParallelProcess(static_cast<int>(records.size()), VolumeUnmountAllOne,
                                                 static_cast<void*>(records.data()));
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle, unmounted) != 0) {
    LOG(LOG_ERR, "Faied to do volume umount all plugin postaction");
  }
  if (unmounted != 0) return FAIL("Fail to unmount all volumes");

  bool allRemoved = true;
  for (const VolumePluginArg* record : records) {
    if (VolumeUnmountAfterPostHook(record->mountpoint) < 0) allRemoved = false;
  }
  if (!allRemoved) LOG(LOG_ERR, "Faied to do VolumeUnmountAllAfterPostHook");
  return 0;
}
CATCH_NO_MEMORY(-1)
