// Whether partitions are in-sync members of an array, whether a hot replacement finished in the slot it had to take,
// the undo of one that did not, and the disks of failed members kept out of new partition groups.
#include <cstdio>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_names.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>
#include <orva/storage/support.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "raid/raid_common.h"
#include "space/operations/action_plan.h"
#include "util/sz_list.h"

namespace {

constexpr const char* kMdadm = "/sbin/mdadm";
constexpr const char* kReplaceFailedTag = "RaidQ4ReplaceFailed";
// The slot that a Q4 array keeps for the member that the replacement must leave in place.
constexpr int kKeptSlot = 0;
constexpr std::size_t kNameSize = 256;

const char* Shown(const char* text) { return text ? text : ""; }

orva::Owned<RAIDInfo> ReadArray(const char* mdPath) {
  orva::Owned<RAIDInfo> info;
  if (RAIDInfoGet(mdPath, orva::Out(info)) != 1) {
    LOG(LOG_ERR, "Fail to get RAID info: [%s]", mdPath);
    return nullptr;
  }
  return info;
}

// The member on the disk of a partition or disk path.
RAIDDisk* MemberOn(const RAIDInfo& info, const char* path) {
  RAIDDisk* member = nullptr;
  if (!path || RAIDDiskListSearch(info.pDisks, path, &member) != 1) return nullptr;
  return member;
}

// The member on the disk of the path when it is in sync; logs why not otherwise.
const RAIDDisk* InSyncMember(const RAIDInfo& info, const char* path) {
  const RAIDDisk* member = MemberOn(info, path);
  if (!member) {
    LOG(LOG_ERR, "Check fail: [%s] is not in [%s]", Shown(path), info.szPath);
    return nullptr;
  }
  if (!(member->state & RAID_DISK_IN_SYNC)) {
    LOG(LOG_ERR, "Check fail: [%s] is not normal in [%s]", Shown(path), info.szPath);
    return nullptr;
  }
  return member;
}

bool AtSlot(const RAIDDisk& member, const char* path, int slot) {
  if (member.slot == slot) return true;
  LOG(LOG_ERR, "Check fail: [%s] is not at the slot [%d], is at slot [%d]", path, slot, member.slot);
  return false;
}

// Tells the user that the worn disk that had to stay in slot 0 is not there. Names that cannot be had are sent
// empty.
void NotifyReplaceFailed(const char* poolPath, const char* replacedDisk, const char* keptPart) {
  char pool[kNameSize] = "";
  orva::Owned<SpaceInfo> space;
  const bool listed = poolPath && ORVASpaceInfoGet(poolPath, orva::Out(space)) == 1;
  if (!listed || ORVASpaceL10nPoolNameGet(space.get(), pool, sizeof pool) < 0) {
    LOG(LOG_ERR, "Failed to get pool name of [%s]", Shown(poolPath));
  }
  char replaced[kNameSize] = "";
  char kept[kNameSize] = "";
  const auto replacedName = replacedDisk ? orva::raid::WholeDiskOf(replacedDisk) : std::nullopt;
  const auto keptName = keptPart ? orva::raid::WholeDiskOf(keptPart) : std::nullopt;
  const bool replacedMade =
      replacedName && ORVASpaceL10nDriveNameGet(replacedName->c_str(), replaced, sizeof replaced) >= 0;
  const bool keptMade = keptName && ORVASpaceL10nDriveNameGet(keptName->c_str(), kept, sizeof kept) >= 0;
  if (!replacedMade || !keptMade) {
    LOG(LOG_ERR, "Failed to get drive names of [%s/%s]", Shown(replacedDisk), Shown(keptPart));
  }
  ORVASpaceL10nSendNotification(kReplaceFailedTag, "%POOL_NAME%", pool, "%REPLACED_DISK_NAME%", replaced,
                                "%AGE_DISK_NAME%", kept, nullptr);
}

}  // namespace

