// Which layout a disk carries, and the partition facts that the answer stands on.
#include <memory>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/partition.h>
#include <orva/storage/root_block.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "partition/layout_parse.h"
#include "partition/layout_sfdisk.h"
#include "util/program.h"

namespace orva::partition {

std::optional<SfdiskListing> RunSfdisk(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kSfdisk};
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = orva::ReadProgram(argv);
  if (!output) return std::nullopt;
  return SfdiskListing{.output = std::move(output->text), .succeeded = output->Succeeded()};
}

}  // namespace orva::partition

namespace partition = orva::partition;

namespace {

using orva::partition::kBuiltinStorageKey;
constexpr int kYes = 1;
constexpr int kNo = 0;
constexpr int kFirst = 1;
constexpr int kSecond = 2;
constexpr uint16_t kSpecialVendor = 0x05AC;
// A sysfs number with its line end.
constexpr std::size_t kAttributeRoom = 64;

// The USB products whose disks have a special partition, and its number.
struct SpecialProduct {
  unsigned int product;
  int partition;
};
constexpr SpecialProduct kSpecialProducts[] = {
    {0x1201, 2}, {0x1203, 2}, {0x1204, 2}, {0x1209, 2}, {0x1202, 2},
    {0x1205, 2}, {0x1300, 0}, {0x1301, 0}, {0x120A, 2}, {0x1260, 2},
};

// Start and size of a partition from sysfs: 1, 0 when there is none, -1.
int SysfsExtent(const std::string& disk, int number, partition::Extent* extent) {
  return ORVAStgCorePartitionStartSizeGet(disk.c_str(), number, &extent->start, &extent->size);
}

// The layout that a disk's root block names, when its version is not 0.
std::optional<PartLayout> RootBlockLayout(const std::string& disk) {
  orva::Owned<DiskRootBlock> block;
  const int found = DiskRootBlockGet(disk.c_str(), orva::Out(block));  // the owner takes the record here
  if (found < 1 || !block || !block->pLayout || block->pLayout->uiVersion == 0) return std::nullopt;
  return *block->pLayout;
}

// The first line of a sysfs attribute as an unsigned number: 0x0900 when it cannot be opened, 0x0A00 unreadable.
std::optional<uint64_t> SysfsNumber(const std::string& path) {
  const orva::Stream file(std::fopen(path.c_str(), "re"));
  if (!file) {
    SET_ERROR(OLIBC_ERR_OPEN);
    return std::nullopt;
  }
  char line[kAttributeRoom];
  const auto value =
      std::fgets(line, sizeof(line), file.get()) ? orva::ParseUnsigned(orva::TrimLine(line)) : std::nullopt;
  if (!value) SET_ERROR(OLIBC_ERR_READ);
  return value;
}

}  // namespace

int BlORVACheckPartitionLayout(const char* szDisk, int blRAID, int* piVersion) try {
  if (!szDisk) return kNo;
  const std::string disk = orva::DevPath(szDisk);
  partition::Extent first, second;
  if (SysfsExtent(disk, kFirst, &first) != 1 || SysfsExtent(disk, kSecond, &second) != 1) return kNo;
  const bool builtin = OLIBCSupportGet(kBuiltinStorageKey) != 0;
  const int row = partition::MatchRowByExtents(first, second, blRAID != 0, builtin);
  int version = 0;
  if (row >= 0) {
    version = static_cast<int>(grgAllOrvaPartLayout[row].uiVersion);
  } else if (const auto layout = RootBlockLayout(disk)) {
    version = static_cast<int>(layout->uiVersion);
  } else {
    return kNo;
  }
  if (piVersion) *piVersion = version;
  return kYes;
}
CATCH_NO_MEMORY(kNo)

int IsOrvaPartitionLayout(const char* szDisk, PartLayout* pLayout, int* piIndex) try {
  if (!szDisk) return kNo;
  const std::string disk = orva::DevPath(szDisk);
  partition::Extent parts[2];
  for (int number = kFirst; number <= kSecond; ++number) {
    partition::Extent& part = parts[number - 1];
    part.size = RCPartitionConfigs(number, disk.c_str(), &part.start, &part.type);
    if (part.size == UINT64_MAX) {
      LOG(LOG_DEBUG, "%s: dont contain partition [%d]", disk.c_str(), number);
      part = {};
    }
  }
  const int row = partition::MatchRowByPartitions(parts[0], parts[1]);
  if (row >= 0) {
    if (pLayout) *pLayout = grgAllOrvaPartLayout[row];
    if (piIndex) *piIndex = row;
    return kYes;
  }
  const auto layout = RootBlockLayout(disk);
  if (!layout) return kNo;
  if (pLayout) *pLayout = *layout;
  if (piIndex) *piIndex = -1;
  return kYes;
}
CATCH_NO_MEMORY(kNo)

int ORVACheckSpecialDevice(const char* szDisk) {
  ORVAUSBDevInfo info{};
  if (!szDisk || ORVAUSBDevGetInfo(szDisk, &info) < 0 || info.vendorId != kSpecialVendor) return -1;
  for (const auto& special : kSpecialProducts) {
    if (special.product == info.productId) return special.partition;
  }
  return -1;
}

int ORVAStgCorePartitionStartSizeGet(const char* szDisk, int iPartNo, uint64_t* pullStart, uint64_t* pullSize) try {
  if (!szDisk || !pullStart || !pullSize) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const char* disk = ORVADiskDevPrefixSkip(szDisk);
  char name[DISK_PARTITIONS_NAME_MAX];
  if (ORVADiskDevicePartitionNameGet(disk, iPartNo, name, sizeof(name)) < 0) return -1;
  const std::string folder = orva::Format("/sys/block/%s/%s", disk, name);
  if (!orva::Exists(folder)) return 0;
  const auto start = SysfsNumber(folder + "/start");
  const auto size = start ? SysfsNumber(folder + "/size") : std::nullopt;
  if (!size) return -1;
  *pullStart = *start;
  *pullSize = *size;
  return 1;
}
CATCH_NO_MEMORY(-1)

uint64_t RCPartitionConfigs(int iPartNo, const char* szDisk, uint64_t* pullStart, uint32_t* puiType) try {
  constexpr uint64_t kFailed = UINT64_MAX;
  if (iPartNo < 1 || !szDisk) return kFailed;
  const auto listing = partition::RunSfdisk({"-l", "-uS", orva::Format("-N%d", iPartNo), orva::DevPath(szDisk)});
  if (!listing) return kFailed;
  const auto part = partition::ParseSfdiskLine(listing->output);
  if (!part) return kFailed;
  if (pullStart) *pullStart = part->start;
  if (puiType) *puiType = part->type;
  return part->size;
}
CATCH_NO_MEMORY(UINT64_MAX)
