// What the operations that add disks tell their caller's progress callback: a step and the devices being built.
#include "space/operations/add_disk_progress.h"

#include <orva/platform/containers.h>
#include <orva/storage/space_add_disk.h>

#include "base/log.h"
#include "base/owned.h"

namespace {

// A list that only ever carries one device.
constexpr int kOneDevice = 1;

void Tell(AddDiskProgressFn progress, int step, OLIBCSzList* devices, void* extra) {
  AddDiskProgress report{step, devices, extra};
  progress(&report);
}

}  // namespace

namespace orva::space {

void NotifyProgress(AddDiskProgressFn progress, int step, const char* device, void* extra) {
  if (!progress) return;
  Owned<OLIBCSzList> devices(OLIBCSzListAlloc(kOneDevice));
  bool made = devices != nullptr;
  if (made && device) {
    OLIBCSzList* raw = devices.release();
    made = OLIBCSzListPush(&raw, device) >= 0;
    devices.reset(raw);
  }
  if (!made) {
    LOG(LOG_ERR, "failed to alloc disks");
    return;
  }
  Tell(progress, step, devices.get(), extra);
}

}  // namespace orva::space

void NotifyAddDiskProgress(const AddDiskInput* pInput, int step, const char* szDevice) {
  if (!pInput) return;
  orva::space::NotifyProgress(pInput->pfnProgress, step, szDevice, nullptr);
}

void NotifyAddDiskProgressMultiDev(const AddDiskInput* pInput, int step, OLIBCSzList* pslDevices) {
  if (!pInput || !pInput->pfnProgress) return;
  Tell(pInput->pfnProgress, step, pslDevices, nullptr);
}
