// The RAID action planner of hybrid spaces, on values.
#include "space/operations/action_plan.h"

#include <algorithm>
#include <new>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>

#include "base/list.h"
#include "base/log.h"
#include "util/sz_list.h"

namespace orva::space::action_plan {
namespace {

// The replacement search keeps the disk with the fewest normal partitions; no disk has this many.
constexpr int kMoreNormalThanAnyDisk = 1024;
// Redundancy 2 is two-disk protection: RAID6 from four disks; less protection starts from a mirror of two.
constexpr int kDoubleRedundancy = 2;
constexpr std::size_t kDoubleParityMinDisks = 4;
constexpr std::size_t kMirrorMinDisks = 2;
// A new array of fewer partitions than this is a mirror, of more a RAID5.
constexpr std::size_t kParityMinPartitions = 3;
// The designed counts that a level change starts from and ends with.
constexpr int kSingleMember = 1;
constexpr int kTwoMembers = 2;
constexpr int kThreeMembers = 3;
// The mirror member that leads its move to RAID5, by place in the member list.
constexpr std::size_t kSecondMember = 1;

std::optional<int> PartNoOf(const std::string& path) {
  const int number = ORVADiskPartitionNumGet(path.c_str(), nullptr, 0);
  if (number < 0) return std::nullopt;
  return number;
}

// The kernel name of the whole disk of a disk or partition path: "sda" for "/dev/sda5" and "sda".
std::optional<std::string> DiskNameOf(const std::string& path) {
  char name[kNameRoom] = "";
  if (ORVADiskPartitionNumGet(path.c_str(), name, sizeof name) < 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> PartitionOf(const std::string& disk, int partNo) {
  char path[kNameRoom] = "";
  if (ORVADiskDevicePartitionPathGet(disk.c_str(), partNo, path, sizeof path) < 0) return std::nullopt;
  return std::string(path);
}

bool HasFailedPartition(const FailedDisk& disk) { return disk.failed > 0; }

// The array of the space whose members carry that partition number.
const Array* ArrayWith(const std::vector<Array>& arrays, int partNo) {
  for (const Array& array : arrays) {
    for (const Member& member : array.members) {
      if (PartNoOf(member.path) == partNo) return &array;
    }
  }
  return nullptr;
}

// Takes the first disk of the group as its partition of the group's number; nothing when no path can be made.
std::optional<std::string> TakeFirst(Group& group) {
  auto partition = PartitionOf(group.disks.front(), group.partNo);
  if (partition) group.disks.erase(group.disks.begin());
  return partition;
}

Step StepOn(const Array& array, const Group& group, SpaceTaskType kind) {
  Step step;
  step.kind = kind;
  step.mdPath = array.mdPath;
  step.level = array.level;
  step.sectors = group.sectors;
  return step;
}

// A group of a partition number that no array has builds a new array, when it has disks enough for the
// redundancy; the disks stay in the group.
bool NewActionCreate(const Group& group, int redundancy, Plan& plan) {
  if (redundancy < 0 || redundancy > kDoubleRedundancy) {
    LOG(LOG_ERR, "redundant disk count (%d) should be 0, 1 or 2", redundancy);
    LOG(LOG_ERR, "Failed to get minimal disk for JVX");
    return false;
  }
  const std::size_t minDisks = redundancy == kDoubleRedundancy ? kDoubleParityMinDisks : kMirrorMinDisks;
  if (group.disks.size() < minDisks) return true;
  Step step;
  step.kind = SPACE_TASK_CREATE;
  step.sectors = group.sectors;
  for (const std::string& disk : group.disks) {
    auto partition = PartitionOf(disk, group.partNo);
    if (!partition) return LOG(LOG_ERR, "Failed alloc RAID action"), false;
    step.parts.push_back(std::move(*partition));
  }
  if (redundancy == kDoubleRedundancy) {
    step.level = RAID_LEVEL_RAID6;
  } else {
    step.level = step.parts.size() < kParityMinPartitions ? RAID_LEVEL_RAID1 : RAID_LEVEL_RAID5;
  }
  plan.push_back(std::move(step));
  return true;
}

// Every disk left in the group joins the array in one step.
bool NewActionExpand(Array& copy, Group& group, Plan& plan) {
  Step step = StepOn(copy, group, SPACE_TASK_EXPAND_WITH_DISKS);
  while (!group.disks.empty()) {
    auto partition = TakeFirst(group);
    if (!partition) {
      return LOG(LOG_ERR, "Failed to search partition number in space RAID: part number = %d ", group.partNo), false;
    }
    step.parts.push_back(std::move(*partition));
  }
  copy.designed += static_cast<int>(step.parts.size());
  plan.push_back(std::move(step));
  return true;
}

// One level up: a single member gains a mirror (one new disk) or becomes RAID5 (two), a mirror becomes RAID5, and
// three or more members become RAID6.
bool NewActionMigrate(Array& copy, Group& group, Plan& plan) {
  if ((copy.level != RAID_LEVEL_RAID1 && copy.level != RAID_LEVEL_RAID5) || group.disks.empty()) {
    return LOG(LOG_ERR, "Invalid RAID level [%d] or disk number [%d]", copy.level,
               static_cast<int>(group.disks.size())),
           false;
  }
  if (copy.designed < kSingleMember) return LOG(LOG_ERR, "illegal designed disk count: %d ", copy.designed), false;

  Step step = StepOn(copy, group, SPACE_TASK_RAID1_TO_RAID5);
  int newMembers = 1;
  uint32_t newLevel = RAID_LEVEL_RAID5;
  int newDesigned = kThreeMembers;
  if (copy.designed == kSingleMember) {
    if (group.disks.size() == 1) {
      step.kind = SPACE_TASK_TO_RAID1;
      newLevel = RAID_LEVEL_RAID1;
      newDesigned = kTwoMembers;
    } else {
      newMembers = kTwoMembers;
    }
  } else if (copy.designed == kTwoMembers) {
    if (copy.members.size() > kSecondMember) {
      // The mirror's second member leads the step, on its own disk with the group's number.
      auto disk = DiskNameOf(copy.members[kSecondMember].path);
      auto partition = disk ? PartitionOf(*disk, group.partNo) : std::nullopt;
      if (!partition) return LOG(LOG_ERR, "Invalid RAID level [%d] or disk number [%d]", copy.level, 0), false;
      step.parts.push_back(std::move(*partition));
    } else if (copy.status != RAID_STATUS_DEGRADED) {
      return LOG(LOG_ERR, "illegal designed disk count: %d , only 1 disk has been seen", copy.designed), false;
    }
  } else {
    step.kind = SPACE_TASK_RAID5_TO_RAID6;
    newLevel = RAID_LEVEL_RAID6;
    newDesigned = copy.designed + 1;
  }
  for (int i = 0; i < newMembers; ++i) {
    auto partition = TakeFirst(group);
    if (!partition) return LOG(LOG_ERR, "Invalid RAID level [%d] or disk number [%d]", copy.level, 0), false;
    step.parts.push_back(std::move(*partition));
  }
  copy.level = newLevel;
  copy.designed = newDesigned;
  plan.push_back(std::move(step));
  return true;
}

// The in-sync members of the array on disks that have failed partitions.
std::optional<int> MembersOnFailedDisks(const Array& array, const std::vector<FailedDisk>& failed) {
  if (array.members.empty()) return std::nullopt;
  int count = 0;
  for (const Member& member : array.members) {
    const auto disk = DiskNameOf(member.path);
    if (!disk) return std::nullopt;
    if (member.state != RAID_DISK_IN_SYNC) continue;
    const bool onFailed = std::any_of(failed.begin(), failed.end(), [&](const FailedDisk& candidate) {
      return HasFailedPartition(candidate) && DiskNameOf(candidate.disk) == disk;
    });
    if (onFailed) ++count;
  }
  return count;
}

// The normal partition of that number on the failing disk with the fewest normal partitions; the first such disk
// in list order among equals.
const FailedPart* ChooseReplaced(const std::vector<FailedDisk>& failed, int partNo) {
  int fewest = kMoreNormalThanAnyDisk;
  const FailedPart* chosen = nullptr;
  for (const FailedDisk& disk : failed) {
    if (disk.normal == 0 || disk.failed == 0) continue;
    const auto part = std::find_if(disk.parts.begin(), disk.parts.end(),
                                   [&](const FailedPart& candidate) { return candidate.number == partNo; });
    if (part == disk.parts.end()) continue;
    if (part->state == kPartNormal && disk.normal < fewest) {
      fewest = disk.normal;
      chosen = &*part;
    }
  }
  return chosen;
}

// A partition chosen for replacement counts as failed from now on, so that the next choice prefers its disk.
bool MarkReplaced(std::vector<FailedDisk>& failed, const std::string& path) {
  for (FailedDisk& disk : failed) {
    for (FailedPart& part : disk.parts) {
      if (part.path != path) continue;
      if (part.state != kPartNormal) return LOG(LOG_ERR, "Partition [%s] is not normal", path.c_str()), false;
      part.state = kPartFailed;
      --disk.normal;
      ++disk.failed;
      return true;
    }
  }
  return LOG(LOG_ERR, "Failed to find partition [%s] in RAID list", path.c_str()), false;
}

bool NewActionReplaceParition(const Array& array, Group& group, Facts& facts, Plan& plan) {
  const FailedPart* chosen = ChooseReplaced(facts.failed, group.partNo);
  if (!chosen) {
    LOG(LOG_ERR, "Failed to find replace partition");
    return LOG(LOG_ERR, "Failed to decide replaced partition [%s]", array.mdPath.c_str()), false;
  }
  const std::string replaced = chosen->path;
  if (!MarkReplaced(facts.failed, replaced)) {
    return LOG(LOG_ERR, "Failed to set replaced partition into disk info [%s]", replaced.c_str()), false;
  }
  Step step = StepOn(array, group, facts.hotReplace ? SPACE_TASK_DISK_REPLACE : SPACE_TASK_DISK_REPLACE_COLD);
  auto partition = TakeFirst(group);
  if (!partition) return false;
  step.parts.push_back(std::move(*partition));
  step.replacedPart = replaced;
  plan.push_back(std::move(step));
  return true;
}

// The replaced disk leaves the array for the group's first disk; md copies it while it still runs.
bool NewActionDiskReplace(const Array& array, Group& group, const std::string& replacedDisk, Plan& plan) {
  const auto replaced = PartitionOf(replacedDisk, group.partNo);
  if (!replaced) return false;
  Step step = StepOn(array, group, SPACE_TASK_DISK_REPLACE);
  auto partition = TakeFirst(group);
  if (!partition) return false;
  step.parts.push_back(std::move(*partition));
  step.replacedPart = *replaced;
  plan.push_back(std::move(step));
  return true;
}

bool NewActionRepair(const Array& array, Group& group, Plan& plan) {
  Step step = StepOn(array, group, SPACE_TASK_REPAIR);
  auto partition = TakeFirst(group);
  if (!partition) return false;
  step.parts.push_back(std::move(*partition));
  plan.push_back(std::move(step));
  return true;
}

bool GrowOrMigrate(const Array& array, Group& group, Plan& plan) {
  Array copy = array;
  while (!group.disks.empty()) {
    if (copy.level == RAID_LEVEL_RAID5 || copy.level == RAID_LEVEL_RAID6) {
      if (!NewActionExpand(copy, group, plan)) return LOG(LOG_ERR, "Failed to NewActionExpand"), false;
    } else if (copy.level == RAID_LEVEL_RAID1) {
      if (!NewActionMigrate(copy, group, plan)) return LOG(LOG_ERR, "Failed to NewActionMigrate"), false;
    } else {
      return LOG(LOG_ERR, "JVX should not contains RAID other than RAID 1/5/6, level=%d", copy.level), false;
    }
  }
  return true;
}

// The steps of one group whose partition number has an array.
bool PlanOnArray(const Array& array, Group& group, Facts& facts, Plan& plan) {
  if (array.status == RAID_STATUS_CRASHED) return LOG(LOG_ERR, "RAID should not be crashed"), false;
  if (!facts.replacedDisk.empty() && array.status == RAID_STATUS_NORMAL && !group.disks.empty() &&
      facts.replacedBelongs && facts.replacedBelongs(array, group.partNo)) {
    if (!NewActionDiskReplace(array, group, facts.replacedDisk, plan)) {
      return LOG(LOG_ERR, "Failed to NewActionDiskReplace"), false;
    }
  }
  // Not held at zero: a hot spare beyond the missing slots stands in for a member on a failing disk, which then
  // needs no replacement.
  const int missing = array.designed - array.active - array.spare;
  int filled = 0;
  if (array.status == RAID_STATUS_DEGRADED) {
    for (; filled < missing && !group.disks.empty(); ++filled) {
      if (!NewActionRepair(array, group, plan)) return LOG(LOG_ERR, "Failed to NewActionRepair"), false;
    }
  }
  const auto onFailedDisks = MembersOnFailedDisks(array, facts.failed);
  if (!onFailedDisks) return LOG(LOG_ERR, "Failed to get failed disk count in [%s]", array.mdPath.c_str()), false;
  for (const int failed = missing + *onFailedDisks; !group.disks.empty() && filled < failed; ++filled) {
    if (!NewActionReplaceParition(array, group, facts, plan))
      return LOG(LOG_ERR, "Failed to NewActionReplaceParition"), false;
  }
  return facts.noGrow || GrowOrMigrate(array, group, plan);
}

}  // namespace

Array ArrayOf(const RAIDInfo& info) {
  Array array;
  array.mdPath = info.szPath;
  array.level = info.level;
  array.status = info.status;
  array.designed = info.raidDisks;
  array.active = info.activeDisks;
  array.spare = info.spareDisks;
  for (const RAIDDisk& disk : Each(info.pDisks)) array.members.push_back({disk.szPath, disk.state});
  return array;
}

std::vector<Group> GroupsOf(const SpacePartitionList* list) {
  std::vector<Group> groups;
  for (const SpacePartitionList& node : Each(list))
    groups.push_back({node.partNo, node.ullSectors, ItemsOf(node.pDisks)});
  return groups;
}

void GiveBack(SpacePartitionList* list, const std::vector<Group>& groups) {
  auto group = groups.begin();
  for (SpacePartitionList& node : Each(list)) {
    if (node.pDisks) {
      OLIBCSzListRemoveAll(node.pDisks);
      for (const std::string& disk : group->disks) {
        if (OLIBCSzListPush(&node.pDisks, disk.c_str()) < 0) throw std::bad_alloc();
      }
    }
    ++group;
  }
}

std::vector<FailedDisk> FailedDisksOf(const FailedDiskInfo* list) {
  std::vector<FailedDisk> disks;
  for (const FailedDiskInfo& info : Each(list)) {
    FailedDisk disk{info.szDisk, info.normalCount, info.spareCount, info.failedCount, {}};
    for (const PartInfo& part : Each(info.pParts)) disk.parts.push_back({part.szPath, part.number, part.state});
    disks.push_back(std::move(disk));
  }
  return disks;
}

bool DropFailedDisks(std::vector<Group>& groups, const std::vector<FailedDisk>& failed) {
  std::vector<std::string> failing;
  for (const FailedDisk& disk : failed) {
    if (!HasFailedPartition(disk)) continue;
    auto name = DiskNameOf(disk.disk);
    if (!name) return LOG(LOG_ERR, "Failed to get disk path: [%s]", disk.disk.c_str()), false;
    failing.push_back(std::move(*name));
  }
  for (Group& group : groups) {
    std::vector<std::string> kept;
    for (const std::string& disk : group.disks) {
      const auto name = DiskNameOf(disk);
      if (!name) return LOG(LOG_ERR, "Failed to get disk path: [%s]", disk.c_str()), false;
      if (std::find(failing.begin(), failing.end(), *name) == failing.end()) kept.push_back(disk);
    }
    group.disks = std::move(kept);
  }
  return true;
}

std::optional<Plan> PlanGeneral(std::vector<Group>& groups, Facts& facts) {
  if (!DropFailedDisks(groups, facts.failed)) return LOG(LOG_ERR, "Failed to fiter failed partition"), std::nullopt;
  Plan plan;
  for (Group& group : groups) {
    if (group.disks.empty()) continue;
    const Array* array = ArrayWith(facts.arrays, group.partNo);
    if (!array) {
      if (!facts.noGrow && !NewActionCreate(group, facts.redundancy, plan)) {
        return LOG(LOG_ERR, "Failed to NewActionCreate"), std::nullopt;
      }
      continue;
    }
    if (!PlanOnArray(*array, group, facts, plan)) return std::nullopt;
  }
  return plan;
}

std::optional<Plan> PlanTwoDiskProtection(std::vector<Group>& groups, const std::vector<Array>& arrays) {
  Plan plan;
  for (Group& group : groups) {
    if (group.disks.empty()) continue;
    const Array* array = ArrayWith(arrays, group.partNo);
    if (!array) {
      if (!NewActionCreate(group, kDoubleRedundancy, plan))
        return LOG(LOG_ERR, "Failed to NewActionCreate"), std::nullopt;
      continue;
    }
    if (array->status != RAID_STATUS_NORMAL) {
      LOG(LOG_ERR, "Only support migration in healthy RAID. Status is [%d] in [%s]", array->status,
          array->mdPath.c_str());
      return std::nullopt;
    }
    Array copy = *array;
    while (!group.disks.empty()) {
      if (copy.level == RAID_LEVEL_RAID5 || copy.level == RAID_LEVEL_RAID1) {
        if (!NewActionMigrate(copy, group, plan)) return LOG(LOG_ERR, "Failed to NewActionMigrate"), std::nullopt;
      } else if (copy.level == RAID_LEVEL_RAID6) {
        if (!NewActionExpand(copy, group, plan)) return LOG(LOG_ERR, "Failed to NewActionExpand"), std::nullopt;
      } else {
        LOG(LOG_ERR, "JVX should not contains RAID other than RAID 1/5/6, level=%d", copy.level);
        return std::nullopt;
      }
    }
    if (copy.level != RAID_LEVEL_RAID6) {
      LOG(LOG_ERR, "md [%s] must be RAID6 in JVX-2 after migration", array->mdPath.c_str());
      return std::nullopt;
    }
  }
  return plan;
}

}  // namespace orva::space::action_plan
