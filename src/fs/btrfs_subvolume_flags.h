// The flag word of a btrfs subvolume (the standard subvolume-flags requests): read-only is
// OLIBC_BTRFS_SUBVOL_READ_ONLY, the appliance kernel's hide flag OLIBC_BTRFS_SUBVOL_HIDE.
#pragma once

#include <cstdint>

namespace orva::btrfs {

// The flag word of the subvolume whose root is the path. 0, or -1 (0x0900 the path cannot be opened, 0x2A00 the
// request fails), logged as the subvolume-flags messages are.
int SubvolFlagsGet(const char* path, uint64_t* flags);

// The read-only flag (0 or 1) of the subvolume whose root is the path, for a caller to whom it is a side step: -1 as
// SubvolFlagsGet, with errno kept and no log line, which the caller writes at its own level.
int ReadOnlyFlagQuietGet(const char* path, int* flag);

// Writes the flag word of the subvolume whose root is the path. 0, or -1 as SubvolFlagsGet.
int SubvolFlagsSet(const char* path, uint64_t flags);

}  // namespace orva::btrfs
