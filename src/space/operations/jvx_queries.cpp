// The small questions asked of a hybrid (JVX) space: the disks it can lose, whether its health hides failing disks,
// the disks that two-disk protection needs, and the partitions of its disks that no array uses yet.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "raid/raid_common.h"
#include "util/sz_list.h"

namespace {

// Two-disk protection keeps a one-member RAID1's disk and needs two more; a two-member RAID1 needs one more for its
// RAID5 step and one for RAID6; a RAID5 needs the disk of its RAID6 step.
constexpr int kDisksForSingleMirror = 3;
constexpr int kDisksForMirror = 2;
constexpr int kDisksForParity = 1;

// Hybrid tiers start at partition 5; the grouping table has a slot for every number below 15.
constexpr int kFirstTierPartition = 5;
constexpr int kPartitionSlots = 15;

bool IsTopLevelJVX(const SpaceInfo& space) {
  return space.deviceType == SPACE_DEVICE_JVX && std::string_view(space.szPath) == space.szParent;
}

// The member disks of the space, then the extra disks that are none of them, in their order.
std::optional<std::vector<std::string>> DisksOf(const SpaceInfo& space, const OLIBCSzList* extraDisks) {
  orva::Owned<OLIBCSzList> members;
  if (ORVASpaceDiskEnum(&space, orva::Out(members)) < 0) {
    LOG(LOG_ERR, "Failed to enum disks of [%s]", space.szPath);
    return std::nullopt;
  }
  std::vector<std::string> disks = orva::ItemsOf(members.get());
  for (std::string& extra : orva::ItemsOf(extraDisks)) {
    if (std::ranges::find(disks, extra) == disks.end()) disks.push_back(std::move(extra));
  }
  return disks;
}

// One group of partitions of a number: its size and the disks in the order met.
struct PartitionGroup {
  bool used = false;
  uint64_t sectors = 0;
  std::vector<std::string> disks;
};
using GroupTable = std::array<PartitionGroup, kPartitionSlots>;

uint64_t PartitionSectors(const std::string& disk, int number) {
  uint64_t start = 0;
  uint64_t size = 0;
  if (ORVAStgCorePartitionStartSizeGet(disk.c_str(), number, &start, &size) != 1) return 0;
  return size;
}

// A partition path read once: its whole disk and its number.
struct PartitionPath {
  std::string path;
  std::string disk;
  int number = 0;
};

// The paths that name a partition of a disk; one that names none is passed over, one whose disk cannot be told fails.
std::optional<std::vector<PartitionPath>> ParsePartitions(const OLIBCSzList* partitions) {
  std::vector<PartitionPath> parsed;
  for (const std::string& path : orva::ItemsOf(partitions)) {
    const int number = ORVADiskPartitionNumGet(path.c_str(), nullptr, 0);
    if (number < 0) {
      LOG(LOG_ERR, "bad disk path: %s.", path.c_str());
      continue;
    }
    auto disk = orva::raid::WholeDiskOf(path.c_str());
    if (!disk) {
      LOG(LOG_ERR, "failed to remove partition number of %s", path.c_str());
      return std::nullopt;
    }
    parsed.push_back({path, std::move(*disk), number});
  }
  return parsed;
}

// Groups the partitions of the disks by number, disk by disk. A number beyond the table is passed over, since no
// tier of this layout carries it.
int GroupPartitions(const std::vector<std::string>& disks, const OLIBCSzList* partitions, GroupTable& table) {
  const auto parsed = ParsePartitions(partitions);
  if (!parsed) return -1;
  for (const std::string& disk : disks) {
    for (const PartitionPath& part : *parsed) {
      if (disk != part.disk || part.number < kFirstTierPartition) continue;
      if (part.number >= kPartitionSlots) {
        LOG(LOG_ERR, "partition number %d of %s is beyond the hybrid tiers, skipped", part.number, part.path.c_str());
        continue;
      }
      PartitionGroup& group = table[static_cast<std::size_t>(part.number)];
      if (!group.used) {
        group.used = true;
        group.sectors = PartitionSectors(disk, part.number);
      }
      group.disks.push_back(disk);
    }
  }
  return 0;
}

struct Extent {
  uint64_t start = 0;
  uint64_t size = 0;
  bool operator==(const Extent&) const = default;
};

Extent ExtentOf(const std::string& disk, int number) {
  Extent extent;
  if (ORVAStgCorePartitionStartSizeGet(disk.c_str(), number, &extent.start, &extent.size) < 0) {
    LOG(LOG_ERR, "Failed to get partition info of disk [%s] partition [%d]", disk.c_str(), number);
    return {};
  }
  return extent;
}

// Of a group whose array exists, only the disks whose partition could replace a member: not a member yet, and cut
// exactly like the partition of the array's first member.
std::vector<std::string> CandidatesFor(RAIDInfo& array, int number, const std::vector<std::string>& disks) {
  Extent reference;
  if (array.pDisks) {
    if (const auto disk = orva::raid::WholeDiskOf(array.pDisks->szPath)) reference = ExtentOf(*disk, number);
  }
  std::vector<std::string> kept;
  for (const std::string& disk : disks) {
    if (RAIDIsDiskBelongTo(&array, number, disk.c_str()) == 1) continue;
    if (ExtentOf(disk, number) == reference) kept.push_back(disk);
  }
  return kept;
}

}  // namespace

