// What the mount table says of a mounted file system, as values: the state that FSInfoGet answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::platform::fs {

// The read-only flags of one mount: of the mount itself, and of the file system's superblock, which every mount of
// that file system shares (/proc/self/mountinfo shows both).
struct MountFlags {
  bool mountReadOnly = false;
  bool superReadOnly = false;
};

// A file system needs attention when the kernel made it read-only while it was mounted read-write, which is what
// ext4 (errors=remount-ro) and btrfs (an aborted transaction) do after an error, or when it has recorded errors that
// nobody has cleared yet (ext4's errors_count, btrfs's device error counters).
int StateOf(const MountFlags& flags, uint64_t recordedErrors);

// The sum of a btrfs member's error counters, from its sysfs error_stats: lines "<counter> <decimal>" (write, read,
// flush, corruption and generation errors). Nothing when the text is not that.
std::optional<uint64_t> BtrfsErrorCount(std::string_view errorStats);

// Whether it can be written now.
bool Writable(const MountFlags& flags);

// A mount point as the mount table writes it: without trailing slashes, "/" itself kept. Nothing absolute: empty.
std::string_view MountPointOf(std::string_view path);

// Where the mount table shows a device mounted (the first mount whose source is that device, symbolic links
// followed); nothing when it is not mounted or the table cannot be read.
std::optional<std::string> MountPointOfDevice(const std::string& device);

}  // namespace orva::platform::fs
