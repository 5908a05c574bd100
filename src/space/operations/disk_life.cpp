// Devices ordered by the remaining life of their disks, the most worn first.
#include "space/operations/disk_life.h"

#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/space_add_disk.h>

#include "base/error_slot.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "raid/raid_common.h"

int ReorderDevListByLife(const OLIBCSzList* pslPartitions, OLIBCSzList** ppOut) try {
  if (!pslPartitions || !ppOut) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A figure that cannot be read, or a name left out, is no failure of the order, and a later failure of the caller
  // that sets no code of its own must not read as one of them.
  const orva::SavedErrorSlot callers;
  std::vector<std::pair<std::string, int>> devices;
  for (int i = 0; i < pslPartitions->count; ++i) {
    const char* partition = pslPartitions->items[i];
    const auto disk = partition ? orva::raid::WholeDiskOf(partition) : std::nullopt;
    if (!disk) {
      LOG(LOG_ERR, "Failed to get disk path: %s", partition ? partition : "(null)");
      continue;
    }
    int life = 0;
    if (ORVADiskCurHealthSmartAttrGet(disk->c_str(), &life) != 0) life = orva::space::kUnknownLife;
    devices.emplace_back(partition, life);
  }
  for (const auto& device : orva::space::OrderByLife(devices)) {
    if (OLIBCSzListPush(ppOut, device.c_str()) < 0) return FAIL("Failed to push [%s]", device.c_str());
  }
  callers.Restore();
  return 0;
}
CATCH_NO_MEMORY(-1)
