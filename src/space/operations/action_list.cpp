// RAID action records and the planner's entry: it gathers what the space's records, its failed disks and the model
// tell, plans on values, hands the groups back what the steps left and links the steps into the caller's list.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_repair.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/action_plan.h"

namespace {

namespace plan = orva::space::action_plan;

// The partition list of a new action has room for this many paths before it grows.
constexpr int kActionPartsRoom = 128;
// Where the model lacks this key, replacing a member on a failing disk becomes
// SPACE_TASK_DISK_REPLACE_COLD; a disk the caller names for replacement gets
// SPACE_TASK_DISK_REPLACE either way.
constexpr const char* kHotReplacementKey = "support_raid_disk_replacement";

// Keeps list order, since the planner takes the first array that has a member with a group's
// partition number. A node without pInfo is skipped, so a number found only there counts as having
// no array.
std::vector<plan::Array> ArraysOf(const SpaceInfo& space) {
  std::vector<plan::Array> arrays;
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (node.pInfo) arrays.push_back(plan::ArrayOf(*node.pInfo));
  }
  return arrays;
}

orva::Owned<RAIDAction> ActionOf(const plan::Step& step) {
  orva::Owned<RAIDAction> action(ORVASpaceRAIDActionAlloc());
  if (!action) return action;
  // A path that does not fit discards the whole action, so no step carries a cut-off device name.
  // A create step passes here with both paths empty.
  if (!orva::CopyText(action->szMdPath, step.mdPath) || !orva::CopyText(action->szReplacedPart, step.replacedPart)) {
    LOG(LOG_ERR, "Path too long: [%s] [%s]", step.mdPath.c_str(), step.replacedPart.c_str());
    action.reset();
    return action;
  }
  action->level = static_cast<RAIDLevelMask>(step.level);
  action->kind = step.kind;
  action->ullSectors = step.sectors;
  // Order matters: when a two-member mirror moves to RAID5, the partition on its second member's
  // disk comes first, then the new one, as in sdb5, sdc5.
  for (const std::string& part : step.parts) {
    if (OLIBCSzListPush(&action->pslParts, part.c_str()) < 0) throw std::bad_alloc();
  }
  return action;
}

int ListOf(const plan::Plan& steps, orva::Owned<RAIDAction>& list) {
  for (const plan::Step& step : steps) {
    orva::Owned<RAIDAction> action = ActionOf(step);
    if (!action) return FAIL("Failed alloc RAID action");
    // The push needs a plain head pointer and writes it only when the list is empty, so ownership
    // is let go for the call and taken back right after.
    RAIDAction* head = list.release();
    ORVASpaceRAIDActionPush(&head, action.release());
    list.reset(head);
  }
  return 0;
}

// Repair, disk replacement, expansion and conversion share one planner, steered by the flags alone.
std::optional<plan::Plan> PlanGeneral(const SpaceInfo& space, std::vector<plan::Group>& groups, bool noGrow,
                                      const char* replacedDisk) {
  plan::Facts facts;
  if (replacedDisk) {
    char disk[plan::kNameRoom] = "";
    if (DiskPartitionNumRemove(replacedDisk, disk, sizeof disk) < 0) {
      LOG(LOG_ERR, "Failed to get disk path: [%s]", replacedDisk);
      return std::nullopt;
    }
    facts.replacedDisk = disk;
  }
  orva::Owned<FailedDiskInfo> failed;
  if (ORVAStgCoreSpaceFailedDiskInfoGet(&space, orva::Out(failed)) < 0) {
    LOG(LOG_ERR, "Fail to get failed disk info of [%s]", space.szPath);
    return std::nullopt;
  }
  facts.arrays = ArraysOf(space);
  facts.redundancy = space.minRedundancy;
  facts.failed = plan::FailedDisksOf(failed.get());
  facts.noGrow = noGrow;
  facts.hotReplace = OLIBCSupportGet(kHotReplacementKey) != 0;
  // Captures space and facts by reference, so it may run only while this call lasts. The planner
  // works on values, hence the lookup by md path to get back the RAIDInfo that the membership
  // query needs; any answer but 1 counts as not belonging.
  facts.replacedBelongs = [&](const plan::Array& array, int partNo) {
    const RAIDListFilter byPath{array.mdPath.c_str(), nullptr, nullptr, RAID_FILTER_BY_MD_PATH};
    RAIDInfo* info = nullptr;
    return RAIDListSearch(space.pRaidList, &byPath, &info) == 1 &&
           RAIDIsDiskBelongTo(info, partNo, facts.replacedDisk.c_str()) == 1;
  };
  return plan::PlanGeneral(groups, facts);
}

