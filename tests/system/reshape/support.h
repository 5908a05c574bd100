// What the system tests that reshape a space holding data share: the machine set up for small members, volumes made
// as the appliance makes them and filled with files whose checksums are kept, the listing of a space that must read
// as normal, the size that the library foretold held against the one the space reached, and the fingerprint of a
// disk that a refused request must leave as it was.
#pragma once

#include <gtest/gtest.h>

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
std::vector<std::string> Paths(const std::vector<const char*>& serials);
// The C strings of the texts, for a caller's request; they live as long as the texts.
std::vector<const char*> Names(const std::vector<std::string>& texts);

// How fast the background syncs of a program may run.
enum class Syncs {
  // Slow, so that nothing starves while a change runs.
  kSlow,
  // At full speed; the system arrays also take every data disk, as a repair or an expansion asks.
  kFast,
};
// What every case of a program needs: the settings folders, small members (the marker above) and its syncs.
void PrepareMachine(Syncs syncs = Syncs::kSlow);
// The machine prepared once before the cases of a program.
class Machine : public testing::Environment {
 public:
  explicit Machine(Syncs syncs) : syncs_(syncs) {}
  void SetUp() override { PrepareMachine(syncs_); }

 private:
  Syncs syncs_;
};

// Files of random data written to a mounted volume, and their checksums.
class Files {
 public:
  Files() = default;
  explicit Files(std::string mountPoint);
  // Every file is still there with the same checksum, read from the device.
  void ExpectIntact() const;

 private:
  std::string mountPoint_;
  std::map<std::string, std::string> sums_;
};

// A volume of the test: its space, its mount point and the files written on it.
struct Volume {
  std::string space;
  std::string reference;
  Files files;
};

// What ORVASpaceCreate is asked: a volume (or unused space) of the device type and level over the disks, or with
// groups on one array of the level per group.
struct VolumeRequest {
  uint32_t spaceType = SPACE_TYPE_VOLUME;
  uint32_t devType = SPACE_DEVICE_RAID_GROUP;
  uint32_t level = 0;
  uint32_t redundancy = 0;
  uint64_t lvMiB = 0;
  std::vector<std::string> disks;
  std::vector<std::vector<std::string>> groups;
  std::string reference;
};

// Creates the space with its initial sync waited for; answers its path, or "" (the test has failed then).
std::string CreateSpace(const VolumeRequest& request);
// Creates the space, loads its layers and makes an ext4 volume mounted at the reference; answers the space's path.
std::string MakeFileSystem(const VolumeRequest& request);
// MakeFileSystem with files written on the volume.
Volume MakeVolume(const VolumeRequest& request);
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

// The size in bytes of the file system mounted there.
uint64_t FileSystemBytes(const std::string& mountPoint);

// The listed record of a space, or null.
orva::Owned<SpaceInfo> Listed(const std::string& path);
// The sizes of the space's arrays together, in bytes, as they run now.
uint64_t ArrayBytes(const std::string& path);
// The space is listed healthy and builds nothing, and each of its arrays is normal, idle, with every member in sync.
void ExpectNormal(const std::string& path);
// The levels of the space's arrays as md names them, with their member counts ("raid5:3").
std::vector<std::string> Shapes(const std::string& path);
// The foretold size against the one reached. A space without a volume group has the size of its array. In a volume
// group the estimate is the sum of the arrays, while the space is the group's extents: each physical volume keeps
// its metadata area in front and rounds down to whole extents, so the space stays below the foretold size by less
// than that much per array.
void ExpectForetold(const std::string& path, uint64_t foretold);

// What a refused request must leave on a disk ("sdc"): its partition table, the checksum of its first MiB and the
// identity of every md superblock on it.
std::string Fingerprint(const std::string& disk);

// The last lines of the system log, to explain a failure.
std::string SyslogTail();

}  // namespace reshape
