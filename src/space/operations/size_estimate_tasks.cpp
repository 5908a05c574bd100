// The size estimate of a task on a space, or of a space not made yet: the facts each task needs are gathered here
// (plans made as the operation makes them, arrays, disk sizes), and the arithmetic of size_estimate.h turns them
// into a size. Nothing on disk changes; the one write outside the estimate's own records is a requested device type
// into the space record.
//
// Where the estimate and the result of the operation part:
// - a new array is counted over its whole partitions, without the room md keeps for its superblock;
// - the reserved room of a disk is that of the unit's own layout, none when that cannot be read;
// - new disks of a RAID10 are counted a member size each, though each pair adds one;
// - task 12 counts one member as a spare, though the change makes every member active;
// - the change to RAID6 counts the array's hot spares as data disks, though it takes one new device only;
// - task 5 always reports growth, also when the new disk is too small to grow the array;
// - task 7 counts an array's reachable size where the file system's limit lies between its current and its
//   reachable size.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/volume.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/space_device.h"
#include "space/operations/size_estimate.h"
#include "util/sz_list.h"

namespace estimate = orva::space::estimate;
using estimate::Estimate;

namespace {

// What a branch answers: the estimate, or none after its failure was logged.
using Answer = std::optional<Estimate>;

// The partition-layout version that new disks get.
constexpr uint32_t kNewLayoutVersion = 8;
constexpr int kListHint = 64;
// ORVAVolMaxSizeGet may answer the limit that the facts cache keeps for the volume.
constexpr int kCachedVolumeLimit = 1;

// The parts one estimate shares. It owns nothing: input is the caller's, and space is either the
// caller's or the record that ORVASpaceSizeEstimate holds for the length of the call. EstimateTask
// rejects a missing space for every task but a create, which is why the other branches dereference
// it without a test.
struct Request {
  const SizeEstimateInput& input;
  SpaceInfo* space;  // none for a space not made yet
  // Read once per estimate, so all arrays of one answer are held to the same cap.
  uint64_t capKiB;
};

// Only an answer of 1 counts as a cap. Any other answer, a failed read included, leaves the
// estimate uncapped rather than failing it.
uint64_t CapKiB() {
  uint64_t cap = 0;
  return RAIDSizeLimitGet(&cap) == 1 ? cap : estimate::kNoCap;
}

// A missing list counts as zero, so a test for fewer than one disk rejects null and empty lists
// alike.
int CountOf(const OLIBCSzList* list) { return list ? list->count : 0; }

// The pointer belongs to the space's own list and must not be freed. Null stands for a space
// without arrays as well as for a first node without info, and callers have to test for it.
RAIDInfo* FirstArray(const SpaceInfo& space) { return space.pRaidList ? space.pRaidList->pInfo : nullptr; }

// Each node overwrites the one before, so the answer is null when the final node carries no info,
// even if earlier nodes have some.
RAIDInfo* LastArray(const SpaceInfo& space) {
  RAIDInfo* last = nullptr;
  for (const RAIDList& node : orva::Each(space.pRaidList)) last = node.pInfo;
  return last;
}

uint64_t SystemAreaSectors() {
  const SpaceDiskReservedSizeInput reserve{SPACE_DISK_RESERVE_SYSTEM_AREA, 0, nullptr};
  return ORVASpaceDiskReservedSizeGet(&reserve);
}

// The data-partition plan of new disks for a space not made yet.
bool CreatePlan(uint32_t devType, OLIBCSzList* disks, uint32_t level, int redundancy,
                orva::Owned<SpacePartitionList>& plan) {
  if (CountOf(disks) < 1) return LOG(LOG_ERR, "bad parameters"), false;
  // These two types skip the disk count check because the level does not size them: a hybrid plan
  // gets its level tier by tier from HybridLevel, and a single disk is sized from its partition
  // alone.
  if (devType != SPACE_DEVICE_JVX && devType != SPACE_DEVICE_SINGLE) {
    SpaceDiskLimit limit{};
    ORVASpaceRAIDLimitCount(level, &limit);
    if (ORVASpaceDiskLimitCheck(disks, &limit) < 0) {
      return LOG(LOG_ERR, "bad disk count for creating RAID [%d] ", static_cast<int>(level)), false;
    }
  }
  // No existing space goes into this request, so the layout is decided from the disks, the device
  // type and the redundancy, with the layout version of new disks.
  const SpaceDataPartitionPlanIn request{
      static_cast<uint32_t>(redundancy), devType, nullptr, disks, nullptr, nullptr, kNewLayoutVersion, 0};
  int mode = 0;
  if (ORVASpaceDiskDataPartitionPlan(&request, orva::Out(plan), &mode) < 0) {
    return LOG(LOG_ERR, "Failed to decide data partition layout: %d", static_cast<int>(devType)), false;
  }
  return true;
}

// Keeps a missing byte count missing, so that an unknown level ends as a failure and not as a size
// of zero.
Answer FromBytes(std::optional<uint64_t> bytes, uint32_t flags = 0) {
  if (!bytes) return std::nullopt;
  return Estimate{*bytes, flags};
}

// The size of a hybrid space once the planned steps have run.
Answer RedundantSize(const SpaceInfo& space, const RAIDAction* actions, uint64_t capKiB) {
  if (space.deviceType != SPACE_DEVICE_JVX) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  orva::Owned<OLIBCSzList> paths(OLIBCSzListAlloc(kListHint));
  if (!paths) throw std::bad_alloc();
  OLIBCSzList* raw = paths.get();
  // Finding no array at all is a failure too, not only a negative answer.
  if (const int found = ORVASpaceRAIDPathEnum(&space, &raw); found < 1) {
    return LOG(LOG_ERR, "Failed to enum RAID path of space '%s', ret = %d", space.szPath, found), std::nullopt;
  }
  Estimate total;
  // The total is built in two passes: first what each step adds, then the present size of every
  // array. For an array holding 1000 GB on 1000 GB members, a RAID1 to RAID5 step adds 1000 GB
  // here and the array itself adds 1000 GB below, 2000 GB in all.
  for (const RAIDAction& action : orva::Each(actions)) {
    uint64_t memberBytes = 0;
    // An array still to be created has no md device to query, so its member size stays 0;
    // ActionGain sizes it from the action's own sectors and parts.
    if (action.kind != SPACE_TASK_CREATE) {
      orva::Owned<RAIDInfo> array;
      if (RAIDInfoGet(action.szMdPath, orva::Out(array)) != 1) {
        return LOG(LOG_ERR, "Failed to get RAID info: %s", action.szMdPath), std::nullopt;
      }
      memberBytes = array->ullDevSize;
    }
    const auto gain = estimate::ActionGain(action, space.minRedundancy, memberBytes, capKiB);
    if (!gain) return std::nullopt;
    total.bytes += gain->bytes;
    total.flags |= gain->flags;
  }
  // Arrays that no step touches are counted here as well, so a plan without steps answers the
  // present size with no flags.
  for (const std::string& path : orva::ItemsOf(paths.get())) {
    orva::Owned<RAIDInfo> array;
    if (RAIDInfoGet(path.c_str(), orva::Out(array)) != 1) {
      return LOG(LOG_ERR, "Failed to get RAID info: %s", path.c_str()), std::nullopt;
    }
    total.bytes += array->ullArraySize;
  }
  return total;
}

// New disks planned into a hybrid space as the operation plans them, and the plan sized.
Answer AddDiskPlan(const Request& request, SpaceTaskType task) {
  const SizeEstimateInput& input = request.input;
  const SpaceInfo& space = *request.space;
  if (space.deviceType != SPACE_DEVICE_JVX || !input.pslDisks) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  // The plan has to follow the layout version the space's disks already have, not the one used for
  // disks of a new space, or the planned partitions would differ from those the operation makes.
  int version = 0;
  if (OLIBSpaceDiskPartitionGet(&space, &version) < 0) {
    return LOG(LOG_ERR, "Fail to get disk partition layout of space [%s]", space.szPath), std::nullopt;
  }
  // The named disk counts only for a replacement; for other tasks it is dropped even when the
  // input carries one. Both the partition plan and the choice of steps get the same value.
  const char* replaced = task == SPACE_TASK_DISK_REPLACE ? input.szReplacedDisk : nullptr;
  const SpaceDataPartitionPlanIn planRequest{
      0, space.deviceType, replaced, input.pslDisks, &space, nullptr, static_cast<uint32_t>(version), 0};
  orva::Owned<SpacePartitionList> plan;
  int mode = 0;
  if (ORVASpaceDiskDataPartitionPlan(&planRequest, orva::Out(plan), &mode) < 0) {
    return LOG(LOG_ERR, "Failed to decide data partition layout: %d", static_cast<int>(space.deviceType)), std::nullopt;
  }
  orva::Owned<RAIDAction> actions;
  // The steps are only decided here, not run. The task steers which kinds of step come out, and
  // RedundantSize then adds up their gains.
  if (ORVASpaceRAIDActionDecide(task, &space, plan.get(), orva::Out(actions), 0, replaced) < 0) {
    return LOG(LOG_ERR, "Failed to create partition: %d", static_cast<int>(task)), std::nullopt;
  }
  return RedundantSize(space, actions.get(), request.capKiB);
}

// An array repaired or grown onto new disks (one of them replacing a member, when named).
Answer ExpansibleSize(const OLIBCSzList* disks, const RAIDInfo* array, uint64_t reservedSectors, const char* replaced) {
  if (!disks || !array) return LOG(LOG_ERR, "bad parameters"), Estimate{};
  uint64_t newMemberKiB = 0;
  // The replacement query leaves the outgoing disk out of the question. For both queries only 1
  // means the array can grow; an error is treated like a no, and the array then keeps its size.
  const int expansible = replaced ? RAIDExpansibleWithOutReplacedDisk(array, &newMemberKiB, replaced)
                                  : RAIDExpansible(array, &newMemberKiB);
  // Staying at 0 is what makes ExpansibleBytes keep the present size, so the disks are not
  // measured when the array cannot grow. Otherwise the search starts from the largest value so
  // that the first disk replaces it.
  uint64_t smallest = 0;
  if (expansible == 1 && disks->count > 0) {
    smallest = UINT64_MAX;
    for (const std::string& disk : orva::ItemsOf(disks)) {
      unsigned long long sectors = 0;
      if (DiskSizeGet(disk.c_str(), &sectors) != 1) {
        LOG(LOG_ERR, "Failed to get disk size '%s'", disk.c_str());
        // One unreadable disk pulls the smallest size to 0, so the whole array is estimated
        // without growth even if the other disks are large.
        sectors = 0;
      }
      smallest = std::min<uint64_t>(smallest, sectors);
    }
  }
  // Suppose md allows members of 5000 KiB, the smallest disk has 9000 sectors and 1000 are
  // reserved: (9000 - 1000) / 2 = 4000 KiB caps the member, and two data disks give 8000 KiB.
  return estimate::ExpansibleBytes(*array, expansible == 1, newMemberKiB, smallest, reservedSectors);
}

// What new disks add to an array.
uint64_t DiskUsableSize(const RAIDInfo* array, const OLIBCSzList* disks) {
  if (!array || !disks) return LOG(LOG_ERR, "bad parameters"), 0;
  // One zeroed entry per disk serves both kinds of level. Levels that gain by member size use only
  // the number of entries, so their disks are never measured; RAID0 and linear use the values,
  // where a disk that could not be read stays 0 and adds nothing.
  std::vector<uint64_t> sectors(static_cast<std::size_t>(disks->count), 0);
  const uint64_t reserved = estimate::KeepsReservedRoom(*array) ? SystemAreaSectors() : 0;
  if (estimate::GainsDiskSizes(*array)) {
    for (int i = 0; i < disks->count; ++i) {
      unsigned long long size = 0;
      if (DiskSizeGet(disks->items[i], &size) == 1) {
        sectors[static_cast<std::size_t>(i)] = size;
      } else {
        LOG(LOG_ERR, "failed to get size of [%s]", disks->items[i]);
      }
    }
  }
  return estimate::DiskUsableBytes(*array, sectors, reserved);
}

// Plans the partitions as for a new space and sizes the plan. It never reads request.space, which
// may be null here, and no branch sets a flag: a new space is not reported as growth.
Answer Create(const Request& request) {
  const SizeEstimateInput& input = request.input;
  const auto level = static_cast<uint32_t>(input.raidLevel);
  orva::Owned<SpacePartitionList> plan;
  switch (input.devType) {
    case SPACE_DEVICE_JVX:
      if (!CreatePlan(SPACE_DEVICE_JVX, input.pslDisks, level, input.redundancy, plan)) return std::nullopt;
      return FromBytes(estimate::HybridCreateBytes(plan.get(), input.redundancy, request.capKiB));
    case SPACE_DEVICE_RAID_GROUP:
      if (!CreatePlan(SPACE_DEVICE_RAID_GROUP, input.pslDisks, level, input.redundancy, plan)) return std::nullopt;
      return FromBytes(estimate::PartitionListBytes(level, plan.get(), request.capKiB));
    case SPACE_DEVICE_SINGLE:
      if (!CreatePlan(SPACE_DEVICE_SINGLE, input.pslDisks, level, input.redundancy, plan)) return std::nullopt;
      // A single disk is its first planned partition in full, without the test cap: 1000 sectors
      // give 512,000 bytes.
      return Estimate{plan ? plan->ullSectors * estimate::kSectorBytes : 0, 0};
    // Each group is planned and checked against the disk limits by itself, and the sizes are
    // summed. One group that fails ends the whole estimate, since a partial sum would understate
    // the space.
    case SPACE_DEVICE_RAID_GROUPS: {
      Estimate total;
      for (const SpaceMultiDiskGroupIn& group : orva::Each(input.pDiskGroups)) {
        if (!CreatePlan(SPACE_DEVICE_RAID_GROUPS, group.pDisks, level, input.redundancy, plan)) {
          return LOG(LOG_ERR, "bad parameters"), std::nullopt;
        }
        const auto bytes = estimate::PartitionListBytes(level, plan.get(), request.capKiB);
        if (!bytes) return std::nullopt;
        total.bytes += *bytes;
      }
      return total;
    }
    default:
      return LOG(LOG_ERR, "Bad device type: %d ", input.devType), std::nullopt;
  }
}

Answer Repair(const Request& request) {
  const SpaceInfo& space = *request.space;
  const uint64_t reserved = SystemAreaSectors();
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      return AddDiskPlan(request, SPACE_TASK_REPAIR);
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
      return ExpansibleSize(request.input.pslDisks, FirstArray(space), reserved, nullptr);
    case SPACE_DEVICE_EUNIT_OLD_2:
      return Estimate{space.ullSize, 0};
    case SPACE_DEVICE_RAID_GROUPS: {
      // The space's size less each repaired array's, plus what that array becomes; the sum stays whole even where
      // the volume group is a little smaller than its arrays.
      Estimate total{space.ullSize, 0};
      for (const SpaceMultiDiskGroupIn& group : orva::Each(request.input.pDiskGroups)) {
        // A repair only works on arrays that exist, so a group without a target or with a new one
        // is logged and passed over; the other groups still count.
        if (!group.pTarget || group.pTarget->isNew) {
          LOG(LOG_ERR, "Error!!! Create RAID when repairing RAID ?");
          continue;
        }
        orva::Owned<RAIDInfo> array;
        if (RAIDInfoGet(group.pTarget->szPath, orva::Out(array)) != 1) {
          return LOG(LOG_ERR, "Failed to get RAID info [%s]", group.pTarget->szPath), std::nullopt;
        }
        const auto repaired = ExpansibleSize(group.pDisks, array.get(), reserved, nullptr);
        if (!repaired) return std::nullopt;
        // The arithmetic is unsigned and may wrap halfway, but the end is right. With a space of
        // 900, an array of 1000 and a repaired size of 1200, 900 - 1000 wraps and adding 1200
        // brings it back to 1100.
        total.bytes = total.bytes - array->ullArraySize + repaired->bytes;
        // Flags are gathered over the groups, so one array that grows is enough to report growth.
        total.flags |= repaired->flags;
      }
      return total;
    }
    default:
      return LOG(LOG_ERR, "Unsupported device type: %d", static_cast<int>(space.deviceType)), std::nullopt;
  }
}

