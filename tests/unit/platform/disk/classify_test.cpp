// Classification of disks from what a guest machine's sysfs and /proc showed.
#include "disk/classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <orva/platform/disk.h>

namespace {

using orva::platform::disk::Bus;

// Recorded: SATA and SSD on AHCI, NVMe, virtio-scsi, usb-storage, virtio-blk, an SD card, md and device-mapper.
constexpr const char* kAta0 = "/sys/devices/pci0000:00/0000:00:04.0/ata1/host0/target0:0:0/0:0:0:0/block/sdb";
constexpr const char* kAta1 = "/sys/devices/pci0000:00/0000:00:04.0/ata2/host1/target1:0:0/1:0:0:0/block/sda";
constexpr const char* kAta9 = "/sys/devices/pci0000:00/0000:00:04.0/ata10/host9/target9:0:0/9:0:0:0/block/sdj";
constexpr const char* kNvme = "/sys/devices/pci0000:00/0000:00:05.0/nvme/nvme0/nvme0n1";
constexpr const char* kScsi = "/sys/devices/pci0000:00/0000:00:07.0/virtio2/host6/target6:0:0/6:0:0:0/block/sdc";
constexpr const char* kUsb =
    "/sys/devices/pci0000:00/0000:00:06.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdd";
constexpr const char* kVirtio = "/sys/devices/pci0000:00/0000:00:03.0/virtio0/block/vda";
constexpr const char* kMmc = "/sys/devices/pci0000:00/0000:00:1a.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";
constexpr const char* kMd = "/sys/devices/virtual/block/md5";
constexpr const char* kDm = "/sys/devices/virtual/block/dm-0";

TEST(DiskClassify, BusPortAndContainerFromTheSysfsPath) {
  struct Case {
    const char* name;
    const char* path;
    Bus bus;
    int port;
    int container;
    int protocol;
  };
  const Case kCases[] = {
      {"sdb", kAta0, Bus::kAta, ORVA_DISK_PORT_INTERNAL, ORVA_DISK_CONTAINER_INTERNAL, 1},
      {"nvme0n1", kNvme, Bus::kNvme, ORVA_DISK_PORT_INTERNAL, ORVA_DISK_CONTAINER_INTERNAL, 3},
      {"sdc", kScsi, Bus::kScsi, ORVA_DISK_PORT_INTERNAL, ORVA_DISK_CONTAINER_INTERNAL, 2},
      {"sdd", kUsb, Bus::kUsb, ORVA_DISK_PORT_USB, ORVA_DISK_CONTAINER_EXTERNAL, 4},
      {"vda", kVirtio, Bus::kVirtio, ORVA_DISK_PORT_INTERNAL, ORVA_DISK_CONTAINER_INTERNAL, 0},
      {"mmcblk0", kMmc, Bus::kMmc, ORVA_DISK_PORT_SD, ORVA_DISK_CONTAINER_EXTERNAL, 0},
      {"md5", kMd, Bus::kVirtual, ORVA_DISK_PORT_VIRTUAL, 0, 0},
      {"dm-0", kDm, Bus::kVirtual, ORVA_DISK_PORT_VIRTUAL, 0, 0},
      {"loop0", "", Bus::kVirtual, ORVA_DISK_PORT_VIRTUAL, 0, 0},
      {"sr0", "/sys/devices/platform/floppy.0/block/fd0", Bus::kUnknown, ORVA_DISK_PORT_NONE, 0, 0},
  };
  for (const auto& [name, path, bus, port, container, protocol] : kCases) {
    const Bus found = orva::platform::disk::BusOf(name, path);
    EXPECT_EQ(found, bus) << name;
    EXPECT_EQ(orva::platform::disk::PortOfBus(found), port) << name;
    EXPECT_EQ(orva::platform::disk::ContainerOfPort(port), container) << name;
    EXPECT_EQ(orva::platform::disk::ProtocolOfBus(found), protocol) << name;
  }
  EXPECT_EQ(orva::platform::disk::ContainerOfPort(ORVA_DISK_PORT_ESATA), ORVA_DISK_CONTAINER_EXTERNAL);
  EXPECT_EQ(orva::platform::disk::ContainerOfPort(ORVA_DISK_PORT_EUNIT), ORVA_DISK_CONTAINER_EUNIT);
}

TEST(DiskClassify, NumberingFollowsTheBusPositionNotTheKernelNames) {
  struct Entry {
    Bus bus;
    std::string path;
  };
  // The kernel named the SATA disks against their port order; ata10 is the tenth port, not the second.
  std::vector<Entry> disks = {{Bus::kScsi, kScsi}, {Bus::kAta, kAta9},      {Bus::kNvme, kNvme},
                              {Bus::kAta, kAta1},  {Bus::kVirtio, kVirtio}, {Bus::kAta, kAta0}};
  std::sort(disks.begin(), disks.end(), [](const Entry& a, const Entry& b) {
    return orva::platform::disk::ComesBefore(a.bus, a.path, b.bus, b.path);
  });
  std::vector<std::string> order;
  for (const auto& disk : disks) order.push_back(disk.path);
  EXPECT_EQ(order, (std::vector<std::string>{kAta0, kAta1, kAta9, kNvme, kScsi, kVirtio}));

  // PCI functions are hexadecimal: 00:0a.0 comes after 00:04.0.
  const std::string second = "/sys/devices/pci0000:00/0000:00:0a.0/nvme/nvme0/nvme0n1";
  const std::string first = "/sys/devices/pci0000:00/0000:00:04.0/nvme/nvme1/nvme1n1";
  EXPECT_TRUE(orva::platform::disk::ComesBefore(Bus::kNvme, first, Bus::kNvme, second));
  EXPECT_FALSE(orva::platform::disk::ComesBefore(Bus::kNvme, second, Bus::kNvme, first));
  EXPECT_FALSE(orva::platform::disk::ComesBefore(Bus::kAta, kAta0, Bus::kAta, kAta0));
}

TEST(DiskClassify, HardwarePositionsStayWithThePlace) {
  struct Case {
    const char* name;
    const char* path;
    Bus bus;
    const char* position;
  };
  const Case kCases[] = {
      {"sda", kAta1, Bus::kAta, "/sys/devices/pci0000:00/0000:00:04.0/ata2/host*/target*:0:0/*:0:0:0"},
      {"sdj", kAta9, Bus::kAta, "/sys/devices/pci0000:00/0000:00:04.0/ata10/host*/target*:0:0/*:0:0:0"},
      // The USB disk plugged in again: another host number, the same place.
      {"sdd", kUsb, Bus::kUsb, "/sys/devices/pci0000:00/0000:00:06.0/usb2/2-1/2-1:1.0/host*/target*:0:0/*:0:0:0"},
      {"sde", "/sys/devices/pci0000:00/0000:00:06.0/usb2/2-1/2-1:1.0/host12/target12:0:0/12:0:0:0/block/sde", Bus::kUsb,
       "/sys/devices/pci0000:00/0000:00:06.0/usb2/2-1/2-1:1.0/host*/target*:0:0/*:0:0:0"},
      // Only the host's own number goes: target 1 of host 6, LUN 6 of host 1.
      {"sdc", "/sys/devices/pci0000:00/0000:00:07.0/virtio2/host6/target6:0:1/6:0:1:6/block/sdc", Bus::kScsi,
       "/sys/devices/pci0000:00/0000:00:07.0/virtio2/host*/target*:0:1/*:0:1:6"},
      {"sdf", "/sys/devices/pci0000:00/0000:00:08.0/host1/port-1:0/end_device-1:0/target1:0:0/1:0:0:1/block/sdf",
       Bus::kScsi, "/sys/devices/pci0000:00/0000:00:08.0/host*/port-*:0/end_device-*:0/target*:0:0/*:0:0:1"},
      {"nvme0n1", kNvme, Bus::kNvme, "/sys/devices/pci0000:00/0000:00:05.0/nvme/n1"},
      {"nvme3n2", "/sys/devices/pci0000:00/0000:00:05.0/nvme/nvme3/nvme3n2", Bus::kNvme,
       "/sys/devices/pci0000:00/0000:00:05.0/nvme/n2"},
      {"vda", kVirtio, Bus::kVirtio, "/sys/devices/pci0000:00/0000:00:03.0/virtio0"},
      {"mmcblk0", kMmc, Bus::kMmc, "/sys/devices/pci0000:00/0000:00:1a.0/mmc_host/mmc0/mmc0:aaaa"},
  };
  for (const auto& [name, path, bus, position] : kCases) {
    EXPECT_EQ(orva::platform::disk::HardwarePosition(bus, name, path), position) << name;
  }
}

TEST(DiskClassify, SerialOfTheUnitSerialNumberPage) {
  using orva::platform::disk::SerialOfVpdPage;
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\0\x14"
                                        "DISK1               ",
                                        24)),
            "DISK1");
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\0\x05"
                                        "DISK4",
                                        9)),
            "DISK4");
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\0\x08"
                                        "  WD-12 \0",
                                        13)),
            "WD-12");
  // A length past the end of what was read takes what there is.
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\x01\x00"
                                        "S3",
                                        6)),
            "S3");
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\0", 3)), "");
  EXPECT_EQ(SerialOfVpdPage(std::string("\0\x80\0\x04"
                                        "    ",
                                        8)),
            "");
}

