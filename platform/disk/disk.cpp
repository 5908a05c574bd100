#include <memory>

#include <orva/platform/disk.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "disk/names.h"
#include "disk/slots.h"
#include "disk/sysfs.h"

namespace orva::platform::disk {

namespace {

constexpr std::string_view kDev = "/dev/";
constexpr int kYes = 1;
constexpr int kNo = 0;

// A disk or partition given by the caller: its whole disk, decided, and the partition number.
struct Target {
  Disk disk;
  int partition = 0;
};

// A partition that is not there yet is taken by its name, so that a path can be checked before it is made.
std::optional<WholeDisk> WholeDiskOfPath(const char* path) {
  if (!path) return std::nullopt;
  const auto name = KernelName(path);
  if (!name) return std::nullopt;
  if (auto whole = WholeDiskOf(*name)) return whole;
  const auto split = SplitPartition(*name);
  if (!split || !split->number || !BlockExists(split->disk)) return std::nullopt;
  return WholeDisk{split->disk, split->number};
}

// Records 0x0900 when there is no such disk. Only a numbered disk costs a scan of every disk: its number and slot
// depend on the others of its container, its port and container on itself alone.
enum class Numbers : bool { kLeftOut, kNeeded };
std::optional<Target> Locate(const char* path, Numbers numbers = Numbers::kNeeded) {
  const auto whole = WholeDiskOfPath(path);
  auto disk = !whole ? std::nullopt : numbers == Numbers::kNeeded ? FindDisk(whole->disk) : PortedDisk(whole->disk);
  if (!disk) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_ERR, "No such disk '%s'", path ? path : "(null)");
    return std::nullopt;
  }
  return Target{std::move(*disk), whole->partition};
}

// What sysfs tells of the whole disk of a disk or partition, without deciding its port.
std::optional<Disk> Describe(const char* path) {
  const auto whole = WholeDiskOfPath(path);
  if (!whole) return std::nullopt;
  return DescribeDisk(whole->disk);
}

// Copies as much of a text as fits.
template <std::size_t N>
void Fit(char (&field)[N], std::string_view text) {
  CopyText(field, text.substr(0, N - 1));
}

void Fill(const Disk& disk, ORVADiskInfo* info) {
  *info = ORVADiskInfo{};
  Fit(info->path, std::string(kDev) + disk.name);
  Fit(info->name, disk.name);
  Fit(info->model, disk.model);
  Fit(info->serial, disk.serial);
  info->sectors = disk.sectors;
  info->port = disk.port;
  info->container = disk.container;
  info->number = disk.number;
  info->ssd = disk.ssd ? kYes : kNo;
}

int CopyOut(std::string_view text, char* buffer, std::size_t size) {
  if (!CopyText(buffer, size, text)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "'%.*s' does not fit in %zu bytes", static_cast<int>(text.size()),
                     text.data(), size);
  }
  return 0;
}

// Records 0xD900 for a disk that holds no storage.
bool IsStorage(const Target& target, const char* path) {
  if (target.disk.container) return true;
  SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
  LOG(LOG_ERR, "'%s' is not a storage disk", path ? path : "(null)");
  return false;
}

std::optional<Target> StorageDiskAt(int container, int number) {
  for (auto& disk : ScanDisks()) {
    if (disk.container == container && disk.number == number) return Target{std::move(disk), 0};
  }
  SET_ERROR(OLIBC_ERR_OPEN);
  LOG(LOG_ERR, "No disk %d in container 0x%X", number, static_cast<unsigned>(container));
  return std::nullopt;
}

}  // namespace

}  // namespace orva::platform::disk

namespace disk = orva::platform::disk;