Answer Replace(const Request& request) {
  const SizeEstimateInput& input = request.input;
  SpaceInfo& space = *request.space;
  if (!input.szReplacedDisk[0]) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  const uint64_t reserved = SystemAreaSectors();
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      return AddDiskPlan(request, SPACE_TASK_DISK_REPLACE);
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_RAID_GROUPS: {
      const RAIDListFilter filter{input.szReplacedDisk, nullptr, nullptr, RAID_FILTER_BY_PARTITION};
      // Points into the space's own list, so it is not freed here and is valid only as long as the
      // space.
      RAIDInfo* array = nullptr;
      if (RAIDListSearch(space.pRaidList, &filter, &array) != 1 || !array) {
        return LOG(LOG_ERR, "disk (%s) doest not belong to any raid", input.szReplacedDisk), std::nullopt;
      }
      const auto replaced = ExpansibleSize(input.pslDisks, array, reserved, input.szReplacedDisk);
      if (!replaced) return std::nullopt;
      // Swaps the array's old size for its new one within the space's size. The replacement flag
      // is set on this path alone; a hybrid space gets its flags from the planned steps instead.
      return Estimate{space.ullSize - array->ullArraySize + replaced->bytes,
                      replaced->flags | SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_REPLACES_DISK};
    }
    default:
      return LOG(LOG_ERR, "Unsupported device type: %d", static_cast<int>(space.deviceType)), std::nullopt;
  }
}

