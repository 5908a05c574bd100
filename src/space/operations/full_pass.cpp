// The full-device pass: reading a device through, or zeroing it, with the appliance's disk tool, once the system
// arrays have finished rebuilding.
#include <orva/platform/model.h>
#include <orva/platform/process.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_create.h>

#include "base/guard.h"
#include "base/log.h"

namespace {

constexpr const char* kDiskTool = "/bin/orvadd";
constexpr const char* kReadPass = "-r";
constexpr const char* kWritePass = "-w";
// A system array may end its rebuild normal or degraded; only a crashed one fails the wait.
constexpr int32_t kRebuildEnd = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;

}  // namespace

int ORVASpaceDD(const char* szDevice, int blRead) {
  if (!szDevice) return FAIL("Bad parameters");
  if (OLIBCSupportRAID()) {
    RAIDSystem system{};
    const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
    if (RAIDSystemGet(&system) != 0) {
      LOG(LOG_DEBUG, "Can not render volume status since System RAID can NOT be open.");
      return -1;
    }
    for (const RAIDInfo* array : {system.pRoot, system.pSwap}) {
      if (array && RAIDRebuildingWait(array->szPath, kRebuildEnd) < 0) {
        LOG(LOG_ERR, "Fail to wait rebuilding of [%s]", array->szPath);
      }
    }
  }
  const char* pass = blRead ? kReadPass : kWritePass;
  LOG(LOG_WARNING, "[INFO] %s %s %s", kDiskTool, pass, szDevice);
  const int code = OLIBCExec(kDiskTool, pass, szDevice, nullptr, nullptr);
  if (code != 0) return FAIL("failed to [%s %s %s], ret = %d", kDiskTool, pass, szDevice, code);
  return 0;
}
