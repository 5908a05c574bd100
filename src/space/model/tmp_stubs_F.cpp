// Stand-ins for calls whose definitions have not landed yet.
#include <orva/storage/space_map.h>

#include "base/log.h"

[[gnu::weak]] int ORVASpaceMapFileDump(void) { return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED); }
