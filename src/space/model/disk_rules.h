// The rules of the member-disk queries that need no device: system-area sizes, flag-file names, the whole-disk key,
// size rows, the enclosure kind of a disk list and whether listed spaces use a disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>

namespace orva::space {

// The sectors that the system partitions of a partition-layout version take before the data partitions.
uint64_t SystemAreaSectors(int layoutVersion);

// The folder name of a disk's "faulty" flag: the last component of what the caller gives ("sda", "/dev/sda").
// Nothing for a name that is empty, "." or "..".
std::optional<std::string> FaultyFlagDisk(std::string_view disk);
// The folder name of a disk's "sys_not_support" flag: the path without its "/dev/". Nothing for a path outside /dev
// or a name that is empty, "." or ".." or still holds "/".
std::optional<std::string> SysNotSupportFlagDisk(std::string_view diskPath);
// "<flag folder>/<disk>/<flag>".
std::string FlagPath(std::string_view disk, std::string_view flag);

// What every name of one disk has in common: "sda" for "sda", "/dev/sda" and "/dev/sda3". Nothing when the path
// names no disk.
std::optional<std::string> DiskKeyOf(const char* path);
// Whether two disk or partition paths name one whole disk; false when either names none.
bool IsSameDisk(const char* a, const char* b);

// A disk's row for the data-partition planner, from its size (or the HA peer's, when that is smaller).
SpaceDiskSizeRow SizeRow(std::string_view disk, uint64_t sectors, int layoutVersion);

// Where a disk of a list sits: its container bit, and its unit when it could be read.
struct DiskPlace {
  int container = 0;
  std::optional<unsigned> unit;
};
SpaceDiskContainerInfo ClassifyContainers(const std::vector<DiskPlace>& places);

// Lists spaces of a SpaceType mask, as ORVASpaceInfoEnum does.
using SpaceLister = std::function<int(unsigned int mask, SpaceInfo** list)>;
// ORVASpaceDiskIsInUse over the spaces that the lister gives: 1, 0 or -1.
int DisksInUse(const OLIBCSzList& disks, const SpaceLister& list);

}  // namespace orva::space
