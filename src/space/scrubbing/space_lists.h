// The members that scrubbing a space reaches: its parity arrays and the mount paths of its btrfs volumes, and the
// sections that they are recorded under.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

namespace orva::scrubbing {

// The RAID5, RAID6 and RAID Q4 arrays of the record, in its order; the records are the space record's own.
std::vector<RAIDInfo*> ParityArraysOf(const SpaceInfo& space);
// The mount paths of the space's btrfs volumes: a volume space's own, or each volume of its volume group in the
// group's order.
std::vector<std::string> BtrfsVolumesOf(const SpaceInfo& space);

// "md<N>".
std::string ArraySectionOf(const RAIDInfo& array);
// The last component of the mount path: "volume1" for /volume1.
std::string VolumeSectionOf(std::string_view volumePath);

}  // namespace orva::scrubbing
