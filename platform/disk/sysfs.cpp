#include "disk/sysfs.h"

#include <blkid/blkid.h>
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
#include <type_traits>
#include <utility>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "disk/names.h"
#include "disk/slots.h"

namespace orva::platform::disk {

namespace {

constexpr std::string_view kClassBlock = "/sys/class/block/";
constexpr std::string_view kDev = "/dev/";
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
// One folder per btrfs the kernel knows, named by its fsid; its devices/ folder holds a link named after each member.
constexpr std::string_view kBtrfs = "/sys/fs/btrfs/";
constexpr std::string_view kBtrfsType = "btrfs";
// The signature of an LVM physical volume, as libblkid names it.
constexpr std::string_view kPhysicalVolume = "LVM2_member";
constexpr int kProbeFound = 0;

// A file of a block device's sysfs folder: ("sda", "/size") is "/sys/class/block/sda/size".
std::string ClassBlock(std::string_view name, std::string_view file = {}) {
  std::string path(kClassBlock);
  path.append(name).append(file);
  return path;
}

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

// Every member of the btrfs that has a device among its members (only the device itself when it has no btrfs).
std::vector<std::string> BtrfsMembersWith(const std::string& member) {
  const auto folder = BtrfsFolderOf(member);
  if (!folder) return {member};
  return EntriesOf(*folder + "/devices");
}

// The block devices on which this system's own file systems and swap live.
std::set<std::string> HostDevices() {
  std::set<std::string> devices;
  for (const auto& mount : ParseMountInfo(ReadFile(kMountInfo).value_or(""))) {
    if (IsVolumeMountPoint(mount.mountPoint)) continue;
    // Btrfs shows an anonymous device number; its source still names a member, and sysfs the others.
    auto name = NameOfNumbers(mount.major, mount.minor);
    if (!name && StartsWith(mount.source, "/")) name = KernelName(mount.source);
    if (!name || !BlockExists(*name)) continue;
    if (mount.type != kBtrfsType) {
      devices.insert(*name);
      continue;
    }
    for (auto& member : BtrfsMembersWith(*name)) devices.insert(std::move(member));
  }
  for (const auto& swap : ParseSwaps(ReadFile(kSwaps).value_or(""))) {
    struct stat status;
    if (::stat(swap.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) continue;
    if (auto name = NameOfNumbers(::major(status.st_rdev), ::minor(status.st_rdev))) devices.insert(*name);
  }
  return devices;
}

struct FreeProbe {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, FreeProbe>;

// Whether a device itself carries an LVM physical volume. Only the probers of RAID use run (md, LVM and their kin),
// and they stop at the first signature: a member of an md array that is itself a physical volume, whose data (and so
// the volume's label) may begin where the member begins, answers as the md member it is.
bool CarriesPhysicalVolume(const std::string& name) {
  const Probe probe(blkid_new_probe_from_filename((std::string(kDev) + name).c_str()));
  if (!probe) return false;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE);
  blkid_probe_filter_superblocks_usage(probe.get(), BLKID_FLTR_ONLYIN, BLKID_USAGE_RAID);
  const char* type = nullptr;
  return blkid_do_safeprobe(probe.get()) == kProbeFound &&
         blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) == 0 && type && type == kPhysicalVolume;
}

// The kernel names a partition after its disk ("sda3", "nvme0n1p3"), so only those entries of the disk's folder are
// looked into; the others (queue, holders, power and the like) are many.
std::vector<std::string> PartitionsOf(const std::string& name) {
  std::vector<std::string> partitions;
  for (auto& entry : EntriesOf(ClassBlock(name))) {
    if (!StartsWith(entry, name)) continue;
    if (Exists(ClassBlock(name, "/" + entry + "/partition"))) partitions.push_back(std::move(entry));
  }
  return partitions;
}

// What a scan has learnt of the devices stacked on its disks: those found, with all they hold, free of the host's.
// Holders form no cycle, so a device that a walk left with "no" holds nothing of the host's for any later walk.
using FreeDevices = std::set<std::string>;

// Whether a device, one of its partitions, or anything stacked on them outside the system arrays is the host's.
bool HoldsHost(const std::string& name, const std::set<std::string>& host, std::set<std::string>& seen,
               FreeDevices& free) {
  if (free.count(name) || !seen.insert(name).second) return false;
  if (host.count(name)) return true;
  for (const auto& partition : PartitionsOf(name)) {
    if (HoldsHost(partition, host, seen, free)) return true;
  }
  for (const auto& holder : EntriesOf(ClassBlock(name, "/holders"))) {
    if (std::find(kSystemArrays.begin(), kSystemArrays.end(), holder) != kSystemArrays.end()) continue;
    if (HoldsHost(holder, host, seen, free)) return true;
  }
  free.insert(name);
  return false;
}

// A physical volume whose group is active belongs to the host, whether or not anything of it is mounted; a leftover
// label whose group is not active does not. The holders are asked first: probing a device reads it, and most devices
// (the members of arrays, blank partitions) are held by no device-mapper table at all.
bool ActivePhysicalVolume(const std::string& name) {
  return HeldByDeviceMapper(EntriesOf(ClassBlock(name, "/holders"))) && CarriesPhysicalVolume(name);
}

bool HoldsPhysicalVolume(const std::string& disk) {
  if (ActivePhysicalVolume(disk)) return true;
  const auto partitions = PartitionsOf(disk);
  return std::any_of(partitions.begin(), partitions.end(), ActivePhysicalVolume);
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

int PortOf(const Disk& disk, const std::set<std::string>& host, const std::map<std::string, int>& settings,
           FreeDevices& free) {
  if (disk.bus == Bus::kVirtual) return ORVA_DISK_PORT_VIRTUAL;
  std::set<std::string> seen;
  if (HoldsHost(disk.name, host, seen, free) || HoldsPhysicalVolume(disk.name)) return ORVA_DISK_PORT_NONE;
  for (const auto& key : {disk.serial, disk.name}) {
    if (const auto setting = settings.find(key); !key.empty() && setting != settings.end()) return setting->second;
  }
  // A drive without a medium holds nothing to store on.
  if (disk.sectors == 0) return ORVA_DISK_PORT_NONE;
  return PortOfBus(disk.bus);
}

}  // namespace

namespace {

// What a scan needs of every disk: its name, sysfs path and bus.
Disk LocatedDisk(const std::string& name) {
  Disk disk;
  disk.name = name;
  disk.sysPath = RealPath(ClassBlock(name));
  disk.bus = BusOf(name, disk.sysPath);
  return disk;
}

// The rest of what sysfs tells of a located disk.
void Complete(Disk& disk) {
  const std::string& name = disk.name;
  disk.sectors = SectorsOf(name).value_or(0);
  disk.model = Attribute(ClassBlock(name, "/device/model")).value_or("");
  disk.serial = SerialOf(name, disk.sysPath);
  disk.ssd = disk.bus != Bus::kVirtual && Attribute(ClassBlock(name, "/queue/rotational")) == kNotRotating;
}

}  // namespace

Disk DescribeDisk(const std::string& name) {
  Disk disk = LocatedDisk(name);
  Complete(disk);
  return disk;
}

namespace {

// Storage disks before the others, by container bit: negative, 0 for the same container, or positive.
int CompareContainers(const Disk& a, const Disk& b) {
  if (a.container == b.container) return 0;
  if (!a.container || !b.container) return a.container ? -1 : 1;
  return a.container < b.container ? -1 : 1;
}

// By container, then in the bus order of ComesBefore.
bool Before(const Disk& a, const Disk& b) {
  if (const int order = CompareContainers(a, b)) return order < 0;
  return ComesBefore(a.bus, a.sysPath, b.bus, b.sysPath);
}

// By container, then by number; the disks without a number in the bus order.
bool ByNumber(const Disk& a, const Disk& b) {
  if (const int order = CompareContainers(a, b)) return order < 0;
  if (a.number != b.number) return a.number < b.number;
  return ComesBefore(a.bus, a.sysPath, b.bus, b.sysPath);
}

// Numbers the storage disks of a scan, which is in the order of Before, by their places in the hardware.
void Number(std::vector<Disk>& disks) {
  std::vector<Present> present;
  std::vector<Disk*> numbered;
  std::set<std::pair<int, std::string>> places;
  for (auto& disk : disks) {
    if (!disk.container) continue;
    auto position = HardwarePosition(disk.bus, disk.name, disk.sysPath);
    // Two disks that a position cannot tell apart are told apart by their whole device paths.
    if (!places.insert({disk.container, position}).second) position = disk.sysPath;
    places.insert({disk.container, position});
    present.push_back(Present{std::move(position), disk.container});
    numbered.push_back(&disk);
  }
  const auto placed = PlaceDisks(present);
  for (std::size_t i = 0; i < numbered.size() && i < placed.size(); ++i) {
    numbered[i]->number = placed[i].number;
    numbered[i]->slot = placed[i].slot;
  }
}

}  // namespace

std::optional<std::string> NameOfNumbers(unsigned int major, unsigned int minor) {
  const std::string link =
      RealPath(Format("%.*s%u:%u", static_cast<int>(kDevBlock.size()), kDevBlock.data(), major, minor));
  if (link.empty()) return std::nullopt;
  return BaseName(link);
}

std::optional<std::string> BtrfsFolderOf(const std::string& member) {
  if (member.empty() || member.find('/') != std::string::npos) return std::nullopt;
  for (const auto& fsid : EntriesOf(std::string(kBtrfs))) {
    std::string folder = std::string(kBtrfs) + fsid;
    if (Exists(Format("%s/devices/%s", folder.c_str(), member.c_str()), false)) return folder;
  }
  return std::nullopt;
}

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
  FreeDevices free;
  for (const auto& name : EntriesOf(kBlock)) {
    Disk disk = LocatedDisk(name);
    // A virtual device needs no more to be placed, and there may be many of them (one per logical volume).
    if (disk.bus != Bus::kVirtual) Complete(disk);
    disk.port = PortOf(disk, host, settings, free);
    disk.container = ContainerOfPort(disk.port);
    disks.push_back(std::move(disk));
  }
  std::sort(disks.begin(), disks.end(), Before);
  Number(disks);
  std::sort(disks.begin(), disks.end(), ByNumber);
  return disks;
}

std::optional<Disk> PortedDisk(const std::string& name) {
  // The names a listing of /sys/block could give.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  if (!Exists(Format("%s/%s", kBlock, name.c_str()), false)) return std::nullopt;
  Disk disk = DescribeDisk(name);
  // A virtual device's port needs neither the host's devices nor the settings.
  FreeDevices free;
  disk.port = disk.bus == Bus::kVirtual ? ORVA_DISK_PORT_VIRTUAL : PortOf(disk, HostDevices(), PortSettings(), free);
  disk.container = ContainerOfPort(disk.port);
  return disk;
}

std::optional<Disk> FindDisk(const std::string& name) {
  for (auto& disk : ScanDisks()) {
    if (disk.name != name) continue;
    if (disk.bus == Bus::kVirtual) Complete(disk);
    return std::move(disk);
  }
  return std::nullopt;
}

}  // namespace orva::platform::disk
