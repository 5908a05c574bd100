// Names of devices: the short name that names progress files, and the kernel's name of the block device behind a
// volume.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr std::string_view kDevFolder = "/dev/";
// The room of a volume's device path.
constexpr std::size_t kDeviceRoom = 64;
constexpr const char* kBlockNumbers = "/sys/dev/block/%u:%u";

// /dev/vg1/volume_1 gives vg1.volume_1; a path elsewhere gives its last piece.
std::string ShortNameOf(std::string_view device) {
  if (orva::StartsWith(device, kDevFolder)) {
    std::string name(device.substr(kDevFolder.size()));
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
  }
  const auto slash = device.rfind('/');
  return std::string(slash == std::string_view::npos ? device : device.substr(slash + 1));
}

std::optional<std::string> RealPathOf(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::string_view LastPiece(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

int FSShortDevName(const char* szDevice, char* szBuffer, size_t size) try {
  if (!szDevice || !szBuffer || size < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return orva::CopyOut(szBuffer, size, ShortNameOf(szDevice));
}
CATCH_NO_MEMORY(-1)

int ORVAFSGetDiskNameByDevice(const char* szVolPath, char* szBuffer, size_t size) try {
  if (!szVolPath || !szBuffer || size < 1) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return FAIL("bad parameters" ERRSLOT_FMT, ERRSLOT);
  }
  char device[kDeviceRoom] = {};
  if (ORVAVolPathToDevPath(szVolPath, device, sizeof device) < 0) {
    return FAIL("Failed to get device of [%s] " ERRSLOT_FMT, szVolPath, ERRSLOT);
  }
  const auto node = RealPathOf(device);
  if (!node) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to resolve [%s] (%m)", device);
  struct stat status{};
  if (::stat(node->c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters, not a block device.");
  }
  const std::string numbers = orva::Format(kBlockNumbers, major(status.st_rdev), minor(status.st_rdev));
  const auto entry = RealPathOf(numbers);
  if (!entry) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to resolve [%s] (%m)", numbers.c_str());
  return orva::CopyOut(szBuffer, size, LastPiece(*entry));
}
CATCH_NO_MEMORY(-1)
