// What the appliance learns of its disks' health beyond sysfs: the firmware revision and the low-performance record.
#include <string>
#include <utility>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "disk/sysfs.h"

namespace {

// Where SATA and SCSI disks, then NVMe controllers, show their firmware revision.
constexpr const char* kFirmwareAttributes[] = {"/device/rev", "/device/firmware_rev"};

}  // namespace

int SmartFirmAndSerialRead(const char* disk, char* firmware, size_t firmwareSize, char* serial, size_t serialSize) try {
  if (!disk || !serial) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  namespace sysfs = orva::platform::disk;
  const auto name = sysfs::KernelName(disk);
  const auto whole = name ? sysfs::WholeDiskOf(*name) : std::nullopt;
  if (!whole) return FAIL_WITH(OLIBC_ERR_OPEN, "No such disk '%s'", disk);
  const sysfs::Disk described = sysfs::DescribeDisk(whole->disk);
  if (described.serial.empty()) return FAIL_WITH(OLIBC_ERR_OPEN, "No serial for '%s'", disk);
  std::string revision;
  for (const char* attribute : kFirmwareAttributes) {
    if (const auto text = orva::ReadFile(described.sysPath + attribute)) {
      revision = orva::TrimLine(*text);
      break;
    }
  }
  if (!orva::CopyText(serial, serialSize, described.serial) ||
      (firmware && !orva::CopyText(firmware, firmwareSize, revision))) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "Serial or firmware of '%s' does not fit", disk);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVADiskPerformanceRecordGet(ORVADiskPerformanceRecord** list) {
  if (!list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *list = nullptr;
  return 0;
}

void ORVADiskPerformanceRecordFree(ORVADiskPerformanceRecord* list) {
  // Records are made with new, one by one, by the record's keeper.
  while (list) delete std::exchange(list, list->pNext);
}
