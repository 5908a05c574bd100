// The capability checks: whether a space, or one of its arrays, can run a task now, and how many disks it takes.
#include "space/model/capability.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <orva/storage/raid.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_jvx.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/space_filter.h"

namespace orva::space {

namespace {

constexpr int32_t kUnlimited = SPACE_DISK_COUNT_UNLIMITED;
// RAID1 takes at most four members; RAID5 needs at least three.
constexpr int32_t kMirrorMostMembers = 4;
constexpr int32_t kRaid5FewestMembers = 3;
// A one-disk RAID1 may take disks up to the most members a mirror has.
constexpr int32_t kToRaid1MostNewDisks = kMirrorMostMembers - 1;
constexpr int32_t kTwoDiskRedundancy = 2;

// What one array says to a task. A yes with both counts at 0 means that the task takes no new
// disks.
struct Answer {
  bool yes = false;
  int32_t maxDisks = 0;
  int32_t minDisks = 0;
};
constexpr Answer kNo{};
constexpr Answer Yes(int32_t maxDisks = 0, int32_t minDisks = 0) { return {true, maxDisks, minDisks}; }
constexpr Answer YesIf(bool yes) { return yes ? Yes() : kNo; }

// The states form a mask, so a member matches when it has any one of the given bits.
bool HasMember(const RAIDInfo& array, uint32_t states) {
  for (const auto& member : Each(array.pDisks)) {
    if (member.state & states) return true;
  }
  return false;
}

// A member counts once, even when several of the given bits are set on it.
int32_t CountMembers(const RAIDInfo& array, uint32_t states) {
  int32_t count = 0;
  for (const auto& member : Each(array.pDisks)) {
    if (member.state & states) ++count;
  }
  return count;
}

// One array's answer; nothing for an array that cannot be judged (a member in error).
std::optional<Answer> ArrayAnswer(SpaceTaskType task, const RAIDInfo& array) {
  // Differs from a plain no: ORVASpaceIsRAIDCanDo then returns 0 without writing the limit, while
  // a no fills it with zero counts.
  if (HasMember(array, RAID_DISK_ERROR)) return std::nullopt;
  const bool normal = array.status == RAID_STATUS_NORMAL;
  const bool degraded = array.status == RAID_STATUS_DEGRADED;
  const auto level = [&](uint32_t mask) { return (array.level & mask) != 0; };
  // Must come before the general check below, which turns degraded arrays away, as repair is the
  // one task here that needs such an array.
  if (task == SPACE_TASK_REPAIR) {
    if (!degraded) return kNo;
    // Members that are in sync, rebuilding or hot spare fill a slot. An array of 4 with 3 in sync
    // lacks 1 and takes exactly one disk; if a hot spare is there as well, nothing is missing and
    // the answer is no.
    const int32_t missing =
        array.raidDisks - CountMembers(array, RAID_DISK_IN_SYNC | RAID_DISK_REBUILDING | RAID_DISK_HOT_SPARE);
    const int32_t fewest = missing > 0 ? 1 : 0;
    return Answer{fewest != 0, missing, fewest};
  }
  if (HasMember(array, RAID_DISK_REBUILDING) || degraded) return kNo;
  switch (task) {
    case SPACE_TASK_DISK_REPLACE:
      if (level(RAID_LEVELS_PARITY | RAID_LEVEL_RAID10)) return YesIf(normal);
      // A mirror needs a second member; a RAID1 of one disk is refused.
      return YesIf(level(RAID_LEVEL_RAID1) && normal && array.raidDisks > 1);
    case SPACE_TASK_EXPAND_WITH_DISKS:
      return level(RAID_LEVELS_PARITY | RAID_LEVEL_LINEAR) && normal ? Yes(kUnlimited, 1) : kNo;
    case SPACE_TASK_EXPAND_UNALLOCATED:
      return YesIf(!level(RAID_LEVEL_RAID0 | RAID_LEVEL_LINEAR) && normal);
    case SPACE_TASK_TO_RAID1:
      return level(RAID_LEVEL_RAID1) && array.raidDisks == 1 ? Yes(kToRaid1MostNewDisks, 1) : kNo;
    case SPACE_TASK_RAID1_TO_RAID5:
      if (!level(RAID_LEVEL_RAID1)) return kNo;
      // The new disks must bring the array to three members: a mirror of 2 needs at least 1 more,
      // one of 3 needs none.
      return Yes(kUnlimited, std::max(0, kRaid5FewestMembers - array.raidDisks));
    case SPACE_TASK_RAID5_TO_RAID6:
      // An existing spare can serve as the extra disk, so the minimum falls from 1 to 0.
      return level(RAID_LEVEL_RAID5) ? Yes(kUnlimited, array.spareDisks == 0 ? 1 : 0) : kNo;
    case SPACE_TASK_ADD_MIRROR: {
      const int32_t room = kMirrorMostMembers - array.raidDisks;
      // A mirror of 2 has room for 2 more and one of 4 for none. One-disk arrays are left to
      // SPACE_TASK_TO_RAID1.
      return level(RAID_LEVEL_RAID1) && array.raidDisks >= 2 && room > 0 ? Yes(room, 1) : kNo;
    }
    case SPACE_TASK_TO_RAID5_SPARE:
      // Four disks make the smallest RAID5 with a spare, three members and one extra, so a mirror
      // of 2 needs at least 2 more. A RAID5 without a spare takes exactly one.
      if (level(RAID_LEVEL_RAID1)) return Yes(kUnlimited, kMirrorMostMembers - array.raidDisks);
      return level(RAID_LEVEL_RAID5) && array.spareDisks == 0 ? Yes(1, 1) : kNo;
    case SPACE_TASK_DATA_SCRUBBING:
      return YesIf(level(RAID_LEVELS_PARITY) && normal);
    default:
      return kNo;
  }
}

// Accepts a null limit, so callers that want just the yes or no need no check of their own. Other
// values in the limit stay as they were.
void SetCounts(SpaceDiskLimit* limit, int32_t maxDisks, int32_t minDisks) {
  if (!limit) return;
  limit->maxDisks = maxDisks;
  limit->minDisks = minDisks;
}

// A list whose nodes carry no array counts as having none.
bool HasArrays(const SpaceInfo& space) {
  return std::any_of(Each(space.pRaidList).begin(), Each(space.pRaidList).end(),
                     [](const RAIDList& node) { return node.pInfo != nullptr; });
}

// Asks the arrays in order until one says yes; the limit, when given, holds the answer of the last one asked.
bool AnyArray(SpaceTaskType task, const SpaceInfo& space, SpaceDiskLimit* limit) {
  for (const auto& node : Each(space.pRaidList)) {
    if (node.pInfo && ORVASpaceIsRAIDCanDo(task, node.pInfo, limit) == 1) return true;
  }
  return false;
}

// Also true when there are no arrays, so the caller has to rule that out first, as JvxCanDo does
// with HasArrays.
bool AllArraysNormal(const SpaceInfo& space) {
  for (const auto& node : Each(space.pRaidList)) {
    if (node.pInfo && node.pInfo->status != RAID_STATUS_NORMAL) return false;
  }
  return true;
}

bool Background(const SpaceInfo& space) { return space.status.activity == SPACE_ACTIVITY_BACKGROUND; }
bool Healthy(const SpaceInfo& space) { return space.status.health == 0; }

// A degraded space takes as many disks as have failed, and at least one: a count of none (the failed disks could not
// be read) would let no list of new disks pass the limit of a repair that is offered.
void SetRepairCounts(const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  const int failed = facts.failedDisks(space);
  if (failed < 1) LOG(LOG_WARNING, "No failed disk counted in degraded space [%s], repair takes one", space.szPath);
  SetCounts(limit, std::max(failed, 1), 1);
}

// Repair of a space that reads degraded and builds nothing.
int RepairDegraded(const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  // The health must equal the degraded value exactly; any further bit refuses the repair. JvxCanDo
  // tests just the bit.
  if (space.status.health != SPACE_HEALTH_DEGRADED || Background(space)) return 0;
  SetRepairCounts(space, facts, limit);
  return 1;
}

int JvxCanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  // The range test relies on the order of the task values. A task added outside the range is
  // refused here, even if the switch has a case for it.
  if (facts.crashed(space) || !HasArrays(space) || task < SPACE_TASK_DELETE ||
      task > SPACE_TASK_JVX_TWO_DISK_REDUNDANCY) {
    return 0;
  }
  // Filled in by fakeNormal, so it must not be read before that call. The lambda also puts off the
  // query until the simpler checks have passed.
  int failing = 0;
  const auto fakeNormal = [&] { return facts.jvxFakeNormal(space, &failing); };
  switch (task) {
    case SPACE_TASK_DELETE:
      return 1;
    case SPACE_TASK_REPAIR:
      if (Background(space)) return 0;
      // A degraded space is settled here. The fake-normal rule below applies to one that does not
      // read degraded.
      if (space.status.health & SPACE_HEALTH_DEGRADED) {
        SetRepairCounts(space, facts, limit);
        return 1;
      }
      if (!fakeNormal()) return 0;
      // One failing disk still lets one disk in, or no list of new disks would ever pass the limit.
      SetCounts(limit, std::max(failing - 1, 1), 1);
      return 1;
    case SPACE_TASK_DISK_REPLACE: {
      if (Background(space) || fakeNormal()) return 0;
      const int disks = facts.memberDisks(space);
      // A negative count means that the disks could not be read, and a space of one disk is
      // refused as well.
      if (disks < 0 || disks == 1) return 0;
      return AllArraysNormal(space) ? 1 : 0;
    }
    case SPACE_TASK_EXPAND_WITH_DISKS:
      if (!Healthy(space) || fakeNormal()) return 0;
      SetCounts(limit, kUnlimited, 1);
      return 1;
    case SPACE_TASK_DATA_SCRUBBING:
      if (!Healthy(space) || fakeNormal()) return 0;
      // The limit is not passed on, because scrubbing takes no disks and the arrays would
      // otherwise write their own counts into it.
      return AnyArray(task, space, nullptr) ? 1 : 0;
    case SPACE_TASK_CONVERT_JVX_TO_POOL: {
      if (!Healthy(space) || fakeNormal() || space.type != SPACE_TYPE_VOLUME || !IsTopLevel(space)) return 0;
      // The disk count serves only the limit, so it is not read when no limit is wanted.
      if (!limit) return 1;
      const int disks = facts.memberDisks(space);
      if (disks < 0) return 0;
      // A one-disk space needs two new disks to become a redundant pool.
      SetCounts(limit, kUnlimited, disks == 1 ? 2 : 1);
      return 1;
    }
    case SPACE_TASK_JVX_TWO_DISK_REDUNDANCY:
      if (!Healthy(space) || space.minRedundancy == kTwoDiskRedundancy || fakeNormal()) return 0;
      SetCounts(limit, kUnlimited, facts.jvxMigrateMinDisks(space));
      return 1;
    default:
      return 0;
  }
}

int RaidGroupCanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  if (!HasArrays(space) || facts.crashed(space)) return 0;
  // Must stand before the health check, since a degraded space is not healthy and would be turned
  // away there.
  if (task == SPACE_TASK_REPAIR) return RepairDegraded(space, facts, limit);
  if (task == SPACE_TASK_DISK_REPLACE && Background(space)) return 0;
  if (!Healthy(space)) return 0;
  // Here the limit comes straight from the array that was asked last, unlike the fixed counts that
  // JvxCanDo sets.
  return AnyArray(task, space, limit) ? 1 : 0;
}

int OldExpansionUnitCanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts,
                          SpaceDiskLimit* limit) {
  if (!HasArrays(space)) return 0;
  switch (task) {
    case SPACE_TASK_EXPAND_WITH_DISKS:
      // The arrays give only the yes or no. Their own counts are kept out of the limit, which is
      // set for the whole space below.
      if (!Healthy(space) || !AnyArray(task, space, nullptr)) return 0;
      SetCounts(limit, kUnlimited, 1);
      return 1;
    case SPACE_TASK_EXPAND_UNALLOCATED:
      if (!Healthy(space) || !AnyArray(task, space, nullptr)) return 0;
      SetCounts(limit, kUnlimited, kUnlimited);
      return 1;
    case SPACE_TASK_REPAIR: {
      if (facts.crashed(space)) return 0;
      bool any = false;
      int32_t most = 0;
      // Asks every array instead of stopping at the first yes, because the maximum is a sum:
      // arrays that lack 1 and 2 disks give at most 3, while a repair may start with 1.
      for (const auto& node : Each(space.pRaidList)) {
        SpaceDiskLimit answer{};
        if (node.pInfo && ORVASpaceIsRAIDCanDo(task, node.pInfo, &answer) == 1) {
          any = true;
          most += answer.maxDisks;
        }
      }
      if (!any) return 0;
      SetCounts(limit, most, 1);
      return 1;
    }
    default:
      return 0;
  }
}

int RaidGroupsCanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  if (!HasArrays(space) || facts.crashed(space) || task < SPACE_TASK_REPAIR || task > SPACE_TASK_DATA_SCRUBBING) {
    return 0;
  }
  switch (task) {
    case SPACE_TASK_REPAIR:
      return RepairDegraded(space, facts, limit);
    case SPACE_TASK_DISK_REPLACE:
    case SPACE_TASK_DATA_SCRUBBING:
      if (Background(space) || !Healthy(space)) return 0;
      break;
    case SPACE_TASK_EXPAND_WITH_DISKS:
      if (!Healthy(space)) return 0;
      break;
    // Has no health check of the space; each array still has to be normal to say yes.
    case SPACE_TASK_EXPAND_UNALLOCATED:
      break;
    default:
      return 0;
  }
  return AnyArray(task, space, limit) ? 1 : 0;
}

}  // namespace

// Binds the facts to the real queries. CanDo takes them as a parameter, so the rules can also run
// on facts from elsewhere.
CapabilityFacts SystemFacts() {
  return {
      .crashed = [](const SpaceInfo& space) { return ORVASpaceIsCrashed(&space) == 1; },
      .jvxFakeNormal = [](const SpaceInfo& space,
                          int* failedDisks) { return ORVAStgCoreSpaceIsJVXFakeNoraml(&space, failedDisks) == 1; },
      .failedDisks = [](const SpaceInfo& space) { return GetSpaceDiskFailureCount(&space); },
      .memberDisks =
          [](const SpaceInfo& space) {
            // The list is needed only for the call and is freed on return; the result of the call
            // is what the rules use as the count.
            Owned<OLIBCSzList> disks;
            return ORVASpaceDiskEnum(&space, Out(disks));
          },
      .jvxMigrateMinDisks = [](const SpaceInfo& space) { return ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(&space); },
  };
}

int CanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit) {
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      return JvxCanDo(task, space, facts, limit);
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
      return RaidGroupCanDo(task, space, facts, limit);
    case SPACE_DEVICE_EUNIT_OLD_2:
      return OldExpansionUnitCanDo(task, space, facts, limit);
    case SPACE_DEVICE_RAID_GROUPS:
      return RaidGroupsCanDo(task, space, facts, limit);
    default:
      return 0;
  }
}

}  // namespace orva::space

// Usable on its own and also called for each array by AnyArray. A null array is answered with a
// plain 0.
int ORVASpaceIsRAIDCanDo(SpaceTaskType task, const RAIDInfo* pRaid, SpaceDiskLimit* pLimit) {
  if (!pRaid) return 0;
  const auto answer = orva::space::ArrayAnswer(task, *pRaid);
  if (!answer) return 0;
  // Written for a no as well, so the limit means something only when the result is 1. The device
  // size of the array goes along with the counts.
  if (pLimit) *pLimit = SpaceDiskLimit{answer->maxDisks, answer->minDisks, pRaid->ullDevSize};
  return answer->yes ? 1 : 0;
}

// The result is 1 for yes and 0 for no. A null space is reported as an error rather than as a no.
int ORVASpaceCanDo(SpaceTaskType task, const SpaceInfo* pSpace, SpaceDiskLimit* pLimit) try {
  if (!pSpace) return FAIL("Bad parameters for task: %d", task);
  return orva::space::CanDo(task, *pSpace, orva::space::SystemFacts(), pLimit);
}
CATCH_NO_MEMORY(-1)