TEST(DiskClassify, PortWordsOfTheSettingsFile) {
  struct Case {
    const char* word;
    int port;
  };
  constexpr Case kWords[] = {{"none", ORVA_DISK_PORT_NONE},   {"internal", ORVA_DISK_PORT_INTERNAL},
                             {"esata", ORVA_DISK_PORT_ESATA}, {"eunit", ORVA_DISK_PORT_EUNIT},
                             {"usb", ORVA_DISK_PORT_USB},     {"virtual", ORVA_DISK_PORT_VIRTUAL},
                             {"sd", ORVA_DISK_PORT_SD}};
  for (const auto& [word, port] : kWords) EXPECT_EQ(orva::platform::disk::PortOfWord(word), port) << word;
  for (const char* unknown : {"", "ESATA", "sata", "internal "}) {
    EXPECT_EQ(orva::platform::disk::PortOfWord(unknown), std::nullopt) << unknown;
  }
}

TEST(DiskClassify, VolumeMountPoints) {
  for (const char* volume : {"/volume1", "/volume12", "/volumeUSB1", "/volumeSATA2", "/volume1/@docker"}) {
    EXPECT_TRUE(orva::platform::disk::IsVolumeMountPoint(volume)) << volume;
  }
  for (const char* host : {"/", "/volume", "/volumes", "/volumeUSB", "/volume1x", "/mnt/volume1", "/volumeX1"}) {
    EXPECT_FALSE(orva::platform::disk::IsVolumeMountPoint(host)) << host;
  }
}

