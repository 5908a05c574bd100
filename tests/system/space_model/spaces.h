// Spaces of the space-model system test made as the appliance's creation makes them: arrays, a volume group with
// its pool metadata, and space blocks on the member disks; and a listing written as one line per record, so that a
// listing can be kept across a reboot and compared with a later one.
#pragma once

#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/owned.h"

namespace spacemodel {

// One array of a space: its md path, level and the serials of the disks whose partition 3 it is made of.
struct ArrayPlan {
  std::string md;
  uint32_t level;
  std::vector<std::string> serials;
};

// One space: its array, type, reference and, for a pool, the volume group over the array.
struct SpacePlan {
  ArrayPlan array;
  uint32_t type;
  std::string reference;
  std::string vg;  // empty for a space straight on its array
};

// The partitions 3 of the serials' disks, in order.
std::vector<std::string> MembersOf(const std::vector<std::string>& serials);
// A record of the space as creation knows it before the map is written: its path, type, reference, group and array.
orva::Owned<SpaceInfo> RecordOf(const SpacePlan& plan, const std::string& vgUuid);
// Writes the space block (kind 1, a new space) to the space's member disks; the group's UUID for a pool.
void WriteBlock(const SpacePlan& plan, const std::string& vgUuid);

// One line per record, with the fields that a listing must give the same from the devices alone (no progress).
std::string LineOf(const SpaceInfo& space);
std::vector<std::string> LinesOf(const SpaceInfo* list);
// The listing of every space type, as lines.
std::vector<std::string> Listing();
// The record of the listing whose path is path, or null.
const SpaceInfo* Find(const SpaceInfo* list, const std::string& path);

}  // namespace spacemodel
