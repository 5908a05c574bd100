// Partitions of member disks: the system, swap and data partitions of a layout row, the logical partitions of the
// data area, the single partition of the virtual-machine edition, single partitions by number, fresh tables and
// deletions.
#include <syslog.h>

#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/platform/model.h>
#include <orva/storage/ha.h>
#include <orva/storage/partition.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "partition/table_command.h"

namespace {

using orva::Format;
using orva::partition::kSfdisk;
using orva::partition::ToolLine;

// The size argument of sfdisk for "to the end of the disk".
constexpr const char* kToTheEnd = "-1";
// What the "Failed to partition disk" line reports for a fresh table that could not be written.
constexpr int kAddTableFailureCode = 255;
// A logical partition starts this many sectors after its base, leaving room for its extended boot record.
constexpr uint64_t kLogicalGap = 16096;
// Extended partitions span whole cylinders of 255 heads and 63 sectors, then a multiple of 32 sectors.
constexpr uint64_t kCylinderSectors = 255 * 63;
constexpr uint64_t kExtendedAlignment = 32;
// The first logical partition; partitions 1 to 4 are primary.
constexpr int kFirstLogical = 5;
constexpr int kSystemPartition = 1;
constexpr int kDataPartition = 3;
constexpr int kSwapPartition = 2;
// The extended partition that holds the logical ones.
constexpr const char* kExtendedType = "-tf";
// The SCSI protocol code of disks whose data partition the appliance's sfdisk aligns (-A).
constexpr int kAlignedProtocol = 2;
// The single partition of the virtual-machine edition.
constexpr uint64_t kVkovStart = 2048;
constexpr unsigned kVkovType = orva::partition::kTypeLinux;
// The largest volume of the cloud edition, unless its settings say otherwise.
constexpr uint64_t kDefaultMaxVolumeBytes = 1ULL << 40;
constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kSectorBytes = ORVA_SECTOR_BYTES;
constexpr const char* kCloudSettings = "/usr/orva/etc/tuvora_custom.conf";
constexpr const char* kMaxVolumeKey = "maxvolumesize";
constexpr size_t kNumberRoom = 32;
constexpr size_t kPathRoom = 128;
using orva::partition::kTypeLinux;
using orva::partition::kTypeRaid;
using orva::partition::kTypeSwap;

// The front area that an extended data partition leaves free, by layout version.
uint64_t DataStart(int version) {
  switch (version) {
    case 1:
      return 2634660;
    case 2:
      return 6281415;
    case 6:
      return 9430155;
    case 9:
      return 21241856;
    default:
      return 9437184;
  }
}

std::string Hex(unsigned value) { return Format("%x", value); }

std::string Sectors(const char* option, uint64_t sectors) { return option + std::to_string(sectors); }

// The layout version to build: the caller's, else the disk's own, else the one the system gives new disks.
std::optional<int> LayoutVersion(const char* disk, const int* given) {
  if (given) return *given;
  int version = 0;
  if (BlORVACheckPartitionLayout(disk, OLIBCSupportRAID(), &version) == 1) return version;
  version = 0;
  if (PartitionLayoutGet(&version) < 0) return std::nullopt;
  return version;
}

const PartLayout* LayoutRow(int version) {
  const int row = ORVAPartitionLayoutIdxGet(version, OLIBCSupportRAID());
  return row < 0 ? nullptr : &grgAllOrvaPartLayout[row];
}

// The MBR type of partition 1, 2 or 3 on this model; the row's types are not used.
unsigned ModelType(int partition) {
  if (OLIBCSupportRAID()) return kTypeRaid;
  return partition == kSwapPartition ? kTypeSwap : kTypeLinux;
}

// The HA peer's size for a partition of this disk while high availability runs; 0 otherwise.
uint64_t PeerSize(const char* disk, int kind) { return ORVAHAIsRunning() ? ORVAHAGetPartitionSizeDL(disk, kind) : 0; }

// "-N<n> -uS -q -f -j<jump> -z<size> -t<type> -F <disk>", the line that places a partition after the previous one.
ToolLine AfterPrevious(int number, const char* disk, uint64_t jump, const std::string& size, unsigned type) {
  return {kSfdisk,
          {"-N" + std::to_string(number), "-uS", "-q", "-f", Sectors("-j", jump), "-z" + size, "-t" + Hex(type), "-F",
           disk}};
}

int RunOrFail(const ToolLine& line) {
  const int code = line.Run();
  if (code != 0) return FAIL("Failed to [%s], err=%d", line.Text().c_str(), code);
  return 0;
}

int CreateData(const char* disk, const PartLayout& row) {
  return orva::partition::CreateDataPartition(disk, row.ullDataGap, std::nullopt, ModelType(kDataPartition));
}

int CreateSystem(const char* disk, const PartLayout& row) {
  if (PartitionAddTable(disk) != 0) return FAIL("Failed to partition disk %s, err=%d", disk, kAddTableFailureCode);
  const ToolLine system = AfterPrevious(kSystemPartition, disk, row.parts[0].ullStart, std::to_string(row.ullSysSize),
                                        ModelType(kSystemPartition));
  if (const int code = system.Run()) return FAIL("Failed to partition disk %s, err=%d", disk, code);
  return RunOrFail(AfterPrevious(kSwapPartition, disk, 0, std::to_string(row.ullSwapSize), ModelType(kSwapPartition)));
}

// Start and size of a partition from sysfs.
std::optional<std::pair<uint64_t, uint64_t>> Extent(const char* disk, int number) {
  uint64_t start = 0, size = 0;
  if (ORVAStgCorePartitionStartSizeGet(disk, number, &start, &size) != 1) {
    LOG(LOG_ERR, "Fail to get start offset and size of [%s%u]", disk, number);
    return std::nullopt;
  }
  return std::pair{start, size};
}

// The extended partition over the data area of an MBR disk: whole cylinders, then a multiple of 32 sectors.
uint64_t ExtendedSize(uint64_t diskSectors, uint64_t dataStart) {
  const uint64_t room = diskSectors > dataStart ? diskSectors - dataStart : 0;
  const uint64_t cylinders = room - room % kCylinderSectors;
  return cylinders - cylinders % kExtendedAlignment;
}

// Makes room for logical partition 5 and answers where it starts.
std::optional<uint64_t> FirstLogicalStart(const char* disk, const int* given) {
  const auto version = LayoutVersion(disk, given);
  if (!version) {
    LOG(LOG_ERR, "Failed to get partition version");
    return std::nullopt;
  }
  LOG(LOG_ERR, "partition layout: %d", *version);
  const PartLayout* row = LayoutRow(*version);
  if (!row) {
    LOG(LOG_ERR, "Failed to get partition layout: version=%d", *version);
    return std::nullopt;
  }
  int kind = 0;
  if (PartitionTableTypeGet(disk, &kind) != 0) {
    LOG(LOG_ERR, "Failed to get partition layout of '%s'", disk);
    return std::nullopt;
  }
  if (PartitionClean(disk, PARTITION_CLEAN_DATA) != 0) {
    LOG(LOG_ERR, "Failed to clean data partition of %s", disk);
    return std::nullopt;
  }

  if (kind == PARTITION_TABLE_MBR) {
    unsigned long long sectors = 0;
    if (DiskSizeGet(disk, &sectors) != 1) {
      LOG(LOG_ERR, "Fail to get disk size of [%s]", disk);
      sectors = 0;
    }
    const uint64_t dataStart = DataStart(*version);
    const uint64_t extended = sectors ? ExtendedSize(sectors, dataStart) : 0;
    LOG(LOG_DEBUG, "disk %s, size: %llu, reserved: %llu, after cylin: %llu", disk,
        static_cast<unsigned long long>(sectors > dataStart ? sectors - dataStart : 0),
        static_cast<unsigned long long>(dataStart), static_cast<unsigned long long>(extended));
    if (extended == 0) {
      LOG(LOG_ERR, "Fail to calculate extended partition size of [%s], size=%llu", disk, 0ULL);
      return std::nullopt;
    }
    const ToolLine line{kSfdisk,
                        {"-N3", "-E", "-uS", "-q", "-f", Sectors("-j", row->ullDataGap), Sectors("-z", extended),
                         kExtendedType, "-F", disk}};
    if (RunOrFail(line) != 0) return std::nullopt;
    const auto container = Extent(disk, kDataPartition);
    if (!container) return std::nullopt;
    return container->first + kLogicalGap;
  }
  if (kind == PARTITION_TABLE_GPT) {
    const auto swap = Extent(disk, kSwapPartition);
    if (!swap) return std::nullopt;
    return swap->first + swap->second + row->ullDataGap + kLogicalGap;
  }
  LOG(LOG_ERR, "bad partition type: %d", kind);
  return std::nullopt;
}

}  // namespace

