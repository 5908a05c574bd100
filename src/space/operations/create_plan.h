// What space creation decides before it touches a device: which listed spaces hold their disks, the md path of each
// array, the reference path a new space gets by its type, and how the creation waits for new arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/storage/space.h>

namespace orva::space::creation {

// Whether a listed space is a record under construction: in a transient state and not held by the space map under
// its path. Such a record comes from a build file, and the caller's own build file names the new space's disks, so
// it holds none of them; a mapped space counts even while a build file announces a transient task on it.
bool IsUnderConstruction(const SpaceInfo& space, const std::set<std::string>& mappedPaths);

// Where the md paths of a creation's arrays come from.
struct MdPathRequest {
  int arrays = 0;                    // the arrays to build
  std::vector<std::string> given;    // the caller's md paths
  std::string devPath;               // the caller's device path, or empty
  bool withGroup = false;            // the arrays go under a volume group
  std::vector<std::string> targets;  // the target path of each disk group in order, empty for a group without one
};

// The md path of each array: the caller's list when it names exactly one path per array; else, with a volume group
// or without a device path, one path per array from the registry (an empty entry); else the device path alone. A
// disk group's target path then takes its array's entry, since its array is built there.
std::vector<std::string> PlanMdPaths(const MdPathRequest& request);

// The reference path of a new space of a SpaceType: a pool's and an unused space's own, the caller's for a volume
// or LUN; nothing for any other type.
std::optional<std::string> ReferenceOf(uint32_t spaceType, const std::string& given);

// How a creation that waits for its arrays waits, as the AddDiskProgressStep it reports: the full-device read pass
// for arrays without redundancy, over a single disk or of RAID Q4; the resync wait of RAID1; the parity-build wait
// of RAID5, RAID6 and RAID10.
int SyncStepOf(uint32_t level, bool singleDisk);

}  // namespace orva::space::creation
