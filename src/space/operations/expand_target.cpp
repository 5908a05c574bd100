// The member size an array grows to into unallocated room.
#include <cstdint>
#include <optional>

#include "space/operations/expand_steps.h"

namespace orva::space::expansion {

std::optional<uint64_t> ArrayGrowthTarget(uint64_t reachableKiB, uint64_t presentKiB, const GrowthCaps& caps) {
  uint64_t target = reachableKiB;
  if (caps.markerKiB && *caps.markerKiB < target) target = *caps.markerKiB;
  if (caps.fileSystemKiB && *caps.fileSystemKiB < target) target = *caps.fileSystemKiB;
  const bool markerIsReach = caps.markerKiB && *caps.markerKiB == reachableKiB;
  if (target == reachableKiB && !markerIsReach) return uint64_t{0};
  if (target <= presentKiB) return std::nullopt;
  return target;
}

}  // namespace orva::space::expansion
