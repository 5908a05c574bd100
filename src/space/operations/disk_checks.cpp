// Small checks of disks for a space: a disk list against a level's member counts, a disk in the system arrays, and
// the number of disks a space spans.
#include <syslog.h>

#include <algorithm>
#include <cstdint>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk_init.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"

// Counts the disks that reach the size limit and holds that count, not the list's length, against
// the limits. A null list counts as 0. With minDisks 2, three disks of which one is unreadable and
// one too small give a count of 1, and the check fails.
int ORVASpaceDiskLimitCheck(const OLIBCSzList* pslDisks, const SpaceDiskLimit* pLimit) {
  if (!pLimit) return FAIL("bad parameters");
  int count = 0;
  for (int i = 0; pslDisks && i < pslDisks->count; ++i) {
    unsigned long long sectors = 0;
    if (DiskSizeGet(pslDisks->items[i], &sectors) < 1) {
      LOG(LOG_ERR, "Failed to get disk information '%s'", pslDisks->items[i]);
      // An unreadable disk is no error by itself; it just does not count towards the minimum or
      // the maximum.
      continue;
    }
    if (sectors * ORVA_SECTOR_BYTES >= pLimit->ullSize) ++count;
  }
  if (count < pLimit->minDisks) {
    return FAIL("Disks is not enough for building : diskCount=%d, minimal: %d", count, pLimit->minDisks);
  }
  // A negative maximum (all bits set) is no maximum.
  if (pLimit->maxDisks >= 0 && count > pLimit->maxDisks) {
    return FAIL("Disks count is too much for building : diskCount=%d, maximal: %d", count, pLimit->maxDisks);
  }
  return 0;
}

int ORVASpaceDiskCheckSystemStatus(const char* szDisk, const RAIDSystem* pSystem, uint32_t* pRootState,
                                   uint32_t* pSwapState) {
  if (!szDisk || !pRootState || !pSwapState) {
    LOG(LOG_DEBUG, "Bad parameters.");
    return -1;
  }
  RAIDSystem read{};
  // Frees the local record on every way out, including a failed read. A record passed in by the
  // caller stays the caller's, since the guard releases nothing but read.
  const orva::Guard freeRead([&] { RAIDSystemFree(&read); });
  if (!pSystem) {
    if (RAIDSystemGet(&read) != 0) return FAIL("Failed to get system raid info");
    pSystem = &read;
  }
  const int status = RAIDSystemDiskStatusGet(pSystem, szDisk, pRootState, pSwapState);
  if (status < 0) LOG(LOG_ERR, "Failed to get RAID disk status");
  return status;
}

// Tiers of a hybrid space share disks, so adding up their members would count a disk more than
// once. Arrays of 4 and 3 members give 4 for SPACE_DEVICE_JVX and 7 for the other types that reach
// the loop. An empty array list gives 0.
int ORVASpaceDiskTotalCountGet(const SpaceInfo* pSpace) {
  if (!pSpace) return FAIL("Bad parameters");
  // A single disk carries no array.
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) return 1;
  int largest = 0, sum = 0;
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    largest = std::max(largest, node.pInfo->raidDisks);
    sum += node.pInfo->raidDisks;
  }
  return pSpace->deviceType == SPACE_DEVICE_JVX ? largest : sum;
}
