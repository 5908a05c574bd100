// The test of a btrfs subvolume root on what stat found.
#pragma once

#include <sys/stat.h>

#include <orva/platform/fs.h>

namespace orva::btrfs {

// The inode number of every subvolume's root directory.
inline constexpr ino_t kSubvolumeRootInode = 256;

// Whether what stat found, on a file system of that type id, is the root of a btrfs subvolume.
inline bool IsSubvolumeRoot(const struct stat& status, int fsType) {
  return fsType == ORVA_FS_BTRFS && S_ISDIR(status.st_mode) && status.st_ino == kSubvolumeRootInode;
}

}  // namespace orva::btrfs
