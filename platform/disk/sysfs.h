// The disks of this machine as sysfs shows them, each with its port, container and number decided.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/classify.h"

namespace orva::platform::disk {

struct Disk {
  std::string name;     // "sda"
  std::string sysPath;  // the real path of /sys/class/block/<name>
  std::string model;
  std::string serial;
  uint64_t sectors = 0;
  bool ssd = false;
  Bus bus = Bus::kUnknown;
  int port = 0;       // after the host check and the override file
  int container = 0;  // 0 for a disk that holds no storage
  int number = 0;     // from 1 among the places of its container, kept by the place; 0 without a container
  int slot = 0;       // from 1 among the places of its container's unit, kept by the place; 0 without a container
};

// The kernel name of a block device given by name ("sda3"), or by a path to its node or to a link to it
// ("/dev/mapper/vg1-lv" is "dm-0"). A "/dev/" path that names no node gives the name it spells.
std::optional<std::string> KernelName(std::string_view device);

// The kernel name of a block device by its numbers, from /sys/dev/block.
std::optional<std::string> NameOfNumbers(unsigned int major, unsigned int minor);

// The folder of the btrfs that has the device (a kernel name) among its members, /sys/fs/btrfs/<fsid>; nothing when
// the kernel knows no such btrfs.
std::optional<std::string> BtrfsFolderOf(const std::string& member);

// Whether /sys/class/block has the name.
bool BlockExists(const std::string& name);
// The size in 512-byte sectors of any block device, whole or partition.
std::optional<uint64_t> SectorsOf(const std::string& name);
// The whole disk of a block device (itself when it is whole) and the partition number (0 then), from sysfs.
struct WholeDisk {
  std::string disk;
  int partition = 0;
};
std::optional<WholeDisk> WholeDiskOf(const std::string& name);

// The ports that /etc/orva/disk_port.conf gives, by serial or kernel name; words that name no port are left out.
std::map<std::string, int> PortSettings();

// What sysfs tells of one whole disk, without its port, container and number.
Disk DescribeDisk(const std::string& name);

// Every whole disk of /sys/block, ordered by container and number (disks without a container last). A disk holds no
// storage (port 0) when the host's own file systems or swap live on it, on one of its partitions, on a member of a
// btrfs of its, or on anything stacked on them other than the system arrays; and when it or one of its partitions is
// an LVM physical volume itself. A virtual device (md, device mapper, loop) has only its name, path, bus and port.
std::vector<Disk> ScanDisks();
// One disk of a scan, by whole-disk name, described in full.
std::optional<Disk> FindDisk(const std::string& name);
// One whole disk of /sys/block with its port and container decided as a scan decides them, from that disk alone; it
// is not numbered (number and slot 0), since a number depends on the other disks of its container.
std::optional<Disk> PortedDisk(const std::string& name);

}  // namespace orva::platform::disk
