// What the btrfs subvolume functions share: the test of a subvolume root and the report of a bad argument.
#pragma once

#include <orva/platform/errors.h>

#include "base/log.h"
#include "fs/btrfs_subvolume_root.h"

// Records 0x0D00 and logs the condition that an argument failed; yields -1.
#define BTRFS_BAD_ARGUMENT(condition) FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", condition, 0)
