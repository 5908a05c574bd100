// What the btrfs subvolume functions share: the test of a subvolume root and the report of a bad argument.
#pragma once

#include <sys/stat.h>

#include <orva/platform/errors.h>

#include "base/log.h"

// Records 0x0D00 and logs the condition that an argument failed; yields -1.
#define BTRFS_BAD_ARGUMENT(condition) FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", condition, 0)

namespace orva::btrfs {

// Whether what stat found, on a file system of that type id, is the root of a btrfs subvolume: the root directory
// of every subvolume has the inode number 256.
bool IsSubvolumeRoot(const struct stat& status, int fsType);

}  // namespace orva::btrfs
