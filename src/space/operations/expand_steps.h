// What the expansion roads share: the member size an array is grown to, the free room of a volume group, and the
// growth of a volume's logical volume "lv" over what its group gained.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <orva/storage/space.h>

namespace orva::space::expansion {

// The caps on an array's growth, in KiB per member.
struct GrowthCaps {
  std::optional<uint64_t> markerKiB;      // the test cap of the size-limit marker file
  std::optional<uint64_t> fileSystemKiB;  // the largest member size the volume's file system allows
};

// The member size to hand to RAIDExpand for an array whose members can reach reachableKiB and now use presentKiB:
// 0 grows to the largest size. A marker cap equal to the reachable size is passed as it is. Nothing when the capped
// size is not above the present one: md would shrink the array under its data.
std::optional<uint64_t> ArrayGrowthTarget(uint64_t reachableKiB, uint64_t presentKiB, const GrowthCaps& caps);

// The free room of a volume group as LVM reports it now, in whole extents (bytes); nothing when the group cannot be
// read (logged).
std::optional<uint64_t> GroupFreeNow(const char* vgPath);

// How the growth of "lv" ended.
enum class LvGrowth {
  kDone,          // grown, or nothing to grow into
  kNoCap,         // the size the volume allows could not be had (logged)
  kExtendFailed,  // lvextend failed; the caller logs it
};

// Grows "lv" of a volume, LUN or unused space over its group, up to the size the volume allows, rounded down to whole
// MiB. A group without a free extent, or a volume whose largest size is under 1 MiB, is left alone: lvextend fails
// when there is nothing to add.
LvGrowth GrowSpaceLv(const SpaceInfo& space);

// The path of a space's "lv", for its log lines.
std::string SpaceLvPath(const SpaceInfo& space);

}  // namespace orva::space::expansion
