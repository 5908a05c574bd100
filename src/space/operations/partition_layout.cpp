// Planning the data partitions of new disks: what the disks and the existing space tell the planner, where each
// array of a space lies on its members, and the plan handed back as a partition list.
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/partition_plan.h"

namespace {

using orva::Owned;
using orva::space::PartitionPlan;
using orva::space::SizeRows;
using ull = unsigned long long;

constexpr int kFirstLayoutVersion = 1;
constexpr int kLastLayoutVersion = 8;
// Superblocks of this major version keep room at the end of a member that a replacement must offer too.
constexpr int32_t kReplaceableSuperblockMajor = 1;
constexpr std::size_t kDiskNameRoom = 128;

std::optional<SizeRows> RowsOf(const OLIBCSzList* disks, int version) {
  Owned<SpaceDiskSizeRow> rows;
  const int count = ORVASpaceDiskSizeEnum(disks, version, orva::Out(rows));
  if (count < 0) return std::nullopt;
  return SizeRows(rows.get(), rows.get() + count);
}

std::string_view DiskName(const char* disk) { return ORVADiskDevPrefixSkip(disk); }

// The member disks of the space whose size can be read, without the one being replaced.
std::optional<SizeRows> MemberRows(const SpaceInfo& space, const char* excluded, int version) {
  Owned<OLIBCSzList> disks;
  if (ORVASpaceDiskEnum(&space, orva::Out(disks)) < 0) {
    LOG(LOG_ERR, "Failed to enum disk of space [%s]", space.szPath);
    return std::nullopt;
  }
  Owned<OLIBCSzList> kept(OLIBCSzListAlloc(disks ? disks->count + 1 : 1));
  if (!kept) throw std::bad_alloc();
  OLIBCSzList* raw = kept.get();  // a list that exists stays where it is
  for (int i = 0; disks && i < disks->count; ++i) {
    const char* disk = disks->items[i];
    unsigned long long sectors = 0;
    if (DiskSizeGet(disk, &sectors) < 1) {
      LOG(LOG_ERR, "Failed to read [%s] size, filter it!", disk);
      continue;
    }
    if (excluded && DiskName(disk) == DiskName(excluded)) continue;
    if (OLIBCSzListPush(&raw, disk) < 0) throw std::bad_alloc();
  }
  auto rows = RowsOf(kept.get(), version);
  if (!rows) LOG(LOG_ERR, "Failed to enum disk size");
  return rows;
}

std::optional<PartitionPlan> PlanPrimaryOf(const SpaceDataPartitionPlanIn& input, int version) {
  const auto rows = RowsOf(input.pslDisks, version);
  if (!rows || rows->empty()) {
    LOG(LOG_ERR, "Failed to enum disk size");
    return std::nullopt;
  }
  if (!input.pSpace) return orva::space::PlanPrimary(*rows, nullptr, input.blUseRemaining != 0);
  orva::space::PrimaryMembers members;
  if (!input.blUseRemaining) {
    auto memberRows = MemberRows(*input.pSpace, input.szExcludeDisk, version);
    if (!memberRows) return std::nullopt;
    members.rows = std::move(*memberRows);
  }
  members.dataPartitionSectors = [](const std::string& disk) -> std::optional<uint64_t> {
    uint64_t start = 0, size = 0;
    if (ORVAStgCorePartitionStartSizeGet(disk.c_str(), orva::space::kPrimaryDataPartition, &start, &size) != 1) {
      return std::nullopt;
    }
    return size;
  };
  if (const RAIDInfo* array = input.pRAIDInfo; array && array->sbMajor == kReplaceableSuperblockMajor) {
    members.replacementSectors = array->ullDevSize / ORVA_SECTOR_BYTES + RAIDReservedSizeGet(array);
  }
  return orva::space::PlanPrimary(*rows, &members, input.blUseRemaining != 0);
}

std::optional<PartitionPlan> PlanHybridOf(const SpaceDataPartitionPlanIn& input, int version) {
  const bool useRemaining = input.blUseRemaining != 0;
  if (!input.pSpace) {
    const auto rows = RowsOf(input.pslDisks, version);
    if (!rows) {
      LOG(LOG_ERR, "Failed to enum disk size: %d", input.pslDisks->count);
      return std::nullopt;
    }
    auto tiers = orva::space::PlanTiers(orva::space::kFirstLogicalPartition, static_cast<int>(input.redundancy), {},
                                        *rows, useRemaining);
    if (!tiers) {
      LOG(LOG_ERR, "Failed to decide logical partition from free space, disk count=%zu", rows->size());
    }
    return tiers;
  }
  const SpaceInfo& space = *input.pSpace;
  Owned<SpaceDataPartitionLayout> owned;
  const int entries = ORVASpaceDiskDataPartitionLayoutGet(&space, orva::Out(owned));
  if (entries < 1) {
    LOG(LOG_ERR, "Failed to get partition layout of '%s'", space.szPath);
    return std::nullopt;
  }
  const std::vector<SpaceDataPartitionLayout> layout(owned.get(), owned.get() + entries);
  for (const auto& entry : layout) {
    LOG(LOG_DEBUG, "PartNo: %d, PartSize: %llu", entry.partNo, static_cast<ull>(entry.ullSize));
  }
  auto rows = RowsOf(input.pslDisks, version);
  if (!rows) {
    LOG(LOG_ERR, "Failed to enum disk size");
    return std::nullopt;
  }
  for (const auto& row : *rows)
    LOG(LOG_DEBUG, "disk path: %s, disk size: %llu", row.szDisk, static_cast<ull>(row.ullSize));
  auto members = MemberRows(space, input.szExcludeDisk, version);
  if (!members) return std::nullopt;
  return orva::space::PlanHybridExpansion(layout, std::move(*rows), std::move(*members),
                                          space.deviceType == SPACE_DEVICE_JVX, space.minRedundancy, useRemaining);
}

struct MemberPlace {
  int partNo;
  uint64_t start;
  uint64_t size;
};

std::optional<MemberPlace> PlaceOf(const RAIDDisk& member) {
  char disk[kDiskNameRoom] = "";
  const int partNo = ORVADiskPartitionNumGet(member.szPath, disk, sizeof disk);
  if (partNo < 0) return std::nullopt;
  uint64_t start = 0, size = 0;
  if (ORVAStgCorePartitionStartSizeGet(disk, partNo, &start, &size) != 1) return std::nullopt;
  return MemberPlace{partNo, start, size};
}

// Where the array lies, read from its first member whose partition can be read, in-sync members first: md keeps a
// member whose disk was pulled, marked faulty, at the head of its list until someone removes it.
std::optional<MemberPlace> PlaceOf(const RAIDInfo& array) {
  std::vector<const RAIDDisk*> members;
  for (const bool inSync : {true, false}) {
    for (const auto& member : orva::Each(array.pDisks)) {
      if (((member.state & RAID_DISK_IN_SYNC) != 0) == inSync) members.push_back(&member);
    }
  }
  for (const RAIDDisk* member : members) {
    if (auto place = PlaceOf(*member)) return place;
  }
  return std::nullopt;
}

}  // namespace

