// The array, member and list records of the RAID layer and their list operations.
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "raid/raid_common.h"

namespace {

// Records are malloc'd: C callers of the list functions free what they pushed with these same functions.
template <class Record>
Record* Zeroed() {
  // The zeroing is relied on: RAIDListPush sets no pNext on a first node and no refCount on later
  // ones.
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

// The disk of a partition without "/dev/", so that "sda3" and "/dev/sda5" match.
std::string DiskOf(const char* partition) {
  const auto disk = orva::raid::WholeDiskOf(partition);
  return disk ? ORVADiskDevPrefixSkip(disk->c_str()) : std::string();
}

// A sync on a level outside these four matches neither rebuild choice in Selects: the array is not
// idle, and it is not counted as syncing either.
bool IsSyncingRedundant(const RAIDInfo& info) {
  constexpr uint32_t kSyncedLevels = RAID_LEVEL_RAID1 | RAID_LEVEL_RAID5 | RAID_LEVEL_RAID6 | RAID_LEVEL_RAIDQ4;
  return info.rebuild.state != RAID_REBUILD_IDLE && (info.level & kSyncedLevels);
}

// A member whose path does not parse is logged and passed over, so the remaining members can still
// match.
bool HasPartitionNumber(const RAIDInfo& info, int partition) {
  for (auto& disk : orva::Each(info.pDisks)) {
    ORVADiskId id{};
    if (DiskPathParse(disk.szPath, &id) != 0) {
      LOG(LOG_ERR, "Failed to parse disk path: %s", disk.szPath);
      continue;
    }
    if (id.partition == partition) return true;
  }
  return false;
}

// A key by md path decides alone, whatever else the filter holds. The other criteria are
// alternatives: with a partition key and pPartNo both set, matching one is enough. A filter with
// nothing set selects no array.
bool Selects(RAIDInfo& info, const RAIDListFilter& filter) {
  if (filter.szKey && filter.mode == RAID_FILTER_BY_MD_PATH) return std::strcmp(info.szPath, filter.szKey) == 0;
  if (filter.szKey && filter.mode == RAID_FILTER_BY_PARTITION &&
      RAIDDiskListSearch(info.pDisks, filter.szKey, nullptr) == 1) {
    return true;
  }
  if (filter.pPartNo && HasPartitionNumber(info, *filter.pPartNo)) return true;
  if (filter.pRebuild) {
    if (*filter.pRebuild == 0 && info.rebuild.state == RAID_REBUILD_IDLE) return true;
    if (*filter.pRebuild == 1 && IsSyncingRedundant(info)) return true;
  }
  return false;
}

}  // namespace

RAIDInfo* RAIDInfoAlloc(void) {
  auto* info = Zeroed<RAIDInfo>();
  if (!info) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc node name, errno=%m");
  return info;
}

void RAIDInfoFree(RAIDInfo* info) {
  if (!info) return;
  RAIDDiskListFree(info->pDisks);
  std::free(info);
}

// The copy owns its own member records. Since each is pushed at the front, their order is
// reversed: sda3, sdb3 becomes sdb3, sda3.
RAIDInfo* RAIDInfoDup(const RAIDInfo* info) {
  if (!info) return nullptr;
  RAIDInfo* copy = RAIDInfoAlloc();
  if (!copy) return FAIL("failed to alloc, errno=%m");
  *copy = *info;
  // The struct copy brought the source's member pointer along. It must be cleared before the first
  // push, or RAIDInfoFree on the failure path would free the source's members.
  copy->pDisks = nullptr;
  for (auto& disk : orva::Each(info->pDisks)) {
    RAIDDisk* member = RAIDDiskListAlloc();
    if (!member) {
      RAIDInfoFree(copy);
      return FAIL("failed to alloc, errno=%m");
    }
    *member = disk;
    member->pNext = nullptr;
    RAIDDiskListPush(&copy->pDisks, member);
  }
  return copy;
}

// The node keeps the caller's pointer, not a copy, and RAIDListFree later frees the record through
// it. On failure nothing is linked and the record stays with the caller.
int RAIDListPush(RAIDList** ppHead, RAIDInfo* info) {
  if (!ppHead || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto* node = Zeroed<RAIDList>();
  if (!node) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to allocate, errno=%m");
  node->pInfo = info;
  if (!*ppHead) {
    node->refCount = 1;
    *ppHead = node;
  } else {
    // A later node goes in second place, so the head pointer and the refCount it carries stay put.
    // Pushing A, B, C gives A, C, B.
    node->pNext = (*ppHead)->pNext;
    (*ppHead)->pNext = node;
  }
  return 0;
}

int RAIDListCount(const RAIDList* head) {
  if (!head) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  int count = 0;
  for (const auto& node : orva::Each(head)) count += node.pInfo ? 1 : 0;
  return count;
}

void RAIDListFree(RAIDList* head) {
  constexpr int kShared = 2;
  if (!head) return;
  // With a count of 2 this call only lowers it to 1 and the list lives on; the next call frees it.
  // A count of 0 or 1 frees at once.
  if (head->refCount >= kShared) {
    --head->refCount;
    return;
  }
  for (auto& node : orva::Each(head)) RAIDInfoFree(node.pInfo);
  RAIDListFreeKeepRAIDInfo(head);
}

// The head's refCount is not consulted here. The loop frees the node it stands on, so Each has to
// read pNext before the body runs.
void RAIDListFreeKeepRAIDInfo(RAIDList* head) {
  for (auto& node : orva::Each(head)) std::free(&node);
}

// Gives 1 for the first match in list order and 0 for none, when *ppInfo is left untouched. The
// record found still belongs to the list.
int RAIDListSearch(RAIDList* head, const RAIDListFilter* filter, RAIDInfo** ppInfo) {
  if (!filter) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (auto& node : orva::Each(head)) {
    if (!node.pInfo) {
      LOG(LOG_ERR, "RAID_INFO is NULL");
      continue;
    }
    if (!Selects(*node.pInfo, *filter)) continue;
    if (ppInfo) *ppInfo = node.pInfo;
    return 1;
  }
  return 0;
}

RAIDDisk* RAIDDiskListAlloc(void) {
  auto* disk = Zeroed<RAIDDisk>();
  if (!disk) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc disk list, errno = %m");
  return disk;
}

void RAIDDiskListFree(RAIDDisk* head) {
  for (auto& disk : orva::Each(head)) std::free(&disk);
}

int RAIDDiskListPush(RAIDDisk** ppHead, RAIDDisk* disk) {
  if (!ppHead || !disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  disk->pNext = *ppHead;
  *ppHead = disk;
  return 0;
}

int RAIDDiskListSearch(RAIDDisk* head, const char* szPartition, RAIDDisk** ppDisk) try {
  if (!szPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string wanted = DiskOf(szPartition);
  // Member paths that do not parse also give an empty name, so an empty wanted name would match
  // them if the search went on.
  if (wanted.empty()) return 0;
  for (auto& disk : orva::Each(head)) {
    if (DiskOf(disk.szPath) != wanted) continue;
    if (ppDisk) *ppDisk = &disk;
    return 1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiskCount(const RAIDDisk* head, uint32_t stateMask) {
  // A null list counts as 0 too; only the error set here tells it from a list without matching
  // disks.
  if (!head) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  int count = 0;
  // One shared bit is enough, and a disk with several of the mask's bits still counts once. A mask
  // of 0 counts nothing.
  for (const auto& disk : orva::Each(head)) count += (disk.state & stateMask) ? 1 : 0;
  return count;
}

int RAIDIsPartNormal(const RAIDInfo* info, const char* szPartition) {
  if (!info || !szPartition) return 0;
  // Paths are compared whole here, unlike in RAIDDiskListSearch: "/dev/sda5" does not stand for
  // "/dev/sda3". The first equal path decides.
  for (const auto& disk : orva::Each(info->pDisks)) {
    if (std::strcmp(disk.szPath, szPartition) == 0)
      return (disk.state & (RAID_DISK_IN_SYNC | RAID_DISK_REBUILDING)) ? 1 : 0;
  }
  return 0;
}
