// The small steps of space creation: the space block on the member disks, bad-sector remapping around the
// full-device pass, the disk-count check of a level and the progress reports.
#include "space/operations/create_steps.h"

#include <algorithm>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/owned.h"
#include "space/operations/create_workers.h"
#include "util/sz_list.h"

namespace orva::space {

namespace {

// The room of each entry of a progress report's list.
constexpr int kProgressEntrySize = 128;

}  // namespace

// Only one retry is made: a second interruption goes back to the caller like any other failure.
// The error slot is looked at only after a negative result, so a count of zero or more returns at
// once.
int ReadArray(const char* mdPath, Owned<RAIDInfo>& info) {
  const int read = RAIDInfoGet(mdPath, Out(info));
  if (read >= 0 || OLIBCErrGet() != OLIBC_ERR_INTERRUPTED) return read;
  LOG(LOG_WARNING, "raid info get failed because of interrupt");
  return RAIDInfoGet(mdPath, Out(info));
}

// The member count is tested first because a redundant level over one disk still has no second
// copy: a RAID1 with raidDisks 1 takes remapping whatever its level bit says, while with 2 members
// the level mask decides.
bool TakesBadSectorRemap(int32_t raidDisks, uint32_t level) {
  return raidDisks == 1 || (level & RAID_LEVELS_REDUNDANT) == 0;
}

std::vector<std::string> ProgressDevices(const char* device, const OLIBCSzList* devices) {
  std::vector<std::string> named;
  if (device) named.emplace_back(device);
  // Order is kept and repeats are dropped, also those within the list itself: device "a" with the
  // list "b", "a", "b" gives "a", "b".
  for (std::string& item : ItemsOf(devices)) {
    if (std::ranges::find(named, item) == named.end()) named.push_back(std::move(item));
  }
  return named;
}

// One block is filled once and the same content goes to every disk. Nothing is undone here when
// the write fails, so a caller has to remove blocks that may already be on some disks.
int WriteSpaceBlocks(const OLIBCSzList& disks, const SpaceBlockInitInput& input) {
  const Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return FAIL("Failed to alloc space block");
  if (ORVASpaceBlockInit(&input, block.get()) < 0) return FAIL("failed to init orvablock");
  if (ORVASpaceDiskBlockSet(&disks, block.get()) < 0) return FAIL("failed to set orvablock into disk");
  return 0;
}

int ToggleBadSectorRemap(const OLIBCSzList* mdPaths, bool on) {
  if (!mdPaths) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (const std::string& mdPath : ItemsOf(mdPaths)) {
    Owned<RAIDInfo> info;
    const int read = ReadArray(mdPath.c_str(), info);
    // An array that cannot be read is logged and passed over, so that the remaining ones are still
    // switched; the call answers 0 all the same.
    if (read != 1 || !info) {
      LOG(LOG_ERR, "Failed to get RAID info '%s'", mdPath.c_str());
      continue;
    }
    if (!TakesBadSectorRemap(info->raidDisks, info->level)) continue;
    LOG(LOG_INFO, "%s bad sector of RAID: %s", on ? "open" : "close", mdPath.c_str());
    RAIDBadSectorRemap(mdPath.c_str(), on ? 1 : 0);
  }
  return 0;
}

bool DiskCountFits(uint32_t level, const OLIBCSzList* disks) {
  SpaceDiskLimit limit{};
  ORVASpaceRAIDLimitCount(level, &limit);
  return ORVASpaceDiskLimitCheck(disks, &limit) >= 0;
}

void SendProgress(const SpaceCreateInput& input, int step, const char* device, const OLIBCSzList* devices) {
  // Without a callback no list is built.
  if (!input.pfnProgress) return;
  OLIBCSzList* list = OLIBCSzListAlloc(kProgressEntrySize);
  const Owned<OLIBCSzList> owner(list);
  if (!list) {
    LOG(LOG_ERR, "Failed to alloc list, orva_err: [%X]", OLIBCErrGet());
    return;
  }
  // A push that fails ends the report before the callback runs, so the callback is not handed a
  // shortened list. The creation itself goes on, since nothing is returned.
  for (const std::string& named : ProgressDevices(device, devices)) {
    if (OLIBCSzListPush(&list, named.c_str()) < 0) {
      LOG(LOG_ERR, "Failed to alloc list, orva_err: [%X]", OLIBCErrGet());
      return;
    }
  }
  AddDiskProgress progress{step, list, nullptr};
  input.pfnProgress(&progress);
}

}  // namespace orva::space