Answer AddToUnitArrays(const Request& request) {
  const SpaceInfo& space = *request.space;
  if (!request.input.pslDisks) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  orva::Owned<OLIBCSzList> internal(OLIBCSzListAlloc(kListHint));
  orva::Owned<OLIBCSzList> eunit(OLIBCSzListAlloc(kListHint));
  if (!internal || !eunit) return LOG(LOG_ERR, "Failed to allocated for disks"), std::nullopt;
  OLIBCSzList* internalRaw = internal.get();
  OLIBCSzList* eunitRaw = eunit.get();
  if (ORVASpaceDiskListSplitByLoc(request.input.pslDisks, &internalRaw, &eunitRaw) < 0) {
    return LOG(LOG_ERR, "Failed to split disk list"), std::nullopt;
  }
  Estimate total{space.ullSize, SIZE_ESTIMATE_GROWS};
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    // Each array is offered only the disks on its own side, chosen by md number: md 3 takes the
    // internal disks, md 101 those of the expansion unit. A side that received no disks adds
    // nothing to its arrays.
    total.bytes += DiskUsableSize(node.pInfo, estimate::InExpansionUnit(*node.pInfo) ? eunit.get() : internal.get());
  }
  return total;
}

Answer AddToGroups(const Request& request) {
  const SizeEstimateInput& input = request.input;
  const SpaceInfo& space = *request.space;
  // The space's last array lends its level to every new array below, so a space without one cannot
  // be estimated.
  const RAIDInfo* last = LastArray(space);
  if (!last) return LOG(LOG_ERR, "No RAID exists"), std::nullopt;
  // Splits the arrays so that each is counted once: those not named by a group add their present
  // size first, the named ones follow together with their new disks. With A at 100 and B at 200
  // gaining 50, the sum is 100 + 250 = 350. A target must therefore appear in one group only.
  std::set<std::string> named;
  for (const SpaceMultiDiskGroupIn& group : orva::Each(input.pDiskGroups)) {
    if (group.pTarget && !group.pTarget->isNew) named.insert(group.pTarget->szPath);
  }
  Estimate total;
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (node.pInfo && !named.contains(node.pInfo->szPath)) total.bytes += node.pInfo->ullArraySize;
  }
  for (const SpaceMultiDiskGroupIn& group : orva::Each(input.pDiskGroups)) {
    // Set inside the loop, so that an input without groups does not report growth.
    total.flags = SIZE_ESTIMATE_GROWS;
    if (!group.pTarget) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
    if (group.pTarget->isNew) {
      orva::Owned<SpacePartitionList> plan;
      if (!CreatePlan(space.deviceType, group.pDisks, last->level, 0, plan)) {
        return LOG(LOG_ERR, "Failed to plan partitions of creating RAID"), std::nullopt;
      }
      const auto bytes = estimate::PartitionListBytes(last->level, plan.get(), request.capKiB);
      if (!bytes) return std::nullopt;
      total.bytes += *bytes;
      continue;
    }
    orva::Owned<RAIDInfo> array;
    if (RAIDInfoGet(group.pTarget->szPath, orva::Out(array)) != 1) {
      return LOG(LOG_ERR, "Failed to get RAID info [%s]", group.pTarget->szPath), std::nullopt;
    }
    total.bytes += array->ullArraySize + DiskUsableSize(array.get(), group.pDisks);
  }
  return total;
}

