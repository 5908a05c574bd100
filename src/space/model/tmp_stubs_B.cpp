// Stand-ins until the space block reader and the volume ids are built.
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/space_block.h>

#include "base/log.h"

[[gnu::weak]] int ORVASpaceDiskBlockGet(const char*, SpaceBlock*) { return 0; }
[[gnu::weak]] int ORVAVolIDParse(const char*) { return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