// The groups of new arrays in an expansion by disk groups have no md path yet: nothing to check there.
int CheckDiskWithinMD(const char* szMdPath, const OLIBCSzList* pslParts) try {
  if (!szMdPath || !pslParts) return FAIL("Bad parameters");
  if (!szMdPath[0]) return 0;
  const auto info = ReadArray(szMdPath);
  if (!info) return -1;
  int result = 0;
  for (const std::string& part : orva::ItemsOf(pslParts)) {
    if (!InSyncMember(*info, part.c_str())) result = -1;
  }
  return result;
}
CATCH_NO_MEMORY(-1)

int CheckOneDiskWithinMD(const char* szMdPath, const char* szPart) {
  if (!szMdPath || !szPart) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzList> parts(OLIBCSzListAlloc(BUFSIZ));
  OLIBCSzList* raw = parts.get();
  if (!parts || OLIBCSzListPush(&raw, szPart) < 0) return FAIL("OLIBCSzListAlloc(BUFSIZ) failed");
  return CheckDiskWithinMD(szMdPath, parts.get());
}

int CheckMDReplaceSuccess(const char* szMdPath, const char* szNewPart, int blSlotCheck, int expectedSlot,
                          const char* szReplacedDisk, const char* szKeptPart, const char* szPoolPath) try {
  if (!szMdPath || !szNewPart) return FAIL("Bad parameters");
  const auto info = ReadArray(szMdPath);
  if (!info) return -1;
  const RAIDDisk* added = InSyncMember(*info, szNewPart);
  if (!added) return -1;
  if (!blSlotCheck || expectedSlot < kKeptSlot) return 0;
  if (expectedSlot > kKeptSlot) return AtSlot(*added, szNewPart, expectedSlot) ? 0 : -1;

  const RAIDDisk* kept = MemberOn(*info, szKeptPart);
  if (!kept) LOG(LOG_ERR, "Check fail: [%s] is not in [%s]", Shown(szKeptPart), szMdPath);
  if (kept && AtSlot(*kept, szKeptPart, kKeptSlot)) return 0;
  NotifyReplaceFailed(szPoolPath, szReplacedDisk, szKeptPart);
  return -1;
}
CATCH_NO_MEMORY(-1)

// md finishes a replacement that has started copying; only one that never got going leaves a new member that is not
// in sync, and that member must go so that the disk can be used again.
void RevertFromReplaceFail(const char* szMdPath, const char* szReplacedPart, const char* szNewPart) try {
  if (!szMdPath) return;
  if (szReplacedPart &&
      RAIDDevSysfsSet(szMdPath, szReplacedPart, orva::raid::kMemberState, orva::raid::kWithdrawReplacement) != 0) {
    LOG(LOG_ERR, "Failed to remove want_replacement of %s", szReplacedPart);
  }
  if (!szNewPart) return;
  const auto info = ReadArray(szMdPath);
  if (!info) return;
  const RAIDDisk* added = MemberOn(*info, szNewPart);
  if (!added || !orva::raid::IsFailedMember(added->state)) return;
  if (ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-r", szNewPart, nullptr) != 0) {
    LOG(LOG_ERR, "Failed to remove '%s' from '%s' ", szNewPart, szMdPath);
  }
}
CATCH_NO_MEMORY()

int FilterFailedDiskPart(const FailedDiskInfo* pFailed, SpacePartitionList* pGroups) try {
  namespace plan = orva::space::action_plan;
  for (const SpacePartitionList& node : orva::Each(pGroups)) {
    if (!node.pDisks) return FAIL("Bad parameter");
  }
  std::vector<plan::Group> groups = plan::GroupsOf(pGroups);
  if (!plan::DropFailedDisks(groups, plan::FailedDisksOf(pFailed))) return -1;
  plan::GiveBack(pGroups, groups);
  return 0;
}
CATCH_NO_MEMORY(-1)