// Only a hybrid space looks at the task, which decides its steps; for the other types every task
// that arrives here is estimated as plain disk adding.
Answer AddDisks(const Request& request, SpaceTaskType task) {
  const SpaceInfo& space = *request.space;
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      return AddDiskPlan(request, task);
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD: {
      const RAIDInfo* first = FirstArray(space);
      if (!first) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
      return Estimate{first->ullArraySize + DiskUsableSize(first, request.input.pslDisks), SIZE_ESTIMATE_GROWS};
    }
    case SPACE_DEVICE_EUNIT_OLD_2:
      return AddToUnitArrays(request);
    case SPACE_DEVICE_RAID_GROUPS:
      return AddToGroups(request);
    default:
      return LOG(LOG_ERR, "Unsupported device type: %d", static_cast<int>(space.deviceType)), std::nullopt;
  }
}

// Without a growing array, the volume group may still have room to give its volume.
Answer VolumeGroupGrowth(const SpaceInfo& space) {
  const LVMVgInfo* group = space.pVgInfo;
  if (!group || !group->pPvList) return Estimate{};
  uint64_t expansibleKiB = 0;
  if (LVMVgExpansible(group, &expansibleKiB) == 1) return Estimate{expansibleKiB * estimate::kKiB, SIZE_ESTIMATE_GROWS};
  const Estimate groupRoom{expansibleKiB * estimate::kKiB, SIZE_ESTIMATE_GROWS};
  // From here on, no growth is answered as zero bytes without flags. That is neither a failure nor
  // the present size, so a reader of the result has to look at the flags too.
  if (group->ullFree == 0) return Estimate{};
  // An unused space has no volume on it, so there is no volume limit to ask for.
  if (space.type == SPACE_TYPE_UNUSED) return groupRoom;
  if (space.type != SPACE_TYPE_VOLUME) return Estimate{};
  const char* volume = orva::space::DeviceOf(space);
  uint64_t maxBytes = 0;
  if (ORVAVolMaxSizeGet(volume, &maxBytes, kCachedVolumeLimit) < 0) {
    return LOG(LOG_ERR, "Failed to get max volume size: [%s]", volume), std::nullopt;
  }
  // Total less free is what the group has already given out. With 10 TB in total and 2 TB free, 8
  // TB are used: a limit of 16 TB leaves room, a limit of exactly 8 TB does not.
  return group->ullTotal - group->ullFree < maxBytes ? groupRoom : Estimate{};
}

