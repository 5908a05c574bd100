// The pin service: it needs the appliance's cache driver, so no volume is supported and nothing is pinned.
#include <orva/platform/flashcache.h>

#include "base/log.h"

int ORVAFlashCachePinCleanUp(const char* szMountPath) { return szMountPath ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }

int ORVAFlashCachePinIsVolumeSupport(const char*) { return 0; }

int ORVAFlashCachePinSendVolumeBitmap(const char* szMountPath) {
  return FAIL_SILENT(szMountPath ? OLIBC_ERR_NOT_SUPPORTED : OLIBC_ERR_BAD_PARAMETER);
}

int ORVAFlashCachePinHandleVolumeUmount(const char* szMountPath) {
  return FAIL_SILENT(szMountPath ? OLIBC_ERR_NOT_SUPPORTED : OLIBC_ERR_BAD_PARAMETER);
}
