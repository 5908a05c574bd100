#include <cstdlib>
#include <new>

#include <orva/storage/lvm.h>

#include "base/list.h"
#include "base/log.h"

namespace {

// Room that the PV lists of new records are made with.
constexpr int kGroupPvCapacity = 256;
constexpr int kInfoPvCapacity = 128;

// A zeroed record of the C interface, or NULL with 0x0200.
template <class T>
T* Zeroed() {
  auto* record = static_cast<T*>(calloc(1, sizeof(T)));
  if (!record) SET_ERROR(OLIBC_ERR_NO_MEMORY);
  return record;
}

// A zeroed record with an empty PV list.
template <class T>
T* ZeroedWithPvList(int capacity) {
  T* record = Zeroed<T>();
  if (!record) return nullptr;
  record->pPvList = OLIBCSzListAlloc(capacity);
  if (!record->pPvList) {
    free(record);
    return FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
  }
  return record;
}

}  // namespace

LVMLv* LVMLvAlloc(void) { return Zeroed<LVMLv>(); }

void LVMLvFree(LVMLv* pList) {
  for (auto& lv : orva::Each(pList)) free(&lv);
}

int LVMLvListPush(LVMLv** ppList, LVMLv* pLv) {
  if (!ppList || !pLv) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  LVMLv** tail = ppList;
  while (*tail) tail = &(*tail)->pNext;
  *tail = pLv;
  return 0;
}

LVMLv* LVMLvDup(const LVMLv* pList) {
  LVMLv* copy = nullptr;
  for (auto& lv : orva::Each(const_cast<LVMLv*>(pList))) {
    LVMLv* node = LVMLvAlloc();
    if (!node) {
      LVMLvFree(copy);
      return nullptr;
    }
    *node = lv;
    node->pNext = nullptr;
    LVMLvListPush(&copy, node);
  }
  return copy;
}

LVMVgSB* LVMVgSBAlloc(void) { return ZeroedWithPvList<LVMVgSB>(kGroupPvCapacity); }

void LVMVgSBFree(LVMVgSB* pVgSB) {
  if (!pVgSB) return;
  OLIBCSzListFree(pVgSB->pPvList);
  LVMLvFree(pVgSB->pLvList);
  free(pVgSB);
}

void LVMVgSBListFree(LVMVgSBList* pList) {
  for (auto& node : orva::Each(pList)) {
    LVMVgSBFree(node.pVgSB);
    free(&node);
  }
}

LVMVgInfo* LVMVgInfoAlloc(void) { return ZeroedWithPvList<LVMVgInfo>(kInfoPvCapacity); }

void LVMVgInfoFree(LVMVgInfo* pVgInfo) {
  if (!pVgInfo) return;
  constexpr int32_t kShared = 2;
  if (pVgInfo->refCount >= kShared) {
    --pVgInfo->refCount;
    return;
  }
  OLIBCSzListFree(pVgInfo->pPvList);
  LVMLvFree(pVgInfo->pLvList);
  free(pVgInfo);
}

int LVMVgExpansible(const LVMVgInfo* pVgInfo, uint64_t* pullSizeKB) {
  if (!pVgInfo) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (pullSizeKB) *pullSizeKB = pVgInfo->ullExpansibleKB;
  return pVgInfo->blExpansible;
}

LVMPvSB* LVMPvSBAlloc(void) { return Zeroed<LVMPvSB>(); }

void LVMPvSBFree(LVMPvSB* pPvSB) { free(pPvSB); }

int LVMPvSBListPush(LVMPvSBList** ppList, LVMPvSB* pPvSB) {
  if (!ppList || !pPvSB) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  auto* node = Zeroed<LVMPvSBList>();
  if (!node) return -1;
  node->pPvSB = pPvSB;
  node->pNext = *ppList;
  *ppList = node;
  return 0;
}

void LVMPvSBListFree(LVMPvSBList* pList) {
  for (auto& node : orva::Each(pList)) {
    LVMPvSBFree(node.pPvSB);
    free(&node);
  }
}

void LVMLvLBAMappingFree(LVMLvLBAMapping* pList) {
  for (auto& mapping : orva::Each(pList)) free(&mapping);
}
