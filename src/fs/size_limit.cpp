// How large a file system may become: what its format allows from where it stands, and what the appliance's policy
// allows on this model and processor.
#include <glob.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/platform/system.h>
#include <orva/storage/fs.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;
constexpr const char* kUnlimitedKey = "unlimited_volume_size";
constexpr const char* kDefaultFsKey = "defaultfs";
constexpr const char* kRaidGroupKey = "supportraidgroup";
constexpr const char* kPetaKey = "support_peta_volume";
constexpr const char* kYes = "yes";
constexpr std::size_t kValueRoom = 64;

// A marker "/tmp/fslimit.<GiB>" sets the policy limit in GiB.
constexpr const char* kLimitMarkers = "/tmp/fslimit.*";
constexpr int kGiBShift = 30;

// Physical memory as the platform counts it (KiB): above 32 GiB for high-end sizes, from 64 GiB for peta sizes.
constexpr unsigned long long kHighEndMemoryAbove = 0x1FFFFFF;
constexpr unsigned long long kPetaMemoryAtLeast = 0x4000000;

constexpr std::array<std::string_view, 2> k64BitMachines{"x86_64", "aarch64"};
constexpr std::array<std::string_view, 2> kLargeDefaultTypes{"ext4", "btrfs"};

bool ModelSays(const char* key) { return OLIBCFileCheckKeyValue(kModelDefaults, key, kYes, 0) == 1; }

std::string ModelValue(const char* key) {
  std::array<char, kValueRoom> value{};
  if (OLIBCFileGetKeyValue(kModelDefaults, key, value.data(), value.size(), 0) != 1) return {};
  return value.data();
}

// The limit of the first marker in name order, in bytes; a number that does not start with digits reads as 0, one
// whose bytes do not fit 64 bits as all ones (the cap then applies).
std::optional<uint64_t> MarkerLimit() {
  glob_t found{};
  const orva::Guard release([&] { globfree(&found); });
  if (glob(kLimitMarkers, 0, nullptr, &found) != 0 || found.gl_pathc == 0) return std::nullopt;
  const std::string_view number = std::strrchr(found.gl_pathv[0], '.') + 1;
  uint64_t gib = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), gib);
  if (parsed.ec == std::errc::result_out_of_range || gib > (UINT64_MAX >> kGiBShift)) return UINT64_MAX;
  return gib << kGiBShift;
}

uint64_t ModelLimit() {
  if (ORVAFSCheckPetaVolumeSupport() == 1) return FS_SIZE_POLICY_PETA;
  if (ORVAFSCheckHighEndVolumeSupport() == 1) return FS_SIZE_POLICY_HIGH_END;
  return FS_SIZE_POLICY_STANDARD;
}

}  // namespace

int ORVAFSGetExpansibleSizeLimit(const char* szDevice, uint64_t* pullLimit) try {
  if (!szDevice || !pullLimit) return FAIL("Bad parameter");
  const int type = ORVAFSTypeGetFromDisk(szDevice);
  if (type == ORVA_FS_BTRFS || FSCheck64bitFeature(szDevice) == 0) {
    *pullLimit = FS_SIZE_LARGE_FORMAT;
    return 0;
  }
  *pullLimit = FS_SIZE_32BIT_EXT;
  if (type != ORVA_FS_EXT3 && type != ORVA_FS_EXT4) return 0;
  uint64_t reserved = 0;
  uint64_t size = 0;
  if (ORVAFSReserveSpaceForOnlineResizeGet(szDevice, &reserved) < 0) {
    return FAIL("Failed to get reserved size: %s", szDevice);
  }
  if (FSExt4SizeGet(szDevice, &size) < 0) return FAIL("Failed to ext4 used size: %s", szDevice);
  if (reserved < FS_SIZE_32BIT_EXT && size < FS_SIZE_32BIT_EXT - reserved) *pullLimit = reserved + size;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSGetFSSizeLimit(uint64_t* pullLimit) try {
  if (!pullLimit) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  if (!ModelSays(kUnlimitedKey)) limit = MarkerLimit().value_or(ModelLimit());
  const bool large = std::ranges::find(kLargeDefaultTypes, ModelValue(kDefaultFsKey)) != kLargeDefaultTypes.end() &&
                     IsSupport16TBPlatform() == 1;
  *pullLimit = std::min<uint64_t>(limit, large ? FS_SIZE_LARGE_FORMAT : FS_SIZE_32BIT_EXT);
  return 0;
}
CATCH_NO_MEMORY(-1)

int IsSupport16TBPlatform(void) {
  struct utsname system{};
  if (uname(&system) != 0) return 0;
  return std::ranges::find(k64BitMachines, std::string_view(system.machine)) != k64BitMachines.end() ? 1 : 0;
}

int ORVAFSCheckHighEndVolumeSupport(void) try {
  return ModelSays(kRaidGroupKey) && OLIBSystemPhysMemSizeGet() > kHighEndMemoryAbove ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVAFSCheckPetaVolumeSupport(void) try {
  return OLIBSystemPhysMemSizeGet() >= kPetaMemoryAtLeast && ModelSays(kPetaKey) &&
                 ORVAFSCheckHighEndVolumeSupport() == 1
             ? 1
             : 0;
}
CATCH_NO_MEMORY(0)
