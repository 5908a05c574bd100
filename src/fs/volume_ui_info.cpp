// The texts that name a volume to the user: the display name "Volume <N>" with the number that the user interface
// shows, and the volume's description from the space meta registry.
#include <array>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

constexpr std::size_t kDevicePathRoom = 128;
constexpr std::size_t kVolumeIdRoom = 64;

}  // namespace

int ORVAFSGetVolUIInfo(const char* szVolumePath, char* szName, size_t cbName, char* szDescription,
                       size_t cbDescription) try {
  if (!szVolumePath || !szName || cbName == 0 || !szDescription || cbDescription < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  std::array<char, kDevicePathRoom> device{};
  if (ORVAVolPathToDevPath(szVolumePath, device.data(), device.size()) < 0) {
    return FAIL("Get device path fail on [%s]", szVolumePath);
  }
  orva::Owned<SpaceInfo> space;
  const int found = ORVASpaceInfoGet(device.data(), orva::Out(space));
  if (found < 1 || !space) return FAIL("Get space info fail on [%s]", device.data());
  std::array<char, kVolumeIdRoom> id{};
  if (ORVASpaceUIVolumeIDGet(space.get(), id.data(), id.size()) < 0) return FAIL("Get the space ID on UI fail");
  if (orva::CopyOut(szName, cbName, orva::Format("Volume %s", id.data())) < 0) return -1;

  orva::Owned<SpaceMeta> meta;
  const int read = ORVASpaceMetaGet(space->szPath, orva::Out(meta));
  if (read < 0 || !meta) return FAIL("Get the description of volume fail");
  return orva::CopyOut(szDescription, cbDescription, meta->szDesc);
}
CATCH_NO_MEMORY(-1)
