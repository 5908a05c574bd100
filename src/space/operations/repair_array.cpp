// Repairing the arrays of a space that is not hybrid: one array (a RAID Q4 array differentially, onto its most worn
// member's role), or one array per disk group, waited for together.
#include "space/operations/repair_array.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_fast_repair.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/space_request.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "raid/raid_common.h"
#include "space/operations/migrate.h"
#include "util/sz_list.h"

namespace orva::space {
namespace {

// AddDiskInput.blFastRepair of a request that wants requested-resync hints.
constexpr uint32_t kFastRepairRequested = 1;
constexpr int kHintsOn = 1;
constexpr int kHintsOff = 0;
constexpr int kSettingOn = 1;
constexpr uint8_t kOnePass = 0;
constexpr uint8_t kTwoPasses = 1;

// Requested-resync hints on one parity array while it rebuilds: asked for when the request and the FastRepair
// setting want them, withdrawn again unless the repair was kept. A kernel without them never fails the repair.
class ResyncHints {
 public:
  ResyncHints(const AddDiskInput& input, const RAIDInfo& array) : md_(array.szPath) {
    if (input.blFastRepair != kFastRepairRequested || !(array.level & RAID_LEVELS_PARITY)) return;
    if (ORVAFastRepairConfigAutoScrubbingGet() != kSettingOn) return;
    enabled_ = RAIDEnableFastRequestedResync(md_.c_str(), kHintsOn) == 1;
    if (!enabled_) LOG(LOG_WARNING, "Failed to adjust requested resync hints [%s]", md_.c_str());
  }
  ResyncHints(const ResyncHints&) = delete;
  ResyncHints& operator=(const ResyncHints&) = delete;
  ~ResyncHints() {
    if (enabled_ && !kept_) RAIDEnableFastRequestedResync(md_.c_str(), kHintsOff);
  }
  void Keep() { kept_ = true; }

 private:
  std::string md_;
  bool enabled_ = false;
  bool kept_ = false;
};

int ProgressStepOf(const RAIDInfo& array) {
  return array.level == RAID_LEVEL_RAID1 ? SPACE_PROGRESS_RAID1_SYNC : SPACE_PROGRESS_PARITY_SYNC;
}

void StartHintFeeder(const AddDiskInput& input) {
  if (input.blFastRepair != kFastRepairRequested) return;
  if (SpaceFastRepairFeedHintsStart(input.pSpace->szPath) < 0) {
    LOG(LOG_WARNING, "Failed to start feeding fast repair hints of [%s]", input.pSpace->szPath);
  }
}

// A differential repair that did not finish leaves replacement requests on the members; md would act on them later.
void WithdrawReplacementRequests(const char* md) {
  Owned<RAIDInfo> array;
  if (RAIDInfoGet(md, Out(array)) < 1) {
    LOG(LOG_ERR, "Failed to get RAID info: [%s]", md);
    return;
  }
  for (const RAIDDisk& member : Each(array->pDisks)) {
    RAIDDevSysfsSet(md, member.szPath, orva::raid::kMemberState, orva::raid::kWithdrawReplacement);
  }
}

// A RAID Q4 array keeps its members unequally worn: the new partition takes over from the member whose disk has the
// least remaining life.
int RepairDifferentially(const AddDiskInput& input, const char* md, const std::string& newPartition) {
  Owned<RAIDInfo> array;
  if (RAIDInfoGet(md, Out(array)) < 1) return FAIL("Failed to get RAID info: [%s]", md);
  std::vector<std::string> inSync;
  for (const RAIDDisk& member : Each(array->pDisks)) {
    if (member.state == RAID_DISK_IN_SYNC) inSync.emplace_back(member.szPath);
  }
  const Owned<OLIBCSzList> members = ListOf(inSync);
  Owned<OLIBCSzList> ordered;
  if (ReorderDevListByLife(members.get(), Out(ordered)) < 0) return FAIL("Failed to get worst device");
  if (!ordered || ordered->count < 1) return FAIL("Failed to get bad disk");
  const char* worn = ordered->items[0];
  if (RAIDDiffRAIDRepair(md, worn, newPartition.c_str()) < 0) return FAIL("Failed to repair diff RAID: [%s]", md);
  if (UpdateSpaceBlock(input.pSpace, input.pslDisks) < 0) LOG(LOG_ERR, "Failed to update orvablock");
  return 0;
}

// The new data partitions of the disks, prepared for the array; none is a failure, as nothing would be repaired.
int PrepareDisks(const SpaceInfo& space, const RAIDInfo& array, const OLIBCSzList* disks, Owned<OLIBCSzList>& parts) {
  const int prepared = InitDisks(&space, &array, disks, Out(parts));
  if (prepared < 0 || !parts || parts->count < 1) {
    return FAIL("failed to init disk");
  }
  return 0;
}

bool HasDisks(const OLIBCSzList* disks) { return disks && disks->count > 0; }

}  // namespace

int DumpSpaceMapAfterChange(const char* spacePath) {
  if (ORVASpaceMapFileDump() < 0) return FAIL("Failed to dump map file for space: '%s' ", spacePath);
  LOG(LOG_WARNING, "[Info] Success Dump space map file");
  return 0;
}

int RepairOneArray(const AddDiskInput& input) {
  if (!input.pSpace || !input.pTargetRAID || !HasDisks(input.pslDisks)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  }
  const SpaceInfo& space = *input.pSpace;
  const RAIDInfo& array = *input.pTargetRAID;
  const char* md = array.szPath;
  const bool differential = array.level == RAID_LEVEL_RAIDQ4;

  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, nullptr);
  Owned<OLIBCSzList> parts;
  if (PrepareDisks(space, array, input.pslDisks, parts) < 0) return -1;
  NotifyAddDiskProgress(&input, ProgressStepOf(array), nullptr);

