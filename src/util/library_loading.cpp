#include <dlfcn.h>

#include <orva/storage/support.h>

#include "base/log.h"

namespace {

// Lazily bound, and never unloaded: callers may keep pointers into the library after closing their handle.
constexpr int kOpenFlags = RTLD_LAZY | RTLD_NODELETE;

}  // namespace

void* ORVAStgCoreDlOpen(void** ppHandle, const char* szLibrary, const char* szSymbol) {
  if (!ppHandle || !szSymbol) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  void* handle = *ppHandle;
  const bool openedHere = !handle;
  if (openedHere) {
    if (!szLibrary) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
    handle = dlopen(szLibrary, kOpenFlags);
    if (!handle) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to dlopen [%s], errno=%m.", szLibrary);
  }

  dlerror();
  void* symbol = dlsym(handle, szSymbol);
  if (const char* error = dlerror()) {
    LOG(LOG_ERR, "Failed to dlsym, errno=%s.", error);
    if (openedHere) dlclose(handle);
    return FAIL_SILENT(OLIBC_ERR_STORAGE);
  }
  *ppHandle = handle;
  return symbol;
}

int ORVAStgCoreDlClose(void* pHandle) { return pHandle ? dlclose(pHandle) : 0; }