std::optional<plan::Plan> PlanJvx(SpaceTaskType task, const SpaceInfo& space, std::vector<plan::Group>& groups,
                                  bool noGrow, const char* replacedDisk) {
  switch (task) {
    case SPACE_TASK_REPAIR:
    case SPACE_TASK_DISK_REPLACE:
    case SPACE_TASK_EXPAND_WITH_DISKS:
    case SPACE_TASK_CONVERT_JVX_TO_POOL:
      return PlanGeneral(space, groups, noGrow, replacedDisk);
    // This planner takes neither noGrow nor replacedDisk, and the failed disks are not queried for
    // it.
    case SPACE_TASK_JVX_TWO_DISK_REDUNDANCY:
      return plan::PlanTwoDiskProtection(groups, ArraysOf(space));
    default:
      LOG(LOG_ERR, "Not support task for sysdef RAID: %d", task);
      return std::nullopt;
  }
}

}  // namespace

RAIDAction* ORVASpaceRAIDActionAlloc(void) {
  auto* action = static_cast<RAIDAction*>(std::calloc(1, sizeof(RAIDAction)));
  if (!action) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space building object, errno=%m");
  action->pslParts = OLIBCSzListAlloc(kActionPartsRoom);
  if (!action->pslParts) {
    // Saved first because free and the logging may change errno.
    const int error = errno;
    std::free(action);
    return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space building device, errno=0x%X", error);
  }
  return action;
}

// The body frees the node it stands on, so Each has to fetch the next one before the body runs.
void ORVASpaceRAIDActionFree(RAIDAction* pList) {
  for (RAIDAction& action : orva::Each(pList)) {
    OLIBCSzListFree(action.pslParts);
    std::free(&action);
  }
}

// The list takes over pAction; a null action is accepted and changes nothing.
int ORVASpaceRAIDActionPush(RAIDAction** ppList, RAIDAction* pAction) {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!pAction) return 0;
  if (!*ppList) {
    *ppList = pAction;
    return 0;
  }
  // Goes in right behind the head, so pushing A, B, C gives A, C, B. The action's own pNext is
  // overwritten, so pass a single record, not a chain.
  pAction->pNext = (*ppList)->pNext;
  (*ppList)->pNext = pAction;
  return 0;
}

int ORVASpaceRAIDActionDecide(SpaceTaskType task, const SpaceInfo* pSpace, SpacePartitionList* pGroups,
                              RAIDAction** ppList, int blNoGrow, const char* szReplacedDisk) try {
  // The caller's list must start out null; it is set only on success.
  if (!pGroups || !ppList || *ppList || !pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  switch (pSpace->deviceType) {
    case SPACE_DEVICE_JVX:
      break;
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_RAID_GROUPS:
      return FAIL("Not support customize and Multiple RAID yet");
    case SPACE_DEVICE_SINGLE:
      return FAIL("Single Disk Space can not decide RAID action");
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2:
      return FAIL("Not support old EBox RAID yet");
    default:
      // Other device types succeed with no actions and untouched groups.
      return 0;
  }
  std::vector<plan::Group> groups = plan::GroupsOf(pGroups);
  const auto steps = PlanJvx(task, *pSpace, groups, blNoGrow != 0, szReplacedDisk);
  // Runs before the result is checked, so the caller's groups also lose the disks taken by a plan
  // that failed midway: with sda and sdb given and sda taken before the failure, only sdb remains.
  plan::GiveBack(pGroups, groups);
  if (!steps) return -1;
  // Owns the partly built list until the end, so an early return or a bad_alloc does not leak it.
  // A plan without steps leaves it null and still returns 0.
  orva::Owned<RAIDAction> list;
  if (ListOf(*steps, list) < 0) return -1;
  *ppList = list.release();
  return 0;
}
CATCH_NO_MEMORY(-1)
