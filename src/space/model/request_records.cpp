// The linked request records of multi-group requests and of partition plans.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

// Size hints of the lists: a group's disks, a planned partition's disks.
constexpr int kGroupDisksHint = 1024;
constexpr int kPartitionDisksHint = 128;
// Room of a partition path.
constexpr std::size_t kPartitionPathRoom = 128;

template <class Node>
Node* TailOf(Node* head) {
  while (head->pNext) head = head->pNext;
  return head;
}

}  // namespace

SpaceMultiRAIDAddDiskIn* ORVASpaceMultiRAIDAddDiskInAlloc(const char* szPath, int isNew) {
  const bool named = szPath && *szPath;
  if (isNew == 0 && (!named || std::strlen(szPath) >= sizeof(SpaceMultiRAIDAddDiskIn::szPath))) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  auto* target = static_cast<SpaceMultiRAIDAddDiskIn*>(std::calloc(1, sizeof(SpaceMultiRAIDAddDiskIn)));
  if (!target) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  target->isNew = isNew;
  if (isNew == 0) orva::CopyText(target->szPath, szPath);
  return target;
}

void ORVASpaceMultiRAIDAddDiskInFree(SpaceMultiRAIDAddDiskIn* pTarget) { std::free(pTarget); }

SpaceMultiDiskGroupIn* ORVASpaceMultiDiskGroupInAlloc(void) {
  auto* group = static_cast<SpaceMultiDiskGroupIn*>(std::calloc(1, sizeof(SpaceMultiDiskGroupIn)));
  if (!group) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  group->pDisks = OLIBCSzListAlloc(kGroupDisksHint);
  if (!group->pDisks) REPORT_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  return group;
}

SpaceMultiDiskGroupIn* ORVASpaceMultiDiskGroupInPush(SpaceMultiDiskGroupIn* pNode, SpaceMultiDiskGroupIn* pHead) {
  if (!pNode) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (!pHead) return pNode;
  TailOf(pHead)->pNext = pNode;
  return pHead;
}

void ORVASpaceMultiDiskGroupInFree(SpaceMultiDiskGroupIn* pHead, void (*freeTarget)(SpaceMultiRAIDAddDiskIn*)) {
  while (pHead) {
    SpaceMultiDiskGroupIn* next = pHead->pNext;
    OLIBCSzListFree(pHead->pDisks);
    if (freeTarget && pHead->pTarget) freeTarget(pHead->pTarget);
    std::free(pHead);
    pHead = next;
  }
}

SpacePartitionList* ORVASpacePartitionListAlloc(void) {
  auto* node = static_cast<SpacePartitionList*>(std::calloc(1, sizeof(SpacePartitionList)));
  if (node) node->pDisks = OLIBCSzListAlloc(kPartitionDisksHint);
  if (!node || !node->pDisks) {
    std::free(node);
    return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "failed to allocate for partition list, err='%m'");
  }
  return node;
}

void ORVASpacePartitionListFree(SpacePartitionList* pHead) {
  while (pHead) {
    SpacePartitionList* next = pHead->pNext;
    OLIBCSzListFree(pHead->pDisks);
    std::free(pHead);
    pHead = next;
  }
}

int ORVASpacePartitionListPush(SpacePartitionList** ppHead, SpacePartitionList* pNode) {
  if (!ppHead || !pNode) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!*ppHead) {
    *ppHead = pNode;
  } else {
    TailOf(*ppHead)->pNext = pNode;
  }
  return 0;
}

SpacePartitionList* ORVASpacePartitionListClone(const SpacePartitionList* pHead) {
  if (!pHead) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  orva::Owned<SpacePartitionList> copy;
  SpacePartitionList* tail = nullptr;
  for (const SpacePartitionList* node = pHead; node; node = node->pNext) {
    SpacePartitionList* twin = ORVASpacePartitionListAlloc();
    if (!twin) return nullptr;
    if (tail) {
      tail->pNext = twin;
    } else {
      copy.reset(twin);
    }
    tail = twin;
    twin->partNo = node->partNo;
    twin->ullSectors = node->ullSectors;
    twin->blUseRest = node->blUseRest;
    for (int i = 0; node->pDisks && i < node->pDisks->count; ++i) {
      if (OLIBCSzListPush(&twin->pDisks, node->pDisks->items[i]) < 0) {
        return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
      }
    }
  }
  return copy.release();
}

int ORVASpacePartitionLayoutCount(const SpacePartitionList* pHead) {
  int count = 0;
  for (; pHead; pHead = pHead->pNext) ++count;
  return count;
}

int ORVASpacePartitionDump2List(const SpacePartitionList* pHead, OLIBCSzList** ppList) {
  if (!ppList || !*ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (const SpacePartitionList* node = pHead; node; node = node->pNext) {
    for (int i = 0; node->pDisks && i < node->pDisks->count; ++i) {
      const char* disk = node->pDisks->items[i];
      char partition[kPartitionPathRoom];
      if (node->partNo != SPACE_PARTITION_WHOLE_DISK &&
          ORVADiskDevicePartitionPathGet(disk, node->partNo, partition, sizeof(partition)) < 0) {
        return FAIL("Failed to get partition %d of %s", node->partNo, disk);
      }
      const char* entry = node->partNo == SPACE_PARTITION_WHOLE_DISK ? disk : partition;
      if (OLIBCSzListPush(ppList, entry) < 0) return FAIL("Failed to push %s", entry);
    }
  }
  return 0;
}
