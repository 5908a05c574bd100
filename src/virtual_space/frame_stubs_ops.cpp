// Stand-ins until the layer framework lands; deleted by it.
#include <cstdlib>

#include <orva/storage/virtual_space.h>

#include "base/log.h"

int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, char*, int) { return pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput) {
  return pInput && pInput->flags && pInput->pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
int ORVAVSpaceConfEnum(VSpaceConfList** ppList) {
  if (!ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  *ppList = static_cast<VSpaceConfList*>(calloc(1, sizeof(VSpaceConfList)));
  return *ppList ? 1 : FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
}
void ORVAVSpaceConfFree(VSpaceConfList* pList) { free(pList); }
