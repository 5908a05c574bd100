#include "disk/sysfs.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "disk/names.h"

namespace orva::platform::disk {

namespace {

constexpr std::string_view kClassBlock = "/sys/class/block/";
constexpr const char* kBlock = "/sys/block";
constexpr std::string_view kDevBlock = "/sys/dev/block/";
constexpr std::string_view kDevices = "/sys/devices";
constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr const char* kSwaps = "/proc/swaps";
// Key: a disk's serial or kernel name; value: a word of PortOfWord.
constexpr const char* kPortSettings = "/etc/orva/disk_port.conf";
// The system arrays are mirrored over every disk; being one of their members does not make a disk the host's.
constexpr std::array<std::string_view, 2> kSystemArrays = {"md0", "md1"};
constexpr std::string_view kNotRotating = "0";

// A file of a block device's sysfs folder: ("sda", "/size") is "/sys/class/block/sda/size".
std::string ClassBlock(std::string_view name, std::string_view file = {}) {
  std::string path(kClassBlock);
  path.append(name).append(file);
  return path;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<std::string> Attribute(const std::string& path) {
  auto content = ReadFile(path);
  if (!content) return std::nullopt;
  return std::string(TrimLine(*content));
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(std::string_view path) { return std::string(path.substr(path.find_last_of('/') + 1)); }

// The names in a folder, without the hidden ones, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> NameOfNumbers(unsigned int major, unsigned int minor) {
  const std::string link =
      RealPath(Format("%.*s%u:%u", static_cast<int>(kDevBlock.size()), kDevBlock.data(), major, minor));
  if (link.empty()) return std::nullopt;
  return BaseName(link);
}

std::string SerialOf(const std::string& name, const std::string& sysPath) {
  if (const auto page = ReadFile(ClassBlock(name, "/device/vpd_pg80"))) {
    if (auto serial = SerialOfVpdPage(*page); !serial.empty()) return serial;
  }
  // NVMe controllers, then paravirtual disks.
  for (const char* file : {"/device/serial", "/serial"}) {
    if (auto serial = Attribute(ClassBlock(name, file)); serial && !serial->empty()) return *serial;
  }
  // A USB disk that does not answer the serial page: the serial of the USB device that carries it.
  for (std::string folder = DirectoryOf(sysPath); folder.size() > kDevices.size(); folder = DirectoryOf(folder)) {
    if (Exists(folder + "/idVendor")) return Attribute(folder + "/serial").value_or("");
  }
  return {};
}

// The block devices on which this system's own file systems and swap live.
std::set<std::string> HostDevices() {
  std::set<std::string> devices;
  for (const auto& mount : ParseMountInfo(ReadFile(kMountInfo).value_or(""))) {
    if (IsVolumeMountPoint(mount.mountPoint)) continue;
    // Btrfs shows an anonymous device number; its source still names a member.
    auto name = NameOfNumbers(mount.major, mount.minor);
    if (!name && StartsWith(mount.source, "/")) name = KernelName(mount.source);
    if (name && BlockExists(*name)) devices.insert(*name);
  }
  for (const auto& swap : ParseSwaps(ReadFile(kSwaps).value_or(""))) {
    struct stat status;
    if (::stat(swap.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) continue;
    if (auto name = NameOfNumbers(::major(status.st_rdev), ::minor(status.st_rdev))) devices.insert(*name);
  }
  return devices;
}

std::vector<std::string> PartitionsOf(const std::string& name) {
  std::vector<std::string> partitions;
  for (auto& entry : Entries(ClassBlock(name))) {
    if (Exists(ClassBlock(name, "/" + entry + "/partition"))) partitions.push_back(std::move(entry));
  }
  return partitions;
}

// Whether a device, one of its partitions, or anything stacked on them outside the system arrays is the host's.
bool HoldsHost(const std::string& name, const std::set<std::string>& host, std::set<std::string>& seen) {
  if (!seen.insert(name).second) return false;
  if (host.count(name)) return true;
  for (const auto& partition : PartitionsOf(name)) {
    if (HoldsHost(partition, host, seen)) return true;
  }
  for (const auto& holder : Entries(ClassBlock(name, "/holders"))) {
    if (std::find(kSystemArrays.begin(), kSystemArrays.end(), holder) != kSystemArrays.end()) continue;
    if (HoldsHost(holder, host, seen)) return true;
  }
  return false;
}

}  // namespace

std::map<std::string, int> PortSettings() {
  std::map<std::string, int> ports;
  // A missing file is no setting, and no error for the caller to find in the slot.
  if (!Exists(kPortSettings)) return ports;
  Owned<OLIBCSzHash> pairs;
  if (OLIBCFileGetPair(kPortSettings, Out(pairs)) < 0) {
    LOG(LOG_WARNING, "Failed to read %s, so no disk port is overridden", kPortSettings);
    return ports;
  }
  Owned<OLIBCSzList> keys;
  if (!pairs || OLIBCSzHashEnumKey(pairs.get(), Out(keys)) < 0) return ports;
  for (int i = 0; i < keys->count; ++i) {
    const char* value = OLIBCSzHashGetValue(pairs.get(), keys->items[i]);
    if (const auto port = PortOfWord(value ? value : "")) {
      ports[keys->items[i]] = *port;
    } else {
      LOG(LOG_WARNING, "%s: unknown port '%s' for '%s'", kPortSettings, value ? value : "", keys->items[i]);
    }
  }
  return ports;
}

namespace {

int PortOf(const Disk& disk, const std::set<std::string>& host, const std::map<std::string, int>& settings) {
  if (disk.bus == Bus::kVirtual) return ORVA_DISK_PORT_VIRTUAL;
  std::set<std::string> seen;
  if (HoldsHost(disk.name, host, seen)) return ORVA_DISK_PORT_NONE;
  for (const auto& key : {disk.serial, disk.name}) {
    if (const auto setting = settings.find(key); !key.empty() && setting != settings.end()) return setting->second;
  }
  // A drive without a medium holds nothing to store on.
  if (disk.sectors == 0) return ORVA_DISK_PORT_NONE;
  return PortOfBus(disk.bus);
}

}  // namespace

Disk DescribeDisk(const std::string& name) {
  Disk disk;
  disk.name = name;
  disk.sysPath = RealPath(ClassBlock(name));
  disk.bus = BusOf(name, disk.sysPath);
  disk.sectors = SectorsOf(name).value_or(0);
  disk.model = Attribute(ClassBlock(name, "/device/model")).value_or("");
  disk.serial = SerialOf(name, disk.sysPath);
  disk.ssd = disk.bus != Bus::kVirtual && Attribute(ClassBlock(name, "/queue/rotational")) == kNotRotating;
  return disk;
}

namespace {

// Storage disks first, by container bit, then in the bus order of ComesBefore.
bool Before(const Disk& a, const Disk& b) {
  if (a.container != b.container) {
    if (!a.container || !b.container) return a.container != 0;
    return a.container < b.container;
  }
  return ComesBefore(a.bus, a.sysPath, b.bus, b.sysPath);
}

}  // namespace

std::optional<std::string> KernelName(std::string_view device) {
  if (device.empty()) return std::nullopt;
  if (device.find('/') == std::string_view::npos) return std::string(device);
  struct stat status;
  if (::stat(std::string(device).c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
    return NameOfNumbers(::major(status.st_rdev), ::minor(status.st_rdev));
  }
  if (WithoutDev(device).size() != device.size()) return std::string(WithoutDev(device));
  return std::nullopt;
}

bool BlockExists(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && Exists(ClassBlock(name));
}

std::optional<uint64_t> SectorsOf(const std::string& name) {
  if (!BlockExists(name)) return std::nullopt;
  const auto text = Attribute(ClassBlock(name, "/size"));
  return text ? ParseUnsigned(*text) : std::nullopt;
}

std::optional<WholeDisk> WholeDiskOf(const std::string& name) {
  if (!BlockExists(name)) return std::nullopt;
  const auto partition = Attribute(ClassBlock(name, "/partition"));
  if (!partition) return WholeDisk{name, 0};
  const auto number = ParseInt(*partition);
  const std::string disk = BaseName(DirectoryOf(RealPath(ClassBlock(name))));
  if (!number || !BlockExists(disk)) return std::nullopt;
  return WholeDisk{disk, static_cast<int>(*number)};
}

std::vector<Disk> ScanDisks() {
  const auto host = HostDevices();
  const auto settings = PortSettings();
  std::vector<Disk> disks;
  for (const auto& name : Entries(kBlock)) {
    Disk disk = DescribeDisk(name);
    disk.port = PortOf(disk, host, settings);
    disk.container = ContainerOfPort(disk.port);
    disks.push_back(std::move(disk));
  }
  std::sort(disks.begin(), disks.end(), Before);
  std::map<int, int> counts;
  int slots = 0;
  for (auto& disk : disks) {
    if (!disk.container) continue;
    disk.number = ++counts[disk.container];
    disk.slot = ++slots;
  }
  return disks;
}

std::optional<Disk> FindDisk(const std::string& name) {
  for (auto& disk : ScanDisks()) {
    if (disk.name == name) return std::move(disk);
  }
  return std::nullopt;
}

}  // namespace orva::platform::disk
