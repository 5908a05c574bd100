// The block devices of one disk, its partition table kind, extended partitions and the types of external disks.
#include <fcntl.h>

#include <cstring>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/partition.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "partition/layout_parse.h"

namespace {

namespace partition = orva::partition;

using orva::partition::kProcPartitions;
constexpr std::size_t kShortestName = 2;
constexpr int kDataPartition = 3;
constexpr int kRaidFlags[] = {0, 1};

int LayoutKindOf(const char* disk, int* special) {
  for (const int raid : kRaidFlags) {
    if (BlORVACheckPartitionLayout(disk, raid, nullptr) == 1) return DISK_LAYOUT_ORVA;
  }
  *special = ORVACheckSpecialDevice(disk);
  return *special >= 0 ? DISK_LAYOUT_SPECIAL : DISK_LAYOUT_OTHER;
}

int EntryKindOf(int number, int layoutKind, int special) {
  if (number == 0) return DISK_PART_WHOLE;
  if (layoutKind == DISK_LAYOUT_ORVA && number == kDataPartition) return DISK_PART_DATA;
  if (layoutKind == DISK_LAYOUT_SPECIAL && number == special) return DISK_PART_SPECIAL;
  return DISK_PART_NORMAL;
}

// Sector 0 of a disk for PartitionIsExtended, with the messages of its own reader.
bool ReadSectorZero(const std::string& disk, uint8_t (&sector)[ORVA_SECTOR_BYTES]) {
  const orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_ERR, "Failed to open device. %s" ERRSLOT_FMT, std::strerror(errno), ERRSLOT);
    return false;
  }
  if (orva::RetryOnInterrupt([&] { return ::pread(fd.Get(), sector, sizeof(sector), 0); }) !=
      static_cast<ssize_t>(sizeof(sector))) {
    SET_ERROR(OLIBC_ERR_READ);
    LOG(LOG_ERR, "Failed to read. %s" ERRSLOT_FMT, std::strerror(errno), ERRSLOT);
    return false;
  }
  return true;
}

}  // namespace

int DiskPartitionsLayoutGet(const char* szDevName, DiskPartitionsLayout* pLayout) try {
  if (!pLayout || !szDevName || std::strlen(szDevName) < kShortestName) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad paramters pOrvaPartitionLayout[%X] szDevName[%s]",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(pLayout)), szDevName ? szDevName : "(null)");
  }
  *pLayout = DiskPartitionsLayout{};
  const auto table = orva::ReadFile(kProcPartitions);
  if (!table) return FAIL("Failed to read %s: %m", kProcPartitions);
  const std::string disk = ORVADiskDevPrefixSkip(szDevName);

  int special = -1;
  const int layoutKind = LayoutKindOf(disk.c_str(), &special);
  int count = 0;
  for (const auto& device : partition::ParseProcPartitions(*table)) {
    if (count == DISK_PARTITIONS_MAX) break;
    char whole[DISK_PARTITIONS_NAME_MAX];
    if (DiskPartitionNumRemove(device.name.c_str(), whole, sizeof(whole)) < 0) {
      LOG(LOG_ERR, "Failed to remove partition number.");
      continue;
    }
    if (disk != whole) continue;
    const int number = partition::PartitionNumberOfSuffix(std::string_view(device.name).substr(disk.size()));
    DiskPartitionEntry& entry = pLayout->entries[count];
    entry.iMajor = device.major;
    entry.iMinor = device.minor;
    entry.iPartNo = number;
    entry.iKind = EntryKindOf(number, layoutKind, special);
    entry.ullSizeKiB = device.blocks;
    orva::CopyText(entry.szDiskName, disk);
    if (number == 0) {
      orva::CopyText(entry.szPartName, disk);
      orva::CopyText(entry.szDevPath, orva::DevPath(disk));
    } else {
      ORVADiskDevicePartitionNameGet(disk.c_str(), number, entry.szPartName, sizeof(entry.szPartName));
      ORVADiskDevicePartitionPathGet(disk.c_str(), number, entry.szDevPath, sizeof(entry.szDevPath));
    }
    ++count;
  }
  pLayout->iCount = count;
  orva::CopyText(pLayout->szDiskName, disk);
  pLayout->iLayoutKind = layoutKind;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAPartitionExternalPartTypeGet(int iFSType, uint16_t* pusPartitionType) {
  constexpr uint16_t kFat32Lba = 0x0B;
  constexpr uint16_t kLinux = orva::partition::kTypeLinux;
  constexpr uint16_t kExfat = 0x07;
  if (!ORVAFSTypeIsValid(iFSType)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "TRUE == ORVAFSTypeIsValid(iFSType)",
                     iFSType);
  }
  if (!pusPartitionType) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "NULL != pusPartitionType", 0);
  }
  switch (iFSType) {
    case ORVA_FS_VFAT:
      *pusPartitionType = kFat32Lba;
      return 0;
    case ORVA_FS_EXT3:
    case ORVA_FS_EXT4:
      *pusPartitionType = kLinux;
      return 0;
    case ORVA_FS_EXFAT:
      *pusPartitionType = kExfat;
      return 0;
    default:
      return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED);
  }
}

int PartitionIsExtended(const char* szPartPath) try {
  constexpr int kLastPrimary = 4;
  if (!szPartPath) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  const int number = ORVADiskPartitionNumGet(szPartPath, nullptr, 0);
  if (number < 1 || number > kLastPrimary) return 0;
  char disk[DISK_PARTITIONS_NAME_MAX];
  if (DiskPartitionNumRemove(szPartPath, disk, sizeof(disk)) < 0) return 0;
  uint8_t sector[ORVA_SECTOR_BYTES];
  if (!ReadSectorZero(disk, sector)) return 0;
  return partition::IsExtendedInSector(sector, number) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int PartitionTableTypeGet(const char* szDevPath, int* piKind) {
  if (!szDevPath || !piKind) return FAIL("ORVAReadOneSectorF");
  uint8_t sector[ORVA_SECTOR_BYTES];
  if (ORVAReadOneSectorFromDev(szDevPath, sector, sizeof(sector)) < 0) {
    return FAIL("ORVAReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDevPath, OLIBCErrGet());
  }
  *piKind = partition::TableKindOfSector(sector);
  LOG(LOG_ERR, "pTable %d", *piKind);
  return 0;
}
