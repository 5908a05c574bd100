// What the repair and expansion tests share: the machine set up for small, fast syncs, volumes made as the
// appliance makes them and filled with files whose checksums are kept, the listing of a space that must read as
// normal, the size that the library foretold held against the one the space reached, and the fingerprint of a disk
// that a refused request must leave as it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/owned.h"

namespace reshape {

constexpr uint64_t kMiB = 1024 * 1024;
// The marker that caps every new member at 1 GiB; the machine is set up with it.
constexpr const char* kMemberCap = "/tmp/volume.1";

// The kernel name ("sdc") of the disk with this serial; fails the test when it is not there.
std::string Disk(const std::string& serial);
// "/dev/sdc" of each serial.
std::vector<std::string> Paths(const std::vector<std::string>& serials);

// The listed record of a space, or null.
orva::Owned<SpaceInfo> Listed(const std::string& path);

// A volume at the reference ("/volume1") with an ext4 file system, its initial sync waited for: on one array of the
// level over the disks, or with groups on one array of the level per group (device type 6). Answers its space path
// ("/dev/md2", "/dev/vg1/lv").
std::string MakeRaidVolume(uint32_t level, const std::vector<std::string>& disks, const std::string& reference,
                           const std::vector<std::vector<std::string>>& groups = {});
// A hybrid pool over the disks with a volume of that size at the reference.
struct Hybrid {
  std::string pool;    // "/dev/vg1"
  std::string volume;  // its logical volume's space, "/dev/vg1/volume_1"
};
Hybrid MakeHybridVolume(const std::vector<std::string>& disks, const std::string& reference, uint64_t sizeMiB);
// Unmounts and deletes the volume and its pool when it has one; the disks leave the system arrays, so that the next
// case finds them free.
void DeleteVolume(const std::string& reference, const std::vector<std::string>& disks);

// Files of random data written to a mounted volume, and their checksums.
class Files {
 public:
  explicit Files(std::string mountPoint);
  // Every file is still there with the same checksum, read from the device.
  void ExpectIntact() const;

 private:
  std::string mountPoint_;
  std::map<std::string, std::string> sums_;
};

// The size in bytes of the file system mounted there.
uint64_t FileSystemBytes(const std::string& mountPoint);

// The space is listed healthy: health 0, every array normal with no sync running.
void ExpectNormal(const std::string& path);

// The foretold size against the one reached. A space without a volume group has the size of its array. In a volume
// group the estimate is the sum of the arrays, while the space is the group's extents: each physical volume keeps
// its metadata area in front and rounds down to whole extents, so the space stays below the foretold size by less
// than that much per array.
void ExpectForetold(const std::string& path, uint64_t foretold);

// What a refused request must not change on a disk: its partition table and its first MiB.
std::string Fingerprint(const std::string& disk);

}  // namespace reshape
