// What the rescan records for the spaces that exist, decided from their records alone.
#pragma once

#include <string>
#include <vector>

#include <orva/storage/space.h>

namespace orva::resource {

// One registration of the rescan.
struct RescanStep {
  enum class Kind {
    kVolumeGroup,  // path and owner: the volume group's own path and UUID
    kRaid,         // path: the md path
    kPoolId,       // the space's reuse id, owned by its path
    kVolume,       // path: the volume path; owner: the device whose file system owns it
    kCacheId,      // the SSD cache's id, owned by its UUID
  };
  Kind kind;
  const SpaceInfo* space;
  std::string path;
  std::string owner;

  bool operator==(const RescanStep&) const = default;
};

// The registrations for a list of spaces, in list order; spaces in a transient state are passed over.
std::vector<RescanStep> RescanPlan(const SpaceInfo* spaces);

}  // namespace orva::resource
