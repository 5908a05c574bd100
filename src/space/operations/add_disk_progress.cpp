// What the operations that add disks tell their caller's progress callback: a step and the devices being built.
#include <orva/platform/containers.h>
#include <orva/storage/space_add_disk.h>

#include "base/log.h"
#include "base/owned.h"

namespace {

// A list that only ever carries one device.
constexpr int kOneDevice = 1;

void Tell(const AddDiskInput& input, int step, OLIBCSzList* devices) {
  AddDiskProgress progress{step, devices, nullptr};
  input.pfnProgress(&progress);
}

}  // namespace

void NotifyAddDiskProgress(const AddDiskInput* pInput, int step, const char* szDevice) {
  if (!pInput || !pInput->pfnProgress) return;
  orva::Owned<OLIBCSzList> devices(OLIBCSzListAlloc(kOneDevice));
  OLIBCSzList* raw = devices.get();
  if (!devices || (szDevice && OLIBCSzListPush(&raw, szDevice) < 0)) {
    LOG(LOG_ERR, "failed to alloc disks");
    return;
  }
  Tell(*pInput, step, devices.get());
}

void NotifyAddDiskProgressMultiDev(const AddDiskInput* pInput, int step, OLIBCSzList* pslDevices) {
  if (!pInput || !pInput->pfnProgress) return;
  Tell(*pInput, step, pslDevices);
}
