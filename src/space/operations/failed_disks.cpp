// The failed disks of a hybrid space: each member disk that has a data partition md no longer uses, with the state of
// every data partition, so that the planner knows which working members still lie on failing disks.
#include <cstdlib>
#include <memory>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_repair.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/action_plan.h"
#include "util/sz_list.h"

namespace {

namespace plan = orva::space::action_plan;

// Partitions 1 to 4 are the system's and the extended container; data begins at 5.
constexpr int kLastNonDataPartition = 4;

std::string NameOf(const char* path) { return ORVADiskDevPrefixSkip(path); }

// The state of a data partition: what the space's arrays make of it, and whether its disk is flagged faulty.
int StateOf(const SpaceInfo& space, const std::string& partition, bool flagged) {
  const std::string name = NameOf(partition.c_str());
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    for (const RAIDDisk& member : orva::Each(node.pInfo->pDisks)) {
      if (NameOf(member.szPath) != name) continue;
      switch (member.state) {
        case RAID_DISK_FAULTY:
        case RAID_DISK_ERROR:
          return flagged ? plan::kPartFailed : plan::kPartUnflaggedFailed;
        case RAID_DISK_HOT_SPARE:
          return plan::kPartSpare;
        default:
          return plan::kPartNormal;
      }
    }
  }
  return flagged ? plan::kPartNotMember : plan::kPartUnflaggedFailed;
}

void Count(FailedDiskInfo& disk, int state) {
  switch (state) {
    case plan::kPartNormal:
      ++disk.normalCount;
      break;
    case plan::kPartSpare:
      ++disk.spareCount;
      break;
    case plan::kPartUnflaggedFailed:
      ++disk.unflaggedFailedCount;
      break;
    default:
      ++disk.failedCount;
      break;
  }
}

// The record of one member disk with its data partitions, whether or not any has failed.
int DiskRecord(const SpaceInfo& space, const std::string& disk, orva::Owned<FailedDiskInfo>& record) {
  record.reset(static_cast<FailedDiskInfo*>(std::calloc(1, sizeof(FailedDiskInfo))));
  if (!record) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Fail to calloc failed disk info");
  if (!orva::CopyText(record->szDisk, disk)) return FAIL("Path too long: [%s]", disk.c_str());
  const bool flagged = ORVASpaceIsDiskFaultyFlagTouched(disk.c_str()) == 1;

  // The kernel's own table, read for this disk alone: a disk it no longer lists has no partition to count.
  const auto partitions = std::make_unique<DiskPartitionsLayout>();
  if (DiskPartitionsLayoutGet(disk.c_str(), partitions.get()) < 0) {
    return FAIL("Fail to get disk partition: [%s][%m]", disk.c_str());
  }
  for (int i = 0; i < partitions->iCount; ++i) {
    const DiskPartitionEntry& entry = partitions->entries[i];
    if (entry.iPartNo <= kLastNonDataPartition) continue;
    const std::string partition = entry.szDevPath;
    auto* part = static_cast<PartInfo*>(std::calloc(1, sizeof(PartInfo)));
    if (!part) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to allocate list");
    // Linked at once, so that the record frees it whatever fails below.
    part->pNext = record->pParts;
    record->pParts = part;
    if (!orva::CopyText(part->szPath, partition)) return FAIL("Path too long: [%s]", partition.c_str());
    part->number = entry.iPartNo;
    part->state = StateOf(space, partition, flagged);
    Count(*record, part->state);
  }
  return 0;
}

int SpaceFailedDiskInfoListBuild(const SpaceInfo& space, orva::Owned<FailedDiskInfo>& list) {
  orva::Owned<OLIBCSzList> disks;
  if (ORVASpaceDiskEnum(&space, orva::Out(disks)) < 0) {
    return FAIL("Fail to enum disks in space: [%s][%m]", space.szPath);
  }
  for (const std::string& disk : orva::ItemsOf(disks.get())) {
    orva::Owned<FailedDiskInfo> record;
    if (DiskRecord(space, disk, record) < 0) return -1;
    if (record->failedCount == 0) continue;
    FailedDiskInfo* head = list.release();
    const int pushed = ORVAStgCoreSpaceFailedDiskInfoPush(&head, record.get());
    list.reset(head);
    if (pushed < 0) return FAIL("Fail to push failed disk info: [%s]", disk.c_str());
    // The list owns the record now.
    FailedDiskInfo* linked = record.release();
    static_cast<void>(linked);
  }
  return 0;
}

}  // namespace

int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo* pSpace, FailedDiskInfo** ppList) try {
  if (!pSpace || !ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pSpace->deviceType != SPACE_DEVICE_JVX) return 0;
  orva::Owned<FailedDiskInfo> list;
  if (SpaceFailedDiskInfoListBuild(*pSpace, list) < 0) {
    return FAIL("Fail to get failed disks in JVX: [%s]", pSpace->szPath);
  }
  *ppList = list.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreSpaceFailedDiskInfoPush(FailedDiskInfo** ppList, FailedDiskInfo* pInfo) {
  if (!ppList || !pInfo) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  pInfo->pNext = *ppList;
  *ppList = pInfo;
  return 0;
}

void SpacePartInfoFree(PartInfo* pList) {
  for (PartInfo& part : orva::Each(pList)) std::free(&part);
}

void ORVAStgCoreSpaceFailedDiskInfoFree(FailedDiskInfo* pList) {
  for (FailedDiskInfo& disk : orva::Each(pList)) {
    SpacePartInfoFree(disk.pParts);
    std::free(&disk);
  }
}