Answer ExpandUnallocated(const Request& request) {
  const SpaceInfo& space = *request.space;
  std::vector<estimate::ArrayReach> arrays;
  // The outer optional tells whether the question was asked, the inner one whether there is a
  // limit.
  std::optional<std::optional<uint64_t>> fsLimit;  // asked once, when the first array can grow
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    estimate::ArrayReach reach{node.pInfo->ullArraySize, false, 0};
    const int grows = RAIDSizeUnallocGet(node.pInfo, &reach.reachableBytes);
    if (grows < 0) return LOG(LOG_ERR, "Failed to get unallocated RAID '%s' size", node.pInfo->szPath), std::nullopt;
    reach.canGrow = grows == 1;
    if (reach.canGrow && !fsLimit) {
      uint64_t limit = 0;
      const int limited = CheckRAIDMaxExpansibleSizeByFsLimit(&space, &limit, 0);
      if (limited < 0) return LOG(LOG_ERR, "Failed to get RAID component max size"), std::nullopt;
      // Both arms have to form an inner optional. Assigning a bare nullopt would empty the outer
      // one, and the limit would be asked again for each further array that can grow.
      fsLimit = limited == 1 ? std::optional<uint64_t>(limit) : std::nullopt;
    }
    arrays.push_back(reach);
  }
  const auto reach = estimate::ReachableBytes(arrays, fsLimit.value_or(std::nullopt));
  // Growth is false both when no array can grow and when the limit already stops all that could.
  // Either way the arrays offer nothing, and the volume group is asked instead.
  if (reach.growing) return Estimate{reach.bytes, SIZE_ESTIMATE_GROWS};
  return VolumeGroupGrowth(space);
}