int ORVASpaceJVXDiskProtectGetByRaidLevel(RAIDLevelMask level, int designedCount) {
  switch (level) {
    case RAID_LEVEL_RAID6:
      return 2;
    case RAID_LEVEL_RAID5:
      return 1;
    case RAID_LEVEL_RAID1:
      return designedCount >= 2 ? 1 : 0;
    default:
      return -1;
  }
}

int ORVASpaceJVXDiskProtectGet(const SpaceInfo* pSpace) {
  if (!pSpace) return FAIL("bad parameters");
  if (!pSpace->pRaidList || !pSpace->pRaidList->pInfo) return FAIL("bad parameters: no RAID info of space");
  const RAIDInfo& first = *pSpace->pRaidList->pInfo;
  return ORVASpaceJVXDiskProtectGetByRaidLevel(static_cast<RAIDLevelMask>(first.level), first.raidDisks);
}

int ORVAStgCoreSpaceIsJVXFakeNoraml(const SpaceInfo* pSpace, int* pFailedDisks) {
  if (!pSpace || pSpace->deviceType != SPACE_DEVICE_JVX || pSpace->status.health != 0) return 0;
  orva::Owned<FailedDiskInfo> failed;
  if (ORVAStgCoreSpaceFailedDiskInfoGet(pSpace, orva::Out(failed)) < 0) {
    LOG(LOG_ERR, "Failed to get failed disk info: [%s] " ERRSLOT_FMT, pSpace->szPath, ERRSLOT);
    return 0;
  }
  if (!failed) return 0;
  int count = 0;
  for (const FailedDiskInfo& disk : orva::Each(failed.get())) {
    if (disk.failedCount > 0 && disk.normalCount > 0) ++count;
  }
  if (pFailedDisks) *pFailedDisks = count;
  return count > 0 ? 1 : 0;
}

int ORVAStgCoreSpaceJVXMigrateMinDiskCountGet(const SpaceInfo* pSpace) {
  if (!pSpace) return 0;
  int needed = 0;
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    int disks = 0;
    if (node.pInfo->level == RAID_LEVEL_RAID1) {
      disks = node.pInfo->raidDisks == 1 ? kDisksForSingleMirror : kDisksForMirror;
    } else if (node.pInfo->level == RAID_LEVEL_RAID5) {
      disks = kDisksForParity;
    }
    needed = std::max(needed, disks);
  }
  return needed;
}

int ORVASpaceJVXUnusedPartitionGet(const SpaceInfo* pSpace, const OLIBCSzList* pslExtraDisks,
                                   const OLIBCSzList* pslPartitions, SpacePartitionList** ppOut) try {
  if (!pSpace || !ppOut) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!IsTopLevelJVX(*pSpace)) return 0;

  const auto disks = DisksOf(*pSpace, pslExtraDisks);
  if (!disks) return -1;
  GroupTable table;
  if (GroupPartitions(*disks, pslPartitions, table) < 0) return -1;

  orva::Owned<SpacePartitionList> result;
  for (int number = kFirstTierPartition; number < kPartitionSlots; ++number) {
    const PartitionGroup& group = table[static_cast<std::size_t>(number)];
    if (!group.used) continue;
    RAIDInfo* array = nullptr;
    const RAIDListFilter filter{.pPartNo = &number};
    const int found = RAIDListSearch(pSpace->pRaidList, &filter, &array);
    if (found < 0) {
      LOG(LOG_ERR, "Failed to search partition number in space RAID: part number = %d ", number);
      return FAIL("Failed to get unused partition");
    }
    const std::vector<std::string> kept = found == 1 ? CandidatesFor(*array, number, group.disks) : group.disks;

    orva::Owned<SpacePartitionList> node(ORVASpacePartitionListAlloc());
    if (!node) return FAIL("failed to allocate for partition list");
    node->partNo = number;
    node->ullSectors = group.sectors;
    for (const std::string& disk : kept) {
      if (OLIBCSzListPush(&node->pDisks, disk.c_str()) < 0) throw std::bad_alloc();
    }
    SpacePartitionList* head = result.release();
    ORVASpacePartitionListPush(&head, node.release());
    result.reset(head);
  }
  *ppOut = result.release();
  return 0;
}
CATCH_NO_MEMORY(-1)
