// What the snapshot count and the deleted-subvolume bookkeeping share: the volume that holds a path, and the
// per-volume locks under "/run/lock/btrfs".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::btrfs {

// The path with links resolved; nothing when it cannot be, logged "Failed to get real path of [%s], errno: %s".
std::optional<std::string> RealPathOf(const char* path);

// The volume ("/volume1") that a path names, by its name alone; nothing when it names none, with 0xBE00 in the error
// slot and no log line, which each caller writes in its own words.
std::optional<std::string> VolumeOfPath(const char* path);

// The mount path of the mounted btrfs volume that holds a path (links resolved); nothing when there is none, logged
// and with 0xBE00 (no volume), 0xF500 (not mounted) or 0xD900 (not btrfs) in the error slot.
std::optional<std::string> BtrfsVolumeOf(const char* path);

// The last component of a volume path, which names the volume's lock files ("/volume1" gives "volume1").
std::string_view VolumeNameOf(std::string_view volume);

// A per-volume lock, "/run/lock/btrfs/<folder>/<volume name>.lock", taken exclusively for the length of a scope,
// waiting at most 5 seconds. Missing folders are made with mode 0777: 0xA000 when one is something else, 0x0C00 when
// it cannot be made.
class VolumeLock {
 public:
  VolumeLock(std::string_view folder, std::string_view volume);
  VolumeLock(const VolumeLock&) = delete;
  VolumeLock& operator=(const VolumeLock&) = delete;
  ~VolumeLock();
  bool Held() const { return fd_ >= 0; }

 private:
  std::string file_;
  int fd_ = -1;
};

}  // namespace orva::btrfs