Answer ToSpareLevel(const Request& request) {
  const SizeEstimateInput& input = request.input;
  const SpaceInfo& space = *request.space;
  const RAIDInfo* first = FirstArray(space);
  if (CountOf(input.pslDisks) < 1 || !first) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  if (space.deviceType != SPACE_DEVICE_RAID_GROUP) {
    return LOG(LOG_ERR, "Not supported device type : [%d]", static_cast<int>(space.deviceType)), std::nullopt;
  }
  // For a RAID1 of two members and two new disks this counts 2 + 2 - 2 = 2 members' worth of data.
  // A RAID5 answers the space's size handed in here.
  const auto converted = estimate::SpareConversionBytes(*first, input.pslDisks->count, space.ullSize);
  if (!converted) return LOG(LOG_ERR, "Not support this raid level: %d", input.raidLevel), std::nullopt;
  return converted;
}

Answer LevelChange(const Request& request, uint32_t targetLevel) {
  const SpaceInfo& space = *request.space;
  // Needed only for the type that keeps its size; LevelChangeBytes works out its own flags,
  // including growth.
  const uint32_t flags = targetLevel == RAID_LEVEL_RAID5 ? SIZE_ESTIMATE_RAID1_TO_RAID5 : 0;
  switch (space.deviceType) {
    case SPACE_DEVICE_EUNIT_OLD_2:
      return Estimate{space.ullSize, flags};
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD: {
      const RAIDInfo* first = FirstArray(space);
      if (!first) return LOG(LOG_ERR, "RAID of space [%s] should not be NULL", space.szPath), std::nullopt;
      // No disk list counts as zero new disks. A RAID5 of three changed to RAID6 with one new disk
      // and no hot spares has 4 - 2 = 2 data disks, as many as before, so growth is not flagged.
      return estimate::LevelChangeBytes(*first, CountOf(request.input.pslDisks), targetLevel);
    }
    default:
      return LOG(LOG_ERR, "Unsupported device type: %d", static_cast<int>(space.deviceType)), std::nullopt;
  }
}

