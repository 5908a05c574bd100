// What a disk is, decided from what sysfs and /proc show of it: its bus, its port and container, its place in the
// numbering, its serial, and whether this system's own file systems live on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform::disk {

// The bus a block device hangs on, read from its sysfs path.
enum class Bus {
  kUnknown,
  kAta,      // .../ataN/hostN/target... (SATA, through libata)
  kNvme,     // .../nvme/nvmeN/nvmeNnM
  kScsi,     // a SCSI target that is neither ATA nor USB (SAS, virtio-scsi)
  kVirtio,   // a paravirtual disk of a virtual machine: .../virtioN/block/vdX
  kUsb,      // .../usbN/... (usb-storage and UAS, SATA bridges included)
  kMmc,      // .../mmcN/... (SD cards)
  kVirtual,  // /sys/devices/virtual/block: md, device-mapper, loop, and the like
};

// The bus of a block device from its name and the real path of /sys/class/block/<name>.
Bus BusOf(std::string_view name, std::string_view sysPath);

// The port type (an ORVA_DISK_PORT_ value) that a bus gives when no setting overrides it. SATA, NVMe, SCSI and
// paravirtual disks are inside the unit.
int PortOfBus(Bus bus);
// The transport as ORVADiskScsiProtocolGet answers it: 1 ATA, 2 SCSI, 3 NVMe, 4 USB, 0 otherwise.
int ProtocolOfBus(Bus bus);
// The container bit of a port type; 0 for a port that holds no storage disk.
int ContainerOfPort(int port);
// The port type that a word of the override file names ("esata"), or nothing.
std::optional<int> PortOfWord(std::string_view word);

// Whether disk a comes before disk b in the numbering. Within a container, disks are ordered by bus (ATA, NVMe, SCSI,
// paravirtual, USB, SD), then by their sysfs path: the controller's PCI address, then the port (ataN, in the order of
// the controller's ports), SCSI host, channel, target and LUN, or USB port path, numbers compared as numbers. None of
// these depends on the order in which the kernel happened to find the disks, so the numbers hold across boots.
bool ComesBefore(Bus a, std::string_view sysPathA, Bus b, std::string_view sysPathB);

// Where a disk sits in the hardware, as a text that stays with the place whatever disk is put there and whatever
// order the kernel found the disks in: the sysfs device path of the disk without its block name, with the SCSI host
// number (counted up by the kernel each time a host appears, as when a USB disk is plugged in again) written as "*"
// (".../ata3/host*/target*:0:0/*:0:0:0"); for NVMe the controller's PCI path and the namespace
// (".../0000:00:05.0/nvme/n1"), since the controller's own number is counted up the same way.
std::string HardwarePosition(Bus bus, std::string_view name, std::string_view sysPath);

// The serial of a SCSI unit serial number page (VPD page 0x80: a four-byte header, then the serial), without padding.
std::string SerialOfVpdPage(std::string_view page);

// Whether a mount point belongs to a volume of the storage core: /volume<N>, /volumeUSB<N>, /volumeSATA<N>, or below.
bool IsVolumeMountPoint(std::string_view mountPoint);

// Whether a device's holders (the names in its sysfs "holders" folder) show its LVM physical volume in use: a group
// is active only while device-mapper holds its volumes. A leftover label whose group is not active leaves the device
// free for the core to clean.
bool HeldByDeviceMapper(const std::vector<std::string>& holders);

// A mounted file system, as /proc/self/mountinfo lists it.
struct Mount {
  unsigned int major = 0;
  unsigned int minor = 0;
  std::string type;        // "ext4", "btrfs"
  std::string source;      // the mount source: a device path for block file systems
  std::string mountPoint;  // unescaped
};
std::vector<Mount> ParseMountInfo(std::string_view text);
// The active swap areas of /proc/swaps: their file or device paths, unescaped.
std::vector<std::string> ParseSwaps(std::string_view text);

}  // namespace orva::platform::disk