namespace orva::partition {

int CreateDataPartition(const char* disk, uint64_t gap, std::optional<uint64_t> sectors, unsigned type) {
  if (const uint64_t peer = PeerSize(disk, ORVA_HA_PARTITION_DATA)) {
    return RunOrFail(AfterPrevious(kDataPartition, disk, gap, std::to_string(peer), type));
  }
  const char* align = ORVADiskScsiProtocolGet(disk) == kAlignedProtocol ? "-A" : "";
  const std::string size = sectors ? Sectors("-z", *sectors) : std::string("-z") + kToTheEnd;
  return RunOrFail({kSfdisk,
                    {"-N" + std::to_string(kDataPartition), align, "-uS", "-q", "-f", Sectors("-j", gap), size,
                     "-t" + Hex(type), "-F", disk}});
}

}  // namespace orva::partition

int PartitionCreate(const char* szDisk, int flags, int* pVersion) try {
  if (!szDisk) return FAIL("Bad parameters");
  const auto version = LayoutVersion(szDisk, pVersion);
  if (!version) return FAIL("Failed to get partition version");
  const PartLayout* row = LayoutRow(*version);
  if (!row) return FAIL("Failed to get partition layout: version=%d", *version);
  // The data partition alone: the fresh table that the system partitions begin with would drop it again.
  if (flags & PARTITION_CREATE_DATA) return CreateData(szDisk, *row);
  if (flags & PARTITION_CREATE_SYSTEM) return CreateSystem(szDisk, *row);
  return FAIL("Failed to [%s], err=%d", "", -1);
}
CATCH_NO_MEMORY(-1)

