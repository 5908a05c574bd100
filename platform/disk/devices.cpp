// Small facts of block devices that the storage core asks for: the USB ids of a disk, whether a device exists, the
// disks that carry the system's installation, the data partition of models without RAID, and the first sector of a
// device.
#include <fcntl.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "disk/names.h"
#include "disk/sysfs.h"

namespace {

namespace disk = orva::platform::disk;

constexpr const char* kClassBlock = "/sys/class/block/";
// A USB device's folder in sysfs holds its ids as four hexadecimal digits.
constexpr const char* kVendorFile = "idVendor";
constexpr const char* kProductFile = "idProduct";
constexpr int kHex = 16;
// Models without RAID keep their system and their data on these partitions of their first disk.
constexpr int kSystemPartition = 1;
constexpr int kDataPartition = 3;
constexpr int kYes = 1;
constexpr int kNo = 0;

std::optional<unsigned int> HexId(const std::string& path) {
  const auto text = orva::ReadFile(path);
  if (!text) return std::nullopt;
  const std::string_view id = orva::TrimLine(*text);
  unsigned int value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value, kHex);
  if (id.empty() || error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

// The whole disk of a disk or partition that the kernel has.
std::optional<std::string> WholeDiskName(const char* device) {
  const auto name = disk::KernelName(device);
  const auto whole = name ? disk::WholeDiskOf(*name) : std::nullopt;
  if (!whole) return std::nullopt;
  return whole->disk;
}

// The ids of the nearest folder above the disk's device that has both: the USB device that the disk belongs to.
std::optional<ORVAUSBDevInfo> UsbIdsAbove(const std::string& diskName) {
  std::error_code error;
  auto folder = std::filesystem::canonical(kClassBlock + diskName, error);
  if (error) return std::nullopt;
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    const auto vendor = HexId(folder / kVendorFile);
    const auto product = HexId(folder / kProductFile);
    if (vendor && product) return ORVAUSBDevInfo{*vendor, *product};
  }
  return std::nullopt;
}

}  // namespace

int ORVAUSBDevGetInfo(const char* device, ORVAUSBDevInfo* info) try {
  if (!device || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto whole = WholeDiskName(device);
  if (!whole) return FAIL_WITH(OLIBC_ERR_OPEN, "No such disk '%s'", device);
  const auto ids = UsbIdsAbove(*whole);
  if (!ids) {
    // Asked of every disk to find the USB ones: not an error worth a line of its own.
    SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
    LOG(LOG_DEBUG, "'%s' is not a USB disk", device);
    return -1;
  }
  *info = *ids;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVADiskBlockExist(const char* device) try {
  const auto name = device ? disk::KernelName(device) : std::nullopt;
  return name && disk::BlockExists(*name) ? kYes : kNo;
}
CATCH_NO_MEMORY(kNo)

int ORVADiskSystemInstallationDeviceEnum(OLIBCSzList** list) try {
  if (!list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  int count = 0;
  for (const auto& found : disk::ScanDisks()) {
    if (found.container != ORVA_DISK_CONTAINER_INTERNAL) continue;
    if (OLIBCSzListPush(list, found.name.c_str()) < 0) return FAIL("Failed to list '%s'", found.name.c_str());
    ++count;
  }
  return count;
}
CATCH_NO_MEMORY(-1)

namespace {

int FirstDiskPartition(int partition, char* buffer, size_t size) {
  if (!buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<ORVADiskInfo> disks;
  if (DiskInfoEnum(ORVA_DISK_CONTAINER_INTERNAL, Out(disks)) < 0) return -1;
  if (!disks) return FAIL_WITH(OLIBC_ERR_OPEN, "No internal disk");
  return ORVADiskDevicePartitionPathGet(disks->name, partition, buffer, size);
}

}  // namespace

int ORVADiskFirstDataDevicePathGet(char* buffer, size_t size) try {
  return FirstDiskPartition(kDataPartition, buffer, size);
}
CATCH_NO_MEMORY(-1)

int ORVADiskSysDevicePathGet(char* buffer, size_t size) try {
  return FirstDiskPartition(kSystemPartition, buffer, size);
}
CATCH_NO_MEMORY(-1)

int ORVAReadOneSectorFromDev(const char* device, unsigned char* buffer, size_t size) {
  if (!device || !buffer || size < ORVA_SECTOR_BYTES) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(device, O_RDONLY | O_CLOEXEC); }));
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open '%s': %m", device);
  const ssize_t got = orva::RetryOnInterrupt([&] { return ::pread(fd.Get(), buffer, ORVA_SECTOR_BYTES, 0); });
  if (got != ORVA_SECTOR_BYTES) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read the first sector of '%s': %m", device);
  return 0;
}
