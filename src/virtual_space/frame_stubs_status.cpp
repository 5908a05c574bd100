// Stand-ins until the layer framework lands; deleted by it.
#include <cstdlib>

#include <orva/storage/virtual_space.h>

#include "base/log.h"

int ORVAVSpaceLayerSpacePathGet(const char*, char*, int) { return FAIL_SILENT(OLIBC_ERR_NOT_FOUND); }
int ORVAVSpaceInfoCheck(SpaceInfo* pSpace) {
  if (!pSpace) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  pSpace->szTopDev[0] = '\0';
  pSpace->szSnapOriginDev[0] = '\0';
  return 0;
}
