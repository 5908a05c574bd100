// The RAID action planner of hybrid (JVX) spaces: what the new partition groups do to the space's arrays (create
// one, fill a missing slot, replace a member, grow, change the level), as an ordered list of steps. Pure: the arrays,
// the failed disks, the groups and the flags come in as values, so that every decision is tried without disks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>

namespace orva::space::action_plan {

// Room of a disk or partition name in the records.
constexpr std::size_t kNameRoom = sizeof(FailedDiskInfo::szDisk);

// PartInfo.state: what a data partition of a failed disk is to the space's arrays.
enum PartState {
  kPartNormal = 1,           // an in-sync or rebuilding member
  kPartFailed = 2,           // a faulty or error member, or chosen by the planner to be replaced
  kPartNotMember = 3,        // on a flagged disk, in no array
  kPartUnflaggedFailed = 4,  // failed or in no array, on a disk without the faulty flag
  kPartSpare = 5,            // a hot spare
};

struct Member {
  std::string path;
  uint32_t state = RAID_DISK_IN_SYNC;  // a RAIDDiskState bit
};

// One array of the space; a working copy takes the level and designed count that planned steps give it.
struct Array {
  std::string mdPath;
  uint32_t level = RAID_LEVEL_NONE;
  uint32_t status = RAID_STATUS_NORMAL;
  int designed = 0;
  int active = 0;
  int spare = 0;
  std::vector<Member> members;  // in the record's member order
};
Array ArrayOf(const RAIDInfo& info);

// The new disks that have one partition number; a step takes its disks from the front.
struct Group {
  int partNo = 0;
  uint64_t sectors = 0;
  std::vector<std::string> disks;
};
// The caller's groups as values, in their order.
std::vector<Group> GroupsOf(const SpacePartitionList* list);
// The caller's groups keep the disks that no step took; a node without a disk list stays without. Out of memory
// throws.
void GiveBack(SpacePartitionList* list, const std::vector<Group>& groups);

struct FailedPart {
  std::string path;
  int number = 0;
  int state = kPartNormal;  // a PartState
};

// A member disk with at least one failed data partition.
struct FailedDisk {
  std::string disk;
  int normal = 0;
  int spare = 0;
  int failed = 0;
  std::vector<FailedPart> parts;
};
std::vector<FailedDisk> FailedDisksOf(const FailedDiskInfo* list);

// One planned step, as RAIDAction holds it.
struct Step {
  SpaceTaskType kind = SPACE_TASK_NONE;
  std::string mdPath;  // empty for a create step
  uint32_t level = RAID_LEVEL_NONE;
  std::vector<std::string> parts;
  uint64_t sectors = 0;
  std::string replacedPart;
  bool operator==(const Step&) const = default;
};
using Plan = std::vector<Step>;

// What the general planner (repair, disk replacement, expansion, conversion) decides by.
struct Facts {
  std::vector<Array> arrays;
  int redundancy = 1;              // the space's minimum redundancy
  std::vector<FailedDisk> failed;  // marked as replacements are chosen
  bool noGrow = false;             // only repair and replace steps
  bool hotReplace = false;         // md replaces a member while it still runs
  std::string replacedDisk;        // the whole disk that leaves; empty when none
  // Whether partition partNo of the replaced disk carries the array's superblock.
  std::function<bool(const Array& array, int partNo)> replacedBelongs;
};

// Takes every failed disk with a failed partition out of the groups; false when a disk names no disk.
bool DropFailedDisks(std::vector<Group>& groups, const std::vector<FailedDisk>& failed);

// The steps for the groups in their order, or nothing after a logged failure. The groups lose the disks that steps
// take, also those taken before a failure.
std::optional<Plan> PlanGeneral(std::vector<Group>& groups, Facts& facts);
// One-disk to two-disk protection: every array that a group names ends as RAID6.
std::optional<Plan> PlanTwoDiskProtection(std::vector<Group>& groups, const std::vector<Array>& arrays);

}  // namespace orva::space::action_plan
