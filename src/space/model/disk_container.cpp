// Where the disks of a list sit: inside the appliance, in an expansion unit, or across both.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/space_disk.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "space/model/disk_rules.h"

namespace {

constexpr std::size_t kDiskPathRoom = 4096;

}  // namespace

// Gathers one DiskPlace for each disk that can be resolved and leaves the verdict to
// ClassifyContainers. An empty list is valid and yields SPACE_CONTAINER_NONE.
int ORVASpaceDiskListContainerType(const OLIBCSzList* pDisks, SpaceDiskContainerInfo* pInfo) try {
  if (!pDisks || !pInfo) return FAIL("Bad parameters");
  std::vector<orva::space::DiskPlace> places;
  for (int i = 0; i < pDisks->count; ++i) {
    const char* disk = pDisks->items[i];
    // The container alone, which needs no scan of the other disks to number this one.
    int container = 0;
    if (DiskContainerGet(disk, &container) != 0) {
      LOG(LOG_DEBUG, "Bad disk path: %s", disk);
      // A skipped disk appears in neither count, so a list of nothing but bad paths looks like an
      // empty one.
      continue;
    }
    orva::space::DiskPlace place{container, std::nullopt};
    // Only expansion-unit disks need a unit number, since ClassifyContainers ignores it for the
    // others.
    if (container == ORVA_DISK_CONTAINER_EUNIT) {
      unsigned unit = 0, slot = 0;
      if (DiskGetLocation(nullptr, disk, &unit, &slot) == 0) {
        place.unit = unit;
      } else {
        // The disk is still added, without a unit: it counts as an expansion-unit disk but cannot
        // show that a second unit is involved.
        LOG(LOG_ERR, "Unable to get disk location. " ERRSLOT_FMT, ERRSLOT);
      }
    }
    places.push_back(place);
  }
  *pInfo = orva::space::ClassifyContainers(places);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskListSplitByLoc(const OLIBCSzList* pDisks, OLIBCSzList** ppInternal, OLIBCSzList** ppEunit) try {
  // Both lists must already exist, and disks are appended to what they hold. An error midway
  // leaves the disks pushed so far in them.
  if (!pDisks || !ppInternal || !*ppInternal || !ppEunit || !*ppEunit) return FAIL("bad parameters");
  for (int i = 0; i < pDisks->count; ++i) {
    const char* disk = pDisks->items[i];
    int container = 0;
    if (DiskContainerGet(disk, &container) != 0) return FAIL("Bad disks path: %s", disk);
    // The match is exact, so a disk of the cache container goes to neither list, although
    // ClassifyContainers counts it as internal.
    OLIBCSzList** to = container == ORVA_DISK_CONTAINER_INTERNAL ? ppInternal
                       : container == ORVA_DISK_CONTAINER_EUNIT  ? ppEunit
                                                                 : nullptr;
    if (!to) {
      LOG(LOG_ERR, "Bad disks container: %s", disk);
      continue;
    }
    // The push gets the address of the caller's own pointer, so the caller must use that pointer
    // afresh after the call.
    if (OLIBCSzListPush(to, disk) < 0) return FAIL("Failed to list disk [%s]", disk);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDisksOnSameContainer(const OLIBCSzList* pDisksA, const OLIBCSzList* pDisksB) try {
  if (!pDisksA || !pDisksB) return FAIL("Bad parameters");
  // The two lists are judged as one set: two disks of list A in different units give 0 even when B
  // is empty, and two empty lists give 1.
  std::vector<std::string> disks;
  for (const OLIBCSzList* list : {pDisksA, pDisksB}) {
    for (int i = 0; i < list->count; ++i) {
      // Only identical text is dropped here; two partitions of one disk both stay and are looked
      // up twice.
      if (std::find(disks.begin(), disks.end(), list->items[i]) == disks.end()) disks.emplace_back(list->items[i]);
    }
  }
  std::optional<unsigned> firstUnit;
  for (const std::string& item : disks) {
    char disk[kDiskPathRoom] = "";
    // Members may be given as partitions, while the lookups below are made with the disk's own
    // path.
    if (DiskPartitionNumRemove(item.c_str(), disk, sizeof disk) != 0) {
      return FAIL("Fail to remove partition number of [%s]. " ERRSLOT_FMT, item.c_str(), ERRSLOT);
    }
    int container = 0;
    if (DiskContainerGet(disk, &container) != 0) return FAIL("Failed to get disk info. " ERRSLOT_FMT, ERRSLOT);
    unsigned unit = 0, slot = 0;
    if (DiskGetLocation(nullptr, disk, &unit, &slot) != 0) {
      return FAIL("Failed to get the disk location. " ERRSLOT_FMT, ERRSLOT);
    }
    // The first disk sets the unit that the rest must match. Units 0, 0, 1 end with 0 at the third
    // disk, and disks after it are not looked up, so a bad path there goes unreported.
    if (!firstUnit) {
      firstUnit = unit;
    } else if (*firstUnit != unit) {
      return 0;
    }
  }
  return 1;
}
CATCH_NO_MEMORY(-1)