int DiskInfoEnum(int containerMask, ORVADiskInfo** list) try {
  if (!list || *list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disks = disk::ScanDisks();
  orva::Owned<ORVADiskInfo> head;
  int count = 0;
  // Built from the back, so that each new record goes in front.
  for (auto it = disks.rbegin(); it != disks.rend(); ++it) {
    if (!(it->container & containerMask)) continue;
    auto record = std::make_unique<ORVADiskInfo>();
    disk::Fill(*it, record.get());
    record->pNext = head.release();
    head.reset(record.release());
    ++count;
  }
  *list = head.release();
  return count;
}
CATCH_NO_MEMORY(-1)

void DiskInfoEnumFree(ORVADiskInfo* list) {
  while (list) delete std::exchange(list, list->pNext);
}

int DiskInfoGet(const char* disk, ORVADiskInfo* info) try {
  if (!disk || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto target = disk::Locate(disk);
  if (!target) return -1;
  disk::Fill(target->disk, info);
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskIsExist(const char* disk) try {
  const auto name = disk ? disk::KernelName(disk) : std::nullopt;
  return name && disk::BlockExists(*name) ? disk::kYes : disk::kNo;
}
CATCH_NO_MEMORY(0)

int DiskSizeGet(const char* device, unsigned long long* sectors) try {
  if (!device || !sectors) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto name = disk::KernelName(device);
  const auto size = name ? disk::SectorsOf(*name) : std::nullopt;
  if (!size) return FAIL_WITH(OLIBC_ERR_OPEN, "No such device '%s'", device);
  *sectors = *size;
  return 1;
}
CATCH_NO_MEMORY(-1)

int DiskSerialGet(const char* disk, char* buffer, size_t size) try {
  if (!disk || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto described = disk::Describe(disk);
  if (!described) return FAIL_WITH(OLIBC_ERR_OPEN, "No such disk '%s'", disk);
  return disk::CopyOut(described->serial, buffer, size);
}
CATCH_NO_MEMORY(-1)

int DiskPathParse(const char* path, ORVADiskId* id) try {
  if (!path || !id) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A disk that holds no storage fails before the scan that numbers the others.
  if (const auto ported = disk::Locate(path, disk::Numbers::kLeftOut); !ported || !disk::IsStorage(*ported, path)) {
    return -1;
  }
  const auto target = disk::Locate(path);
  if (!target || !disk::IsStorage(*target, path)) return -1;
  *id = ORVADiskId{.number = target->disk.number,
                   .container = target->disk.container,
                   .subNumber = 0,
                   .partition = target->partition,
                   .port = target->disk.port};
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskGetLocation(const ORVADiskId* id, const char* path, unsigned int* unit, unsigned int* slot) try {
  if ((!id && !path) || !unit || !slot) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto target = path ? disk::Locate(path) : disk::StorageDiskAt(id->container, id->number);
  if (!target || !disk::IsStorage(*target, path ? path : target->disk.name.c_str())) return -1;
  *unit = disk::UnitOfContainer(target->disk.container);
  *slot = static_cast<unsigned int>(target->disk.slot);
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskContainerGet(const char* path, int* container) try {
  if (!path || !container) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto target = disk::Locate(path, disk::Numbers::kLeftOut);
  if (!target || !disk::IsStorage(*target, path)) return -1;
  *container = target->disk.container;
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskPartitionNumRemove(const char* path, char* buffer, size_t size) try {
  if (!path || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto split = disk::SplitPartition(path);
  if (!split) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "'%s' is not a disk or partition name", path);
  return disk::CopyOut(split->disk, buffer, size);
}
CATCH_NO_MEMORY(-1)

int ORVADiskDevicePartitionNameGet(const char* disk, int partition, char* buffer, size_t size) try {
  if (!disk || !*disk || partition < 0 || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return disk::CopyOut(disk::PartitionName(disk::WithoutDev(disk), partition), buffer, size);
}
CATCH_NO_MEMORY(-1)

int ORVADiskDevicePartitionPathGet(const char* disk, int partition, char* buffer, size_t size) try {
  if (!disk || !*disk || partition < 0 || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return disk::CopyOut(std::string(disk::kDev) + disk::PartitionName(disk::WithoutDev(disk), partition), buffer, size);
}
CATCH_NO_MEMORY(-1)

int ORVADiskPartitionNumGet(const char* path, char* disk, size_t size) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto split = disk::SplitPartition(path);
  if (!split) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "'%s' is not a disk or partition name", path);
  if (disk) {
    const std::string_view whole = split->disk;
    if (disk::CopyOut(whole.substr(whole.find_last_of('/') + 1), disk, size) < 0) return -1;
  }
  return split->number;
}
CATCH_NO_MEMORY(-1)

const char* ORVADiskDevPrefixSkip(const char* path) {
  if (!path) return nullptr;
  return path + (std::string_view(path).size() - disk::WithoutDev(path).size());
}

int ORVADiskPortCheck(const char* disk) try {
  const auto whole = disk::WholeDiskOfPath(disk);
  const auto found = whole ? disk::PortedDisk(whole->disk) : std::nullopt;
  return found ? found->port : ORVA_DISK_PORT_NONE;
}
CATCH_NO_MEMORY(ORVA_DISK_PORT_NONE)

int ORVADiskPortEnum(int port, OLIBCSzList** list) try {
  if (!list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!*list && !(*list = OLIBCSzListAlloc(0))) throw std::bad_alloc();
  int count = 0;
  for (const auto& found : disk::ScanDisks()) {
    if (found.port != port) continue;
    if (OLIBCSzListPush(list, found.name.c_str()) < 0) return -1;
    ++count;
  }
  return count;
}
CATCH_NO_MEMORY(-1)

int ORVADiskIsSSD(const char* disk) try {
  const auto described = disk::Describe(disk);
  return described && described->ssd ? disk::kYes : disk::kNo;
}
CATCH_NO_MEMORY(0)

int ORVADiskIsSata(const char* disk) try {
  const auto described = disk::Describe(disk);
  return described && described->bus == disk::Bus::kAta ? disk::kYes : disk::kNo;
}
CATCH_NO_MEMORY(0)

int ORVADiskScsiProtocolGet(const char* disk) try {
  const auto described = disk::Describe(disk);
  return described ? disk::ProtocolOfBus(described->bus) : 0;
}
CATCH_NO_MEMORY(0)
