// The pieces of the space listing, kept apart so that they can be driven without running arrays.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>

#include "base/owned.h"

namespace orva::space {

// Reads one array as RAIDInfoGet does: 1 with a record, 0 when none runs there, -1 with the error slot set.
using ArrayReader = std::function<int(const char* mdPath, RAIDInfo** info)>;

// Records of a listing while it is made; each one's pNext is NULL until Link.
using Records = std::vector<Owned<SpaceInfo>>;

// What ORVASpaceInfoFilter answers, with the arrays of the map read through the reader.
int ListSpaces(const SpaceFilter* filter, SpaceInfo** list, const ArrayReader& readArray);

// Sectors done and to do of some work.
struct Progress {
  uint64_t done = 0;
  uint64_t total = 0;
};

// The progress of the full-device pass over a device; none when it cannot be read.
Progress FullDevicePass(const char* device);

// The record of a space under construction that a build file announces, with its progress; nothing when memory
// runs out.
Owned<SpaceInfo> UnderConstruction(const SpaceBuildFileObj& build);

// Merges the records under construction into the listed ones: a finished deletion (step 9) is dropped; one that
// names a listed space (by path for pools, SSD caches and unused spaces, by reference for volumes and LUNs) gives
// it its status block; any other is listed only while it is in a transient state.
void MergeUnderConstruction(Records& listed, Records building);

// A volume or LUN being deleted gives its status block to the SSD cache that serves it.
void PassDeletionToCaches(Records& listed);

// Chains the records in their order; the caller owns the chain.
SpaceInfo* Link(Records records);

}  // namespace orva::space
