// Helpers of the system tests that change the shape of a space holding data: volumes made as the appliance makes
// them, each with files whose checksums are kept, the size and state a space lists, and what a refused request must
// leave unchanged on a disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <orva/storage/space.h>

#include "base/owned.h"

namespace reshape {

constexpr uint64_t kMiB = 1024 * 1024;

// The kernel name of the disk with this serial ("sdc"); fails the test when it is not there.
std::string Disk(const char* serial);
// "/dev/<name>" of the disks with these serials.
std::vector<std::string> Paths(const std::vector<const char*>& serials);

// What every case of a program needs: the settings folders, small members (the marker caps every array member at
// 1 GiB) and background syncs kept slow so that nothing starves.
void PrepareMachine();

// A volume of the test: its space, its mount point and the checksums of the files written on it.
struct Volume {
  std::string space;
  std::string reference;
  std::map<std::string, std::string> sums;
};

// What ORVASpaceCreate is asked: a volume (or unused space) of the device type and level over the disks.
struct VolumeRequest {
  uint32_t spaceType = SPACE_TYPE_VOLUME;
  uint32_t devType = SPACE_DEVICE_RAID_GROUP;
  uint32_t level = 0;
  uint32_t redundancy = 0;
  uint64_t lvMiB = 0;
  std::vector<std::string> disks;
  std::string reference;
};

// Creates the space with its initial sync waited for; answers its path, or "" (the test has failed then).
std::string CreateSpace(const VolumeRequest& request);
// Creates the space, loads its layers, makes an ext4 volume mounted at the reference and writes files on it.
Volume MakeVolume(const VolumeRequest& request);
// Writes two files of random data on a mounted volume and keeps their checksums.
void WriteFiles(Volume& volume);
// Every file reads back with its checksum, past the page cache.
void ExpectFilesIntact(const Volume& volume);

// The listed record of a space, or null.
orva::Owned<SpaceInfo> Listed(const std::string& path);
// The sizes of the space's arrays together, in bytes, as they run now.
uint64_t ArrayBytes(const std::string& path);
// The space is listed healthy, builds nothing, and each of its arrays is normal with every member in sync.
void ExpectNormal(const std::string& path);
// The levels of the space's arrays as md names them, with their member counts ("raid5:3").
std::vector<std::string> Shapes(const std::string& path);

// What a refused request must leave on a disk: its partition table, the checksum of its first MiB and the identity
// of every md superblock on it.
std::string Fingerprint(const std::string& disk);

// The last lines of the system log, to explain a failure.
std::string SyslogTail();

}  // namespace reshape