Answer FinishHybridExpansion(const Request& request) {
  const SpaceInfo& space = *request.space;
  if (space.deviceType != SPACE_DEVICE_JVX) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
  orva::Owned<OLIBCSzList> partitions(OLIBCSzListAlloc(kListHint));
  if (!partitions) return LOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", OLIBCErrGet()), std::nullopt;
  OLIBCSzList* raw = partitions.get();
  if (PartitionPathEnum(nullptr, &raw) < 0) return LOG(LOG_ERR, "Failed to enum partitions"), std::nullopt;
  orva::Owned<SpacePartitionList> unused;
  // The partitions found unused take the place that a fresh partition plan has in AddDiskPlan: the
  // steps are decided from them.
  if (ORVASpaceJVXUnusedPartitionGet(&space, request.input.pslDisks, partitions.get(), orva::Out(unused)) < 0) {
    return LOG(LOG_ERR, "Failed to get unused partitions"), std::nullopt;
  }
  orva::Owned<RAIDAction> actions;
  // The steps are decided as for an ordinary expansion with disks, not under the task's own
  // number, so the gains are those of new arrays and grown ones.
  if (ORVASpaceRAIDActionDecide(SPACE_TASK_EXPAND_WITH_DISKS, &space, unused.get(), orva::Out(actions), 0, nullptr) <
      0) {
    return LOG(LOG_ERR, "Failed to decide action"), std::nullopt;
  }
  const auto size = RedundantSize(space, actions.get(), request.capKiB);
  if (!size) return LOG(LOG_ERR, "Failed to estimate size for adding partitions"), std::nullopt;
  return size;
}

Answer EstimateTask(const Request& request) {
  const auto task = static_cast<SpaceTaskType>(request.input.task);
  // The first switch is the gate: it rejects unknown tasks and demands a space for all but a
  // create. The second picks the branch, and its default keeps the size. A new task must be listed
  // in the first, and in the second as well if it changes the size.
  switch (task) {
    case SPACE_TASK_CREATE:
      return Create(request);
    case SPACE_TASK_REPAIR:
    case SPACE_TASK_DISK_REPLACE:
    case SPACE_TASK_EXPAND_WITH_DISKS:
    case SPACE_TASK_EXPAND_UNALLOCATED:
    case SPACE_TASK_TO_RAID1:
    case SPACE_TASK_RAID1_TO_RAID5:
    case SPACE_TASK_RAID5_TO_RAID6:
    case SPACE_TASK_ADD_MIRROR:
    case SPACE_TASK_TO_RAID5_SPARE:
    case SPACE_TASK_DATA_SCRUBBING:
    case SPACE_TASK_FINISH_JVX_EXPAND:
    case SPACE_TASK_CONVERT_JVX_TO_POOL:
    case SPACE_TASK_JVX_TWO_DISK_REDUNDANCY:
      if (!request.space) return LOG(LOG_ERR, "bad parameters"), std::nullopt;
      break;
    default:
      return LOG(LOG_ERR, "bad task type: %d", request.input.task), std::nullopt;
  }
  switch (task) {
    case SPACE_TASK_REPAIR:
      return Repair(request);
    case SPACE_TASK_DISK_REPLACE:
      return Replace(request);
    case SPACE_TASK_EXPAND_WITH_DISKS:
    case SPACE_TASK_CONVERT_JVX_TO_POOL:
    case SPACE_TASK_JVX_TWO_DISK_REDUNDANCY:
      return AddDisks(request, task);
    case SPACE_TASK_EXPAND_UNALLOCATED:
      return ExpandUnallocated(request);
    case SPACE_TASK_RAID1_TO_RAID5:
      return LevelChange(request, RAID_LEVEL_RAID5);
    case SPACE_TASK_RAID5_TO_RAID6:
      return LevelChange(request, RAID_LEVEL_RAID6);
    case SPACE_TASK_TO_RAID5_SPARE:
      return ToSpareLevel(request);
    case SPACE_TASK_FINISH_JVX_EXPAND:
      return FinishHybridExpansion(request);
    default:
      // A mirror added or a sync run keeps the size.
      return Estimate{request.space->ullSize, 0};
  }
}

}  // namespace

