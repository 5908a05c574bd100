// Lists of space records and the lookups of one space by its path or UUID.
#include <cstdlib>
#include <cstring>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"

namespace {

// The link that points at the record, or nothing when the list does not hold it.
SpaceInfo** LinkTo(SpaceInfo** head, const SpaceInfo* space) {
  for (SpaceInfo** link = head; *link; link = &(*link)->pNext) {
    if (*link == space) return link;
  }
  return nullptr;
}

SpaceInfo** TailLink(SpaceInfo** head) {
  SpaceInfo** link = head;
  while (*link) link = &(*link)->pNext;
  return link;
}

// The records that a filter keeps: 1 with the list handed out, 0 none, -1 when the listing fails.
int Lookup(const SpaceFilter& filter, SpaceInfo** ppList) {
  orva::Owned<SpaceInfo> list;
  const int count = ORVASpaceInfoFilter(&filter, orva::Out(list));
  if (count < 0) return -1;
  if (count == 0 || !list) return 0;
  *ppList = list.release();
  return 1;
}

}  // namespace

SpaceInfo* ORVASpaceInfoAlloc(void) {
  auto* space = static_cast<SpaceInfo*>(std::calloc(1, sizeof(SpaceInfo)));
  if (!space) LOG(LOG_DEBUG, "Failed to alloc space, errno = %m");
  return space;
}

void ORVASpaceInfoFree(SpaceInfo* list) {
  for (auto& space : orva::Each(list)) {
    LVMVgInfoFree(space.pVgInfo);
    RAIDListFree(space.pRaidList);
    std::free(&space);
  }
}

int ORVASpaceInfoPush(SpaceInfo** ppHead, SpaceInfo* pSpace) {
  if (!ppHead || !pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!*ppHead) {
    *ppHead = pSpace;
    return 0;
  }
  pSpace->pNext = nullptr;
  *TailLink(ppHead) = pSpace;
  return 0;
}

int ORVASpaceInfoListConcat(SpaceInfo** ppHead, SpaceInfo* pList) {
  if (!ppHead || !pList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  *TailLink(ppHead) = pList;
  return 0;
}

SpaceInfo* ORVASpaceSplitFromList(SpaceInfo** ppHead, SpaceInfo* pSpace) {
  if (!ppHead || !pSpace) return FAIL("bad parameters");
  SpaceInfo** link = LinkTo(ppHead, pSpace);
  if (!link) return nullptr;
  *link = pSpace->pNext;
  pSpace->pNext = nullptr;
  return pSpace;
}

int ORVASpaceInfoMove(SpaceInfo** ppTo, SpaceInfo** ppFrom, SpaceInfo* pSpace) {
  if (!ppTo || !ppFrom || !pSpace) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (!*ppFrom || !ORVASpaceSplitFromList(ppFrom, pSpace)) return -1;
  return ORVASpaceInfoPush(ppTo, pSpace);
}

int ORVASpaceInfoSearch(SpaceInfo* pHead, const SpaceFilter* pFilter, SpaceInfo** ppFound) {
  if (!pFilter) return FAIL("Bad parameters");
  for (auto& space : orva::Each(pHead)) {
    if (ORVASpaceFilterMatch(pFilter, &space) != 1) continue;
    if (ppFound) *ppFound = &space;
    return 1;
  }
  return 0;
}

int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (!szPath || !ppList || *ppList) return FAIL("Bad parameters");
  SpaceFilter filter{};
  filter.szPath = szPath;
  const int found = Lookup(filter, ppList);
  if (found < 0) LOG(LOG_DEBUG, "Failed to FILTER space info: %s", szPath);
  return found;
}

int ORVASpaceInfoGetByUUID(const char* szUUID, SpaceInfo** ppList) {
  if (!szUUID || !ppList || *ppList) return FAIL("Bad parameters");
  SpaceFilter filter{};
  filter.szUUID = szUUID;
  // A listing that fails finds nothing, as callers of this lookup expect.
  return Lookup(filter, ppList) == 1 ? 1 : 0;
}

char* ORVASpaceUUIDGet(const SpaceInfo* pSpace) {
  if (!pSpace) return nullptr;
  char* copy = strdup(pSpace->szUUID);
  if (!copy) SET_ERROR(OLIBC_ERR_NO_MEMORY);
  return copy;
}
