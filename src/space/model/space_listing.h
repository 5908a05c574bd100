// The pieces of the space listing, kept apart so that they can be driven without running arrays or devices.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/support.h>
#include <orva/storage/virtual_space.h>

#include "base/owned.h"
#include "space/model/map_classify.h"

namespace orva::space {

// Sectors done and to do of some work.
struct Progress {
  uint64_t done = 0;
  uint64_t total = 0;
};

// The progress of the full-device pass over a device; none when it cannot be read.
Progress FullDevicePass(const char* device);

// Where the progress of a step under construction is read; each answers as the platform call it stands for.
struct ProgressSources {
  std::function<Progress(const char* device)> fullDevicePass = FullDevicePass;
  std::function<int(const OLIBCSzList* mdPaths, RAIDRebuildStatus* sum)> rebuild = RAIDRebuildProgressCalculate;
  std::function<int(const char* device, uint64_t* done, uint64_t* total)> mkfs = FSMkfsStatusGet;
  std::function<int(const char* device, float* percent)> expand = FSExpandProgress;
};

// What the listing reads of the running system, each as the platform call it stands for: an array as RAIDInfoGet
// (1 with a record, 0 none runs there, -1 with the error slot set), the space under a layer device, a device's size.
struct ListingSources {
  std::function<int(const char* mdPath, RAIDInfo** info)> readArray = RAIDInfoGet;
  std::function<int(const char* device, char* spacePath, int size)> layerSpacePath = ORVAVSpaceLayerSpacePathGet;
  std::function<int(const char* device, uint64_t* bytes)> deviceSize = ORVASpaceDevSizeGet;
  ProgressSources progress;
};

// Records of a listing while it is made; each one's pNext is NULL until Link.
using Records = std::vector<Owned<SpaceInfo>>;

// What ORVASpaceInfoFilter answers, reading the system through the sources.
int ListSpaces(const SpaceFilter* filter, SpaceInfo** list, const ListingSources& sources);

// The record of a space under construction that a build file announces, with its progress; nothing when memory
// runs out.
Owned<SpaceInfo> UnderConstruction(const SpaceBuildFileObj& build, const ProgressSources& sources = {});

// Merges the records under construction into the listed ones: a finished deletion (step 9) is dropped; one that
// names a listed space (by path for pools, SSD caches and unused spaces, by reference for volumes and LUNs) gives
// it its status block; any other is listed only while it is in a transient state.
void MergeUnderConstruction(Records& listed, Records building);

// A volume or LUN being deleted gives its status block to the SSD cache that serves it.
void PassDeletionToCaches(Records& listed);

// Chains the records in their order; the caller owns the chain.
SpaceInfo* Link(Records records);

}  // namespace orva::space
