// Whether a space can run a task: decided from the record and a few questions about it, which the library answers
// from the system and tests answer from a table.
#pragma once

#include <functional>

#include <orva/storage/space.h>
#include <orva/storage/space_capability.h>

namespace orva::space {

struct CapabilityFacts {
  std::function<bool(const SpaceInfo&)> crashed;
  // A JVX space that reads healthy while disks under normal members are failing; the count of those disks.
  std::function<bool(const SpaceInfo&, int* failedDisks)> jvxFakeNormal;
  std::function<int(const SpaceInfo&)> failedDisks;
  // The number of member disks, -1 when they cannot be listed.
  std::function<int(const SpaceInfo&)> memberDisks;
  std::function<int(const SpaceInfo&)> jvxMigrateMinDisks;
};

// The facts as this system answers them.
CapabilityFacts SystemFacts();

// ORVASpaceCanDo for a record: 1 yes, 0 no. The optional limit gets the disk counts (and, where an array answers,
// that array's whole answer).
int CanDo(SpaceTaskType task, const SpaceInfo& space, const CapabilityFacts& facts, SpaceDiskLimit* limit);

}  // namespace orva::space