  ResyncHints hints(input, array);
  // A differential repair gives the array one new partition, the first.
  const Owned<OLIBCSzList> used = differential ? ListOf({parts->items[0]}) : ListOf(ItemsOf(parts.get()));
  Guard withdrawRequests([&] {
    if (differential) WithdrawReplacementRequests(md);
  });
  if (differential) {
    if (RepairDifferentially(input, md, parts->items[0]) < 0) return -1;
  } else if (ORVASpaceRAIDAddDisk(&space, md, used.get()) < 0) {
    return FAIL("Failed to add disk into RAID: %s", md);
  }

  if (DumpSpaceMapAfterChange(space.szPath) < 0) return -1;
  NotifyAddDiskProgress(&input, ProgressStepOf(array), md);
  StartHintFeeder(input);
  if (RAIDRepairWait(&array, differential ? kTwoPasses : kOnePass, migrate::kNotCrashed) < 0) {
    return FAIL("RAID '%s' rebuilding err. Stop waiting", md);
  }
  if (CheckDiskWithinMD(md, used.get()) < 0) return FAIL("MD repair fail: [%s]", md);
  hints.Keep();
  withdrawRequests.Dismiss();
  return 0;
}

int RepairByGroups(const AddDiskInput& input) {
  if (!input.pSpace || !input.pDiskGroups) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const SpaceInfo& space = *input.pSpace;

  // One added group: its array and partitions, and the hints asked for it.
  struct Added {
    Added(const AddDiskInput& request, const RAIDInfo& array, Owned<OLIBCSzList> added)
        : md(array.szPath), parts(std::move(added)), hints(request, array) {}
    std::string md;
    Owned<OLIBCSzList> parts;
    ResyncHints hints;
  };
  std::list<Added> added;
  bool anyFailed = false;
  for (const SpaceMultiDiskGroupIn& group : Each(input.pDiskGroups)) {
    const char* md = group.pTarget ? group.pTarget->szPath : "";
    Owned<RAIDInfo> array;
    if (RAIDInfoGet(md, Out(array)) < 1) {
      LOG(LOG_ERR, "RAID [%s] is not found " ERRSLOT_FMT, md, ERRSLOT);
      anyFailed = true;
      continue;
    }
    Owned<OLIBCSzList> parts;
    if (PrepareDisks(space, *array, group.pDisks, parts) < 0) {
      anyFailed = true;
      continue;
    }
    Added& fresh = added.emplace_back(input, *array, std::move(parts));
    if (ORVASpaceRAIDAddDisk(&space, md, fresh.parts.get()) < 0) {
      LOG(LOG_ERR, "Failed to add disk into RAID: %s", md);
      added.pop_back();
      anyFailed = true;
    }
  }

  std::vector<std::string> paths;
  for (const Added& group : added) paths.push_back(group.md);
  if (DumpSpaceMapAfterChange(space.szPath) < 0) return -1;
  const Owned<OLIBCSzList> waited = ListOf(paths);
  NotifyAddDiskProgressMultiDev(&input, SPACE_PROGRESS_PARITY_SYNC, waited.get());
  StartHintFeeder(input);
  const Owned<OLIBCSzList> noTwoPassArrays = ListOf({});
  if (RAIDRepairMultiWait(waited.get(), noTwoPassArrays.get()) < 0) {
    return FAIL("Multiple RAID rebuilding err. Stop waiting");
  }
  for (Added& group : added) {
    if (CheckDiskWithinMD(group.md.c_str(), group.parts.get()) < 0) {
      LOG(LOG_ERR, "MD repair fail: [%s]", group.md.c_str());
      anyFailed = true;
      continue;
    }
    group.hints.Keep();
  }
  return anyFailed ? -1 : 0;
}

}  // namespace orva::space