// A physical volume is in use only while device-mapper holds it: an md array over the device, or nothing at all
// (a leftover label of a group that is not active), leaves it free.
TEST(DiskClassify, PhysicalVolumeInUseOnlyWhenDeviceMapperHoldsIt) {
  const struct {
    std::vector<std::string> holders;
    bool inUse;
  } cases[] = {
      {{"dm-0"}, true}, {{"dm-3", "dm-12"}, true}, {{"md5", "dm-1"}, true},
      {{}, false},      {{"md5"}, false},          {{"md127", "loop0"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orva::platform::disk::HeldByDeviceMapper(c.holders), c.inUse) << testing::PrintToString(c.holders);
  }
}

TEST(DiskClassify, MountsAndSwapsFromProc) {
  constexpr const char* kMountInfo =
      "25 1 0:21 / / rw,relatime - overlay root rw,lowerdir=/host\n"
      "31 25 254:3 /orva /usr/orva rw,relatime shared:1 master:2 - ext4 /dev/vda3 rw\n"
      "32 25 253:0 / /mnt/my\\040disk rw,relatime - ext4 /dev/mapper/vg1-lv rw\n"
      "33 25 0:45 / /volume1 rw - btrfs /dev/mapper/vg2-volume_1 rw\n"
      "garbage line\n";
  const auto mounts = orva::platform::disk::ParseMountInfo(kMountInfo);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].source, "root");
  EXPECT_EQ(mounts[0].type, "overlay");
  EXPECT_EQ(mounts[3].type, "btrfs");
  EXPECT_EQ(mounts[1].major, 254u);
  EXPECT_EQ(mounts[1].minor, 3u);
  EXPECT_EQ(mounts[1].source, "/dev/vda3");
  EXPECT_EQ(mounts[1].mountPoint, "/usr/orva");
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/my disk");
  EXPECT_EQ(mounts[3].source, "/dev/mapper/vg2-volume_1");

  const auto swaps = orva::platform::disk::ParseSwaps(
      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      "/dev/nvme0n1                            partition\t4194300\t\t0\t\t-2\n"
      "/swap\\040file                          file\t\t1024\t\t0\t\t-3\n");
  EXPECT_EQ(swaps, (std::vector<std::string>{"/dev/nvme0n1", "/swap file"}));
}

}  // namespace
