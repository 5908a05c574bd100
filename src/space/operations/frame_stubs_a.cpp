// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_action.h>
#include <orva/storage/space_repair.h>
#include <cstdlib>

#include "base/log.h"


// RAID action calls here build nothing and answer null or -1, while the failed-disk query accepts
// any non-null space and the matching release walks a two-level list.
RAIDAction* ORVASpaceRAIDActionAlloc(void) { return nullptr; }
void ORVASpaceRAIDActionFree(RAIDAction*) {}
int ORVASpaceRAIDActionPush(RAIDAction**, RAIDAction*) { return -1; }
int ORVASpaceRAIDActionDecide(SpaceTaskType, const SpaceInfo*, SpacePartitionList*, RAIDAction**, int, const char*) { return -1; }
int ORVAStgCoreSpaceFailedDiskInfoPush(FailedDiskInfo**, FailedDiskInfo*) { return -1; }
void SpacePartInfoFree(PartInfo*) {}

// Success leaves the output pointer untouched, so a caller that later frees the list must set it
// to null first.
int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo* pSpace, FailedDiskInfo**) {
  return pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
// Takes ownership of the whole chain; null is an empty list. The successor is read before its node
// is freed.
void ORVAStgCoreSpaceFailedDiskInfoFree(FailedDiskInfo* pList) {
  while (pList) {
    FailedDiskInfo* next = pList->pNext;
    // Pops the head until none remain: with parts A and B, A goes, B becomes head, then B goes.
    while (pList->pParts) {
      PartInfo* part = pList->pParts->pNext;
      free(pList->pParts);
      pList->pParts = part;
    }
    free(pList);
    pList = next;
  }
}
// NOLINTEND