namespace orva::space {

SpacePartitionList* PlanToList(const PartitionPlan& plan) {
  Owned<SpacePartitionList> head;
  SpacePartitionList* tail = nullptr;
  for (const auto& planned : plan) {
    Owned<SpacePartitionList> node(ORVASpacePartitionListAlloc());
    if (!node) return nullptr;
    node->partNo = planned.partNo;
    node->ullSectors = planned.sectors;
    node->blUseRest = planned.useRest ? 1 : 0;
    for (const auto& disk : planned.disks) {
      if (OLIBCSzListPush(&node->pDisks, disk.c_str()) < 0) {
        LOG(LOG_ERR, "failed to allocate for partition list, errno=%X", static_cast<unsigned>(OLIBCErrGet()));
        return nullptr;
      }
    }
    SpacePartitionList* added = node.release();
    if (tail) {
      tail->pNext = added;
    } else {
      head.reset(added);
    }
    tail = added;
  }
  return head.release();
}

}  // namespace orva::space

int ORVASpaceDiskDataPartitionTypeGet(uint32_t devType, int* pMode) {
  if (!pMode) return FAIL("Bad parameters");
  *pMode = devType == SPACE_DEVICE_JVX ? SPACE_PARTITION_HYBRID : SPACE_PARTITION_PRIMARY;
  return 0;
}

