// Growing the file system of a device, and the ext facts that growth depends on: the present size, the growth that
// the reserved group descriptors allow, and the yes/no questions of the resize tool.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "util/program.h"

namespace {

constexpr const char* kResize2fs = "/sbin/resize2fs";
constexpr const char* kTune2fs = "/sbin/tune2fs";
constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kKiB = 1024;

// The resize tool answers a question with exit 0 for yes and 1 for no.
constexpr int kToolSaysNo = 1;
constexpr std::array<const char*, 4> kQueryOptions{"-q", "-c", "-L", "-m"};

// The question of the reserved growth, asked up to the largest 32-bit ext size.
constexpr const char* kReservedProbeSize = "16T";
constexpr std::size_t kReservedLineMax = 127;

constexpr std::string_view kBlockCount = "Block count:";
constexpr std::string_view kBlockSize = "Block size:";

// The value of a "Key:   value" line of tune2fs, when the line has that key.
std::optional<uint64_t> ValueAfter(std::string_view line, std::string_view key) {
  if (!orva::StartsWith(line, key)) return std::nullopt;
  return orva::ParseUnsigned(orva::TrimLine(line.substr(key.size())));
}

// Block count times block size, from the listing of tune2fs -l; nothing until both are read.
std::optional<uint64_t> ExtSizeOf(std::string_view listing) {
  uint64_t count = 0;
  uint64_t size = 0;
  for (const std::string& line : orva::Split(listing, '\n')) {
    if (const auto value = ValueAfter(line, kBlockCount)) count = *value;
    if (const auto value = ValueAfter(line, kBlockSize)) size = *value;
    if (count && size) return count * size;
  }
  return std::nullopt;
}

// The resize tool's yes or no to a question (query 1 to 4); nothing, logged, when it gave neither.
std::optional<bool> Ask(const char* device, int query) {
  const char* option = kQueryOptions[static_cast<std::size_t>(query - FS_RESIZE_QUERY_ONLINE)];
  const int code = OLIBCExec(kResize2fs, option, device, nullptr, nullptr);
  if (code == 0) return true;
  if (code == kToolSaysNo) return false;
  LOG(LOG_ERR, "Failed to '/sbin/resize2fs %s %s', r = %d", option, device, code);
  return std::nullopt;
}

int ExpandExt(const char* device) {
  const uint64_t target = FSGetDeviceExpansibleMaxSize(device);
  if (target == 0) return FAIL("Failed to get the size that %s may grow to", device);
  uint64_t present = 0;
  if (FSExt4SizeGet(device, &present) < 0) return FAIL("Failed to get ext4 size of %s", device);
  if (target <= present) {
    LOG(LOG_INFO, "%s already holds %llu bytes of the %llu it may have, skip resize", device,
        static_cast<unsigned long long>(present), static_cast<unsigned long long>(target));
    return 0;
  }
  const std::string size = orva::Format("%lluK", static_cast<unsigned long long>(target / kKiB));
  const int code = orva::RunCommand({kResize2fs, "-fpF", device, size});
  if (code == 0) return 0;
  // Without the 64bit feature a file system whose reserved growth is used up has reached its format's end; a 64bit
  // one never gets there, so its failure is real, and so is one whose feature the tool could not tell.
  uint64_t reserved = 0;
  if (Ask(device, FS_RESIZE_QUERY_64BIT) == false && ORVAFSReserveSpaceForOnlineResizeGet(device, &reserved) == 0 &&
      reserved == 0) {
    LOG(LOG_INFO, "%s has no reserved growth left, it is at its largest size", device);
    return 0;
  }
  return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "Failed to '/sbin/resize2fs -fpF %s %s', cmdRet = %d", device, size.c_str(),
                   code);
}

}  // namespace

uint64_t FSGetDeviceExpansibleMaxSize(const char* szDevice) try {
  if (!szDevice) return 0;
  uint64_t maximum = 0;
  if (ORVAVolMaxSizeGet(szDevice, &maximum, 0) < 0) maximum = 0;
  unsigned long long sectors = 0;
  if (DiskSizeGet(szDevice, &sectors) != 1) {
    LOG(LOG_ERR, "Failed to get %s size. " ERRSLOT_FMT, szDevice, ERRSLOT);
    sectors = 0;
  }
  return std::min<uint64_t>(maximum, sectors * kSectorBytes);
}
CATCH_NO_MEMORY(0)

int ORVAFSExpand(const char* szDevice) try {
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  switch (ORVAFSTypeGetFromDisk(szDevice)) {
    case ORVA_FS_EXT3:
    case ORVA_FS_EXT4:
      return ExpandExt(szDevice);
    case ORVA_FS_BTRFS:
      return ORVABtrfsResize(szDevice);
    default:
      return FAIL("Failed to get device %s file system type. " ERRSLOT_FMT, szDevice, ERRSLOT);
  }
}
CATCH_NO_MEMORY(-1)

int FSExt4ExpansibleQuery(const char* szDevice, uint64_t ullTarget) try {
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  uint64_t present = 0;
  if (FSExt4SizeGet(szDevice, &present) < 0) return FAIL("Failed to get ext4 size of %s", szDevice);
  if (present > ullTarget) return -1;
  const std::string sectors = orva::Format("%llus", static_cast<unsigned long long>(ullTarget / kSectorBytes));
  return OLIBCExec(kResize2fs, "-c", szDevice, ullTarget ? sectors.c_str() : nullptr, nullptr) == 0 ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int FSExt4SizeGet(const char* szDevice, uint64_t* pullBytes) try {
  if (!szDevice || !pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto listing = orva::ReadProgram({kTune2fs, "-l", szDevice});
  if (!listing) return FAIL("Failed to '%s -l %s', err=%m", kTune2fs, szDevice);
  const auto size = ExtSizeOf(listing->text);
  if (!size) return -1;
  *pullBytes = *size;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSReserveSpaceForOnlineResizeGet(const char* szDevice, uint64_t* pullBytes) try {
  if (!szDevice || !pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto answer = orva::ReadProgram({kResize2fs, "-G", szDevice, kReservedProbeSize});
  if (!answer) return FAIL("Fail to do [/sbin/resize2fs -G %s 16T]", szDevice);
  const std::string_view first = std::string_view(answer->text).substr(0, answer->text.find('\n'));
  const auto bytes = orva::ParseInt(orva::TrimLine(first.substr(0, kReservedLineMax)));
  if (!bytes || *bytes < 0) return FAIL("Get reserved GDT value failed");
  *pullBytes = static_cast<uint64_t>(*bytes);
  return 0;
}
CATCH_NO_MEMORY(-1)

int FSResizeQuery(const char* szDevice, int query) {
  if (!szDevice || !*szDevice || query < FS_RESIZE_QUERY_ONLINE || query > FS_RESIZE_QUERY_META) {
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  return Ask(szDevice, query).value_or(false) ? 0 : -1;
}

int FSCheck64bitFeature(const char* szDevice) { return FSResizeQuery(szDevice, FS_RESIZE_QUERY_64BIT); }
