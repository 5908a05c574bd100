// The option string of a volume's mount, as the mount sequence and the access-time remount use it.
#pragma once

#include <string>

namespace orva::volume {

// The options of a device and its file-system type id (-1 when unknown).
struct MountOptions {
  std::string text;
  int type = -1;
};

// The built options of a device, or "defaults" when they cannot be built (logged).
MountOptions MountOptionsOrDefaults(const char* device);

}  // namespace orva::volume