int PartitionLogicalCreate(const char* szDisk, int* pVersion, int iPartNo, uint64_t ullSectors,
                           unsigned int uiType) try {
  if (!szDisk || iPartNo < kFirstLogical) return FAIL("Bad parameters");
  std::optional<uint64_t> start;
  if (iPartNo == kFirstLogical) {
    start = FirstLogicalStart(szDisk, pVersion);
  } else if (const auto previous = Extent(szDisk, iPartNo - 1)) {
    start = previous->first + previous->second + kLogicalGap;
  }
  if (!start) return -1;

  const uint64_t peer = PeerSize(szDisk, ORVA_HA_PARTITION_LOGICAL);
  const uint64_t sectors = peer ? peer : ullSectors;
  const ToolLine line{
      kSfdisk,
      {"-N" + std::to_string(iPartNo), "-uS", "-q", "-f", Sectors("-o", *start),
       sectors ? Sectors("-z", sectors) : std::string("-z") + kToTheEnd, "-t" + Hex(uiType), "-F", szDisk}};
  // One more try: the kernel may still be settling the extended partition made just before.
  if (line.Run() != 0 && RunOrFail(line) != 0) return -1;

  char path[kPathRoom] = {};
  if (ORVADiskDevicePartitionPathGet(szDisk, iPartNo, path, sizeof(path)) != 0) {
    return FAIL("Failed to get partition path");
  }
  RAIDSB superblock{};
  if (RAIDSBGet(path, &superblock) != 0) {
    LOG(LOG_WARNING, "[Info] Clean existing RAID superblock on '%s'", path);
    if (RAIDSBClean(path) != 0) {
      LOG(LOG_ERR, "Failed to clean MD superblock");
      return FAIL("Failed to clean MD metadata. disk: %s, partNo: %d", szDisk, iPartNo);
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int PartitionCreateForVKOV(const char* szDisk) try {
  if (!OLIBCIsVKOV()) return -1;
  if (!szDisk) return FAIL("Bad parameters");
  unsigned long long sectors = 0;
  if (DiskSizeGet(szDisk, &sectors) != 1) {
    LOG(LOG_ERR, "Fail to get size of [%s]. " ERRSLOT_FMT, szDisk, ERRSLOT);
    sectors = 0;
  }
  std::string size = kToTheEnd;
  uint64_t maxBytes = 0;
  if (OLIBCIsTuvKOV() == 1 && !CheckIsValidSize(sectors * kSectorBytes, &maxBytes)) {
    size = std::to_string(maxBytes / kSectorBytes - kVkovStart);
  }
  return RunOrFail(
      {kSfdisk,
       {"-N1", "-uS", "-q", "-f", Sectors("-o", kVkovStart), "-z" + size, "-t" + Hex(kVkovType), "-F", szDisk}});
}
CATCH_NO_MEMORY(-1)

int CheckIsValidSize(uint64_t ullBytes, uint64_t* pullMaxBytes) {
  if (!pullMaxBytes) return 0;
  uint64_t maxBytes = kDefaultMaxVolumeBytes;
  char value[kNumberRoom] = {};
  if (OLIBCFileGetKeyValue(kCloudSettings, kMaxVolumeKey, value, sizeof(value), 0) == 1) {
    if (const auto gib = orva::ParseUnsigned(orva::Trim(value)); gib && *gib > 0) maxBytes = *gib * kGiB;
  }
  *pullMaxBytes = maxBytes;
  return ullBytes <= maxBytes ? 1 : 0;
}

int PartitionExec(int mode, const char* szDisk, const PartitionRequest* pRequest) try {
  if (!szDisk || !pRequest) return FAIL("Bad parameters");
  const std::string number = "-N" + std::to_string(pRequest->iPartNo);
  ToolLine line{kSfdisk, {}};
  if (mode == PARTITION_EXEC_CREATE) {
    if (pRequest->iPartNo == 1 && PartitionAddTable(szDisk) != 0) return FAIL("Failed to partition disk %s", szDisk);
    const std::string size = pRequest->ullSectors ? std::to_string(pRequest->ullSectors) : kToTheEnd;
    line = AfterPrevious(pRequest->iPartNo, szDisk, pRequest->ullStart, size, pRequest->uiType);
  } else if (mode == PARTITION_EXEC_DELETE) {
    line.args = {number, "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", szDisk};
  } else {
    return FAIL("Failed to [%s], err=%d", "", -1);
  }
  return RunOrFail(line);
}
CATCH_NO_MEMORY(-1)

int PartitionAddTable(const char* szDisk) try {
  if (!szDisk) return FAIL("Bad parameters");
  const ToolLine line{kSfdisk, {"-M1", szDisk}};
  if (const int code = line.Run()) return FAIL("Failed to add ms-dos signature to %s, err=%d", szDisk, code);
  return 0;
}
CATCH_NO_MEMORY(-1)

int PartitionClean(const char* szDisk, int mode) try {
  if (!szDisk) return FAIL("Bad parameters");
  const char* range = nullptr;
  switch (mode) {
    case PARTITION_CLEAN_SYSTEM:
      range = "1:2";
      break;
    case PARTITION_CLEAN_DATA:
      range = "3:128";
      break;
    case PARTITION_CLEAN_ALL:
      range = "-1";
      break;
    default:
      return 0;  // no range: nothing to delete
  }
  // sfdisk deletes only the partitions that exist, and none while one of them is in use.
  const ToolLine line{kSfdisk, {"--fast-delete", range, szDisk}};
  if (line.Run() != 0) return FAIL("Failed to do '%s --fast-delete %s %s'", kSfdisk, range, szDisk);
  // Only a clean of every partition may start a fresh table: it would drop the partitions the others keep.
  if (mode == PARTITION_CLEAN_ALL && PartitionAddTable(szDisk) != 0) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)