int ORVASpaceDiskDataPartitionPlan(const SpaceDataPartitionPlanIn* pInput, SpacePartitionList** ppList,
                                   int* pMode) try {
  if (!pInput || !pInput->pslDisks || pInput->pslDisks->count < 1 || !ppList || !pMode) {
    return FAIL("Bad parameters");
  }
  int mode = 0;
  if (ORVASpaceDiskDataPartitionTypeGet(pInput->devType, &mode) != 0) {
    return FAIL("Failed to get disk data partition type");
  }
  int version = static_cast<int>(pInput->layoutVersion);
  if (version < kFirstLayoutVersion || version > kLastLayoutVersion) {
    LOG(LOG_WARNING, "Wrong partition layout version [%d]", version);
    version = ORVA_PART_LAYOUT_DEFAULT_VERSION;
  }
  const auto plan = mode == SPACE_PARTITION_PRIMARY ? PlanPrimaryOf(*pInput, version) : PlanHybridOf(*pInput, version);
  if (!plan) return FAIL("failed to decide partition layout: %d", mode);
  Owned<SpacePartitionList> list(orva::space::PlanToList(*plan));
  if (!list && !plan->empty()) return FAIL("failed to decide partition layout: %d", mode);
  *ppList = list.release();
  *pMode = mode;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskDataPartitionLayoutGet(const SpaceInfo* pSpace, SpaceDataPartitionLayout** ppLayout) try {
  if (!pSpace || !ppLayout) return FAIL("Bad parameters");
  std::vector<const RAIDInfo*> arrays;
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    if (node.pInfo) arrays.push_back(node.pInfo);
  }
  if (arrays.empty()) return FAIL("Space '%s' has no RAID", pSpace->szPath);
  Owned<SpaceDataPartitionLayout> entries(
      static_cast<SpaceDataPartitionLayout*>(std::calloc(arrays.size(), sizeof(SpaceDataPartitionLayout))));
  if (!entries) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space partition, errno=%m");
  const auto count = static_cast<int>(arrays.size());
  for (const RAIDInfo* array : arrays) {
    const auto place = PlaceOf(*array);
    if (!place) {
      const char* member = array->pDisks ? array->pDisks->szPath : "";
      char disk[kDiskNameRoom] = "";
      if (!array->pDisks || ORVADiskPartitionNumGet(member, disk, sizeof disk) < 0) {
        return FAIL("Failed to get disk path '%s'", member);
      }
      return FAIL("Failed to get partition '%s' size", member);
    }
    const auto [partNo, start, size] = *place;
    int index = -1;
    if (partNo == orva::space::kPrimaryDataPartition) index = 0;
    if (partNo >= orva::space::kFirstLogicalPartition) index = partNo - orva::space::kFirstLogicalPartition;
    // Entries and arrays map one to one: an entry that is filled already has a second array on its partition.
    if (index < 0 || index >= count || entries.get()[index].partNo != 0)
      return FAIL("Bad partition number: %d", partNo);
    entries.get()[index] = {partNo, start, start + size - 1, size};
  }
  *ppLayout = entries.release();
  return count;
}
CATCH_NO_MEMORY(-1)

void ORVASpaceDiskDataPartitionLayoutFree(SpaceDataPartitionLayout* pLayout) { std::free(pLayout); }
