// The option string of a volume's mount, as the mount sequence and the access-time remount use it.
#pragma once

#include <string>

namespace orva::volume {

// The access-time policy of a volume's settings that touches a file at most once in thirty days.
inline constexpr const char* kMonthlyPolicy = "monthly";

// The options of a device and its file-system type id (-1 when unknown).
struct MountOptions {
  std::string text;
  int type = -1;
};

// The built options of a device, or "defaults" when they cannot be built (logged).
MountOptions MountOptionsOrDefaults(const char* device);

}  // namespace orva::volume