int ORVASpaceSizeEstimate(SizeEstimateInput* pInput, uint64_t* pullSize, uint32_t* pFlags) try {
  if (!pInput || !pullSize) return FAIL("bad parameters");
  // Holds a space looked up by path until the function returns; the branches only borrow it.
  orva::Owned<SpaceInfo> looked;
  SpaceInfo* space = pInput->pSpace;
  // A record handed in wins over a path. With neither, space stays null and only a create gets
  // past EstimateTask.
  if (!space && pInput->szSpacePath[0]) {
    if (ORVASpaceInfoGet(pInput->szSpacePath, orva::Out(looked)) != 1) return FAIL("bad parameters");
    space = looked.get();
  }
  // Must come before the estimate, since the branches choose by this type. When the caller passed
  // the record, the change stays in it after the return.
  if (space && pInput->devType != 0) space->deviceType = static_cast<uint32_t>(pInput->devType);
  // Cleared before the work, so a failed estimate leaves no flags behind; the size is written only
  // on success.
  if (pFlags) *pFlags = 0;
  const auto answer = EstimateTask(Request{*pInput, space, CapKiB()});
  if (!answer) return -1;
  *pullSize = answer->bytes;
  if (pFlags) *pFlags = answer->flags;
  return 0;
}
// Memory that runs out in the strings, vectors and sets of the branches, or is reported by a
// throw, ends here as -1 instead of crossing the C interface.
CATCH_NO_MEMORY(-1)

int ORVASpaceCacheSizeEstimate(const OLIBCSzList* pslSSDs, RAIDLevelMask level, uint64_t* pullSize) try {
  if (!pullSize) return FAIL("bad parameters");
  orva::Owned<SpacePartitionList> nodes;
  // A missing list gives no nodes and a size of 0. An entry that is null, unreadable or cannot be
  // given a node is left out while the rest still count, so the answer covers the usable SSDs
  // only.
  for (int i = 0; pslSSDs && i < pslSSDs->count; ++i) {
    const char* ssd = pslSSDs->items[i];
    if (!ssd) {
      LOG(LOG_ERR, "NULL entry in SSD list");
      continue;
    }
    unsigned long long sectors = 0;
    if (DiskSizeGet(ssd, &sectors) != 1) {
      LOG(LOG_ERR, "Fail to get size of [%s]. ", ssd);
      continue;
    }
    orva::Owned<SpacePartitionList> node(ORVASpacePartitionListAlloc());
    if (!node) {
      LOG(LOG_ERR, "failed to allocate for partition list");
      continue;
    }
    // Each SSD becomes its own node over its full size. For 1000, 1200 and 1500 sectors, RAID0
    // adds up to 3700 sectors, while RAID5 takes the smallest over two data disks, 2000 sectors or
    // 1,024,000 bytes.
    node->partNo = SPACE_PARTITION_WHOLE_DISK;
    node->ullSectors = sectors;
    if (OLIBCSzListPush(&node->pDisks, ssd) < 0) throw std::bad_alloc();
    // The push may change the head, so the list leaves its owner for the call and is taken back
    // right after. Nothing that can throw may come in between, or the list would leak.
    SpacePartitionList* head = nodes.release();
    ORVASpacePartitionListPush(&head, node.release());
    nodes.reset(head);
  }
  // A level whose parity is unknown gives nothing rather than a size with a data disk too many.
  *pullSize = estimate::PartitionListBytes(level, nodes.get(), CapKiB()).value_or(0);
  // An unknown level also answers 0 here, with a size of 0, unlike the task estimate, which fails
  // with -1.
  return 0;
}
CATCH_NO_MEMORY(-1)
