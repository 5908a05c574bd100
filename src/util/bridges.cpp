// Calls into the storage-management library, which is loaded for each call and may be missing.
#include <type_traits>

#include <orva/storage/lock.h>
#include <orva/storage/support.h>

#include "base/guard.h"
#include "base/log.h"

namespace {

constexpr const char* kStorageManagement = "liborvastoragemgmt.so";
constexpr int kUnreachable = -1;

// Calls the library's function of that name with the arguments unchanged; nothing when it cannot be loaded.
template <class Result, class... Args>
bool CallStorageManagement(const char* symbol, Result* result, Args... args) {
  void* library = nullptr;
  const orva::Guard close([&library] { ORVAStgCoreDlClose(library); });
  void* address = ORVAStgCoreDlOpen(&library, kStorageManagement, symbol);
  if (!address) {
    LOG(LOG_ERR, "Failed to dlopen [%s] of [%s]", symbol, kStorageManagement);
    return false;
  }
  const auto function = reinterpret_cast<Result (*)(Args...)>(address);
  if constexpr (std::is_void_v<Result>) {
    function(args...);
  } else {
    *result = function(args...);
  }
  return true;
}

template <class... Args>
int CallForResult(const char* symbol, Args... args) {
  int result = kUnreachable;
  return CallStorageManagement(symbol, &result, args...) ? result : kUnreachable;
}

template <class... Args>
void CallForNothing(const char* symbol, Args... args) {
  CallStorageManagement<void>(symbol, nullptr, args...);
}

}  // namespace

int ORVASpaceOperationTargetRegisterDisk(void* pFirst, void* pSecond) {
  return CallForResult("ORVAStgOperationTargetRegisterDisk", pFirst, pSecond);
}

int ORVASpaceOperationTargetRegisterDiskList(void* pFirst, void* pSecond) {
  return CallForResult("ORVAStgOperationTargetRegisterDiskList", pFirst, pSecond);
}

void ORVASpaceOperationTargetRelease(void* pTarget) { CallForNothing("ORVAStgOperationTargetRelease", pTarget); }

int ORVASpacePoolBatchLock(void* pLock, const struct SpaceInfo* pPool) {
  return CallForResult("ORVAStgPoolBatchLock", pLock, pPool);
}

int ORVASpacePoolBatchLockByReuseId(void* pLock, const char* szReuseId) {
  return CallForResult("ORVAStgPoolBatchLockByReuseId", pLock, szReuseId);
}

void ORVASpacePoolBatchUnlock(void* pLock) { CallForNothing("ORVAStgPoolBatchUnlock", pLock); }
