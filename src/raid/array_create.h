// Array creation with the choices that only the library's own operations make: re-creating an array over members
// that hold data, at the place where that data starts.
#pragma once

#include <cstdint>
#include <optional>

#include <orva/storage/raid_array.h>

namespace orva::raid {

struct CreateOptions {
  // Where the data starts on each member, in KiB ("--data-offset=<N>K"); none lets mdadm choose.
  std::optional<uint64_t> dataOffsetKiB;
  // A failed creation wipes no superblock, so that members which carried an array can assemble it again.
  bool keepSuperblocks = false;
};

// RAIDCreate with the options; answers as RAIDCreate does. Out of memory throws.
int CreateArray(const RAIDCreateArgs& args, const CreateOptions& options);

}  // namespace orva::raid
