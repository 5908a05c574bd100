// The disks of the guest as the platform names them: DISK0 3G SATA, DISK1 2G SSD, DISK2 4G NVMe, DISK3 1G USB,
// DISK4 5G SCSI, and the guest's own system disk (virtio, serial SYSTEM) with /dev/md0, /dev/md1 and a mounted state
// partition.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "support/await.h"

namespace {

constexpr unsigned long long kSectorsPerGiB = 2 * 1024 * 1024;
constexpr unsigned long long kSectorSize = 512;
constexpr const char* kSettings = "/etc/orva/disk_port.conf";

struct Expected {
  const char* serial;
  unsigned long long gib;
  int ssd;
  int protocol;
};
// The internal disks in their numbering: SATA by port, then NVMe, then SCSI.
constexpr Expected kInternal[] = {{"DISK0", 3, 0, 1}, {"DISK1", 2, 1, 1}, {"DISK2", 4, 1, 3}, {"DISK4", 5, 0, 2}};

std::vector<ORVADiskInfo> Listed(int mask) {
  orva::Owned<ORVADiskInfo> list;
  const int count = DiskInfoEnum(mask, orva::Out(list));
  EXPECT_GE(count, 0);
  std::vector<ORVADiskInfo> disks;
  for (const ORVADiskInfo* disk = list.get(); disk; disk = disk->pNext) disks.push_back(*disk);
  EXPECT_EQ(static_cast<int>(disks.size()), count);
  return disks;
}

// The kernel name of a disk by its serial, from every container.
std::string NameOf(const std::string& serial) {
  for (const auto& disk : Listed(0xFF)) {
    if (disk.serial == serial) return disk.name;
  }
  ADD_FAILURE() << "no disk " << serial;
  return "";
}

// The size of a device through its node, as the kernel answers it.
unsigned long long NodeSectors(const std::string& device) {
  orva::Fd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  uint64_t bytes = 0;
  EXPECT_TRUE(fd && ioctl(fd.Get(), BLKGETSIZE64, &bytes) == 0) << device;
  return bytes / kSectorSize;
}

int Command(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (auto& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return OLIBCExecv(pointers[0], pointers.data());
}

// One partition of 64 MiB, and its device path.
std::string Partition(const std::string& disk) {
  EXPECT_EQ(Command({"/bin/sh", "-c", "echo ',64M,L' | sfdisk -q -X dos /dev/" + disk + " >/dev/null"}), 0);
  char path[64] = "";
  EXPECT_EQ(ORVADiskDevicePartitionPathGet(disk.c_str(), 1, path, sizeof path), 0);
  for (int tries = 0; tries < 100 && !orva::Exists(path); ++tries) usleep(20000);
  return path;
}

void Wipe(const std::string& disk) {
  EXPECT_EQ(Command({"/bin/sh", "-c", "wipefs -q -a /dev/" + disk + " >/dev/null 2>&1"}), 0);
}

// A command line of the shell, its output dropped.
int Shell(const std::string& line) { return Command({"/bin/sh", "-c", "(" + line + ") >/dev/null 2>&1"}); }

using orva::test::Await;

std::vector<std::string> SerialsOf(int mask) {
  std::vector<std::string> serials;
  for (const auto& listed : Listed(mask)) serials.emplace_back(listed.serial);
  return serials;
}

bool Lists(int mask, const std::string& serial) {
  const auto serials = SerialsOf(mask);
  return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

// Each storage disk's number and slot, by serial.
struct Numbers {
  int number = 0;
  unsigned int slot = 0;
  bool operator==(const Numbers&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Numbers& numbers) {
    return out << "number " << numbers.number << ", slot " << numbers.slot;
  }
};
std::map<std::string, Numbers> NumbersBySerial() {
  std::map<std::string, Numbers> numbers;
  for (const auto& disk : Listed(0xFF)) {
    unsigned int unit = 0;
    unsigned int slot = 0;
    EXPECT_EQ(DiskGetLocation(nullptr, disk.path, &unit, &slot), 0) << disk.serial;
    numbers[disk.serial] = Numbers{disk.number, slot};
  }
  return numbers;
}

TEST(Disks, InternalDisksWithSizeSerialAndPort) {
  const auto disks = Listed(ORVA_DISK_CONTAINER_ALL_DATA);
  ASSERT_EQ(disks.size(), std::size(kInternal));
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const auto& disk = disks[i];
    const auto& [serial, gib, ssd, protocol] = kInternal[i];
    EXPECT_STREQ(disk.serial, serial);
    EXPECT_EQ(disk.sectors, gib * kSectorsPerGiB) << serial;
    EXPECT_EQ(disk.ssd, ssd) << serial;
    EXPECT_EQ(disk.port, ORVA_DISK_PORT_INTERNAL) << serial;
    EXPECT_EQ(disk.container, ORVA_DISK_CONTAINER_INTERNAL) << serial;
    EXPECT_EQ(disk.number, static_cast<int>(i + 1)) << serial;
    EXPECT_EQ(std::string(disk.path), std::string("/dev/") + disk.name);
    EXPECT_STRNE(disk.model, "") << serial;

    EXPECT_EQ(ORVADiskPortCheck(disk.path), ORVA_DISK_PORT_INTERNAL) << serial;
    EXPECT_EQ(ORVADiskIsSSD(disk.name), ssd) << serial;
    EXPECT_EQ(ORVADiskScsiProtocolGet(disk.path), protocol) << serial;
    EXPECT_EQ(ORVADiskIsSata(disk.name), protocol == 1 ? 1 : 0) << serial;
    char buffer[128] = "";
    ASSERT_EQ(DiskSerialGet(disk.path, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, serial);
    unsigned long long sectors = 0;
    ASSERT_EQ(DiskSizeGet(disk.path, &sectors), 1);
    EXPECT_EQ(sectors, NodeSectors(disk.path));

    ORVADiskId id{};
    ASSERT_EQ(DiskPathParse(disk.path, &id), 0) << serial;
    EXPECT_EQ(id.number, static_cast<int>(i + 1));
    EXPECT_EQ(id.container, ORVA_DISK_CONTAINER_INTERNAL);
    EXPECT_EQ(id.partition, 0);
    EXPECT_EQ(id.port, ORVA_DISK_PORT_INTERNAL);
    unsigned int unit = 9;
    unsigned int slot = 0;
    ASSERT_EQ(DiskGetLocation(&id, nullptr, &unit, &slot), 0);
    EXPECT_EQ(unit, 0u);
    EXPECT_EQ(slot, i + 1);
    int container = 0;
    ASSERT_EQ(DiskContainerGet(disk.name, &container), 0);
    EXPECT_EQ(container, ORVA_DISK_CONTAINER_INTERNAL);
  }
  OLIBCSzList* internal = nullptr;
  EXPECT_EQ(ORVADiskPortEnum(ORVA_DISK_PORT_INTERNAL, &internal), 4);
  OLIBCSzListFree(internal);
}

TEST(Disks, TheUsbDiskIsExternal) {
  const auto external = Listed(ORVA_DISK_CONTAINER_EXTERNAL);
  ASSERT_EQ(external.size(), 1u);
  EXPECT_STREQ(external[0].serial, "DISK3");
  EXPECT_EQ(external[0].sectors, kSectorsPerGiB);
  EXPECT_EQ(external[0].port, ORVA_DISK_PORT_USB);
  EXPECT_EQ(external[0].number, 1);
  EXPECT_EQ(ORVADiskPortCheck(external[0].name), ORVA_DISK_PORT_USB);
  EXPECT_EQ(ORVADiskScsiProtocolGet(external[0].name), 4);
  unsigned int unit = 9;
  unsigned int slot = 0;
  ASSERT_EQ(DiskGetLocation(nullptr, external[0].path, &unit, &slot), 0);
  EXPECT_EQ(unit, 0u);
  EXPECT_EQ(slot, 5u);
}

TEST(Disks, TheSystemDiskAndTheSystemArraysAreNoDataDisks) {
  char serial[32] = "";
  ASSERT_EQ(DiskSerialGet("vda", serial, sizeof serial), 0);
  ASSERT_STREQ(serial, "SYSTEM");
  EXPECT_EQ(ORVADiskPortCheck("/dev/vda"), ORVA_DISK_PORT_NONE);
  EXPECT_EQ(ORVADiskPortCheck("/dev/vda3"), ORVA_DISK_PORT_NONE);
  for (const auto& disk : Listed(0xFF)) EXPECT_STRNE(disk.serial, "SYSTEM");
  ORVADiskId id{};
  EXPECT_EQ(DiskPathParse("/dev/vda3", &id), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  int container = 0;
  EXPECT_EQ(DiskContainerGet("/dev/vda", &container), -1);

  for (const char* array : {"/dev/md0", "md1"}) {
    const int port = ORVADiskPortCheck(array);
    EXPECT_TRUE(port == ORVA_DISK_PORT_NONE || port == ORVA_DISK_PORT_VIRTUAL) << array << ": " << port;
  }
  unsigned long long sectors = 0;
  ASSERT_EQ(DiskSizeGet("/dev/md0", &sectors), 1);
  EXPECT_EQ(sectors, NodeSectors("/dev/md0"));
  ASSERT_EQ(DiskSizeGet("/dev/vda3", &sectors), 1);
  EXPECT_EQ(sectors, NodeSectors("/dev/vda3"));
  EXPECT_EQ(DiskSizeGet("/dev/sdz", &sectors), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
}

TEST(Disks, PartitionPathsOfBothFormsParse) {
  for (const char* serial : {"DISK0", "DISK2"}) {
    const std::string disk = NameOf(serial);
    const std::string partition = Partition(disk);
    orva::Guard wipe([&] { Wipe(disk); });
    ORVADiskId whole{};
    ORVADiskId part{};
    ASSERT_EQ(DiskPathParse(("/dev/" + disk).c_str(), &whole), 0);
    ASSERT_EQ(DiskPathParse(partition.c_str(), &part), 0) << partition;
    EXPECT_EQ(part.partition, 1);
    EXPECT_EQ(part.number, whole.number);
    EXPECT_EQ(part.container, ORVA_DISK_CONTAINER_INTERNAL);
    // A partition that is still to be made.
    char later[64] = "";
    ASSERT_EQ(ORVADiskDevicePartitionPathGet(disk.c_str(), 5, later, sizeof later), 0);
    ASSERT_EQ(DiskPathParse(later, &part), 0) << later;
    EXPECT_EQ(part.partition, 5);
    EXPECT_EQ(part.number, whole.number);
    unsigned int unit = 9;
    unsigned int slot = 0;
    ASSERT_EQ(DiskGetLocation(nullptr, partition.c_str(), &unit, &slot), 0);
    EXPECT_EQ(slot, static_cast<unsigned int>(whole.number));
    EXPECT_EQ(ORVADiskPortCheck(partition.c_str()), ORVA_DISK_PORT_INTERNAL);
    char buffer[32] = "";
    ASSERT_EQ(DiskSerialGet(partition.c_str(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, serial);
    unsigned long long sectors = 0;
    ASSERT_EQ(DiskSizeGet(partition.c_str(), &sectors), 1);
    EXPECT_EQ(sectors, NodeSectors(partition));
  }
}

TEST(Disks, ADiskWithTheHostsFileSystemsIsLeftOutButAVolumeIsNot) {
  const std::string disk = NameOf("DISK1");
  const std::string partition = Partition(disk);
  orva::Guard wipe([&] { Wipe(disk); });
  ASSERT_EQ(Command({"/sbin/mkfs.ext4", "-q", "-F", partition}), 0);
  struct Place {
    const char* mountPoint;
    int port;
  };
  for (const auto& [mountPoint, port] : {Place{"/mnt/host", ORVA_DISK_PORT_NONE}, Place{"/volume1", 1}}) {
    std::filesystem::create_directories(mountPoint);
    ASSERT_EQ(mount(partition.c_str(), mountPoint, "ext4", 0, nullptr), 0) << mountPoint;
    EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), port) << mountPoint;
    EXPECT_EQ(Lists(ORVA_DISK_CONTAINER_ALL_DATA, "DISK1"), port != 0) << mountPoint;
    ASSERT_EQ(umount(mountPoint), 0);
  }

  // Stacked: an array on the partition, mounted by the host.
  ASSERT_EQ(Command({"/sbin/mdadm", "--create", "/dev/md5", "--run", "--force", "--level=1", "--raid-devices=1",
                     "--metadata=1.2", partition}),
            0);
  orva::Guard stop([] { Command({"/sbin/mdadm", "--stop", "/dev/md5"}); });
  EXPECT_EQ(ORVADiskPortCheck("/dev/md5"), ORVA_DISK_PORT_VIRTUAL);
  unsigned long long sectors = 0;
  ASSERT_EQ(DiskSizeGet("/dev/md5", &sectors), 1);
  EXPECT_EQ(sectors, NodeSectors("/dev/md5"));
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
  ASSERT_EQ(Command({"/sbin/mkfs.ext4", "-q", "-F", "/dev/md5"}), 0);
  ASSERT_EQ(mount("/dev/md5", "/mnt/host", "ext4", 0, nullptr), 0);
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_NONE);
  EXPECT_EQ(SerialsOf(ORVA_DISK_CONTAINER_ALL_DATA).size(), 3u);
  ASSERT_EQ(umount("/mnt/host"), 0);
}

TEST(Disks, TheOverrideFileMovesADiskToESata) {
  std::filesystem::create_directories("/etc/orva");
  orva::Guard remove([] { std::filesystem::remove(kSettings); });
  const std::string scsi = NameOf("DISK4");
  for (const std::string& key : {std::string("DISK4"), scsi}) {
    ASSERT_TRUE(orva::ReplaceFile(kSettings, key + "=\"esata\"\n"));
    EXPECT_EQ(ORVADiskPortCheck(scsi.c_str()), ORVA_DISK_PORT_ESATA) << key;
    std::map<std::string, int> external;
    for (const auto& listed : Listed(ORVA_DISK_CONTAINER_EXTERNAL)) external[listed.serial] = listed.port;
    EXPECT_EQ(external, (std::map<std::string, int>{{"DISK3", ORVA_DISK_PORT_USB}, {"DISK4", ORVA_DISK_PORT_ESATA}}))
        << key;
    EXPECT_EQ(Listed(ORVA_DISK_CONTAINER_ALL_DATA).size(), 3u);
  }
  // The host's disk stays the host's whatever the settings say.
  ASSERT_TRUE(orva::ReplaceFile(kSettings, "SYSTEM=internal\nmd0=internal\n"));
  EXPECT_EQ(ORVADiskPortCheck("vda"), ORVA_DISK_PORT_NONE);
  EXPECT_EQ(ORVADiskPortCheck("md0"), ORVA_DISK_PORT_VIRTUAL);
}

TEST(Disks, AMemberOfTheSystemArrayIsStillADataDisk) {
  const std::string disk = NameOf("DISK1");
  const auto before = NumbersBySerial();
  const std::string partition = Partition(disk);
  orva::Guard wipe([&] { Wipe(disk); });
  ASSERT_EQ(Shell("mdadm /dev/md0 --add " + partition + " && mdadm --grow /dev/md0 -n 2"), 0);
  orva::Guard restore([&] {
    EXPECT_EQ(Shell("mdadm /dev/md0 --fail " + partition + " --remove " + partition +
                    " && mdadm --grow /dev/md0 -n 1 --force && mdadm --zero-superblock " + partition),
              0);
  });
  Shell("mdadm --wait /dev/md0");
  ASSERT_TRUE(
      orva::Exists("/sys/class/block/" + std::filesystem::path(partition).filename().string() + "/holders/md0"));
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
  EXPECT_EQ(ORVADiskPortCheck(partition.c_str()), ORVA_DISK_PORT_INTERNAL);
  EXPECT_TRUE(Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK1"));
  EXPECT_EQ(NumbersBySerial(), before);
}

TEST(Disks, ADeviceMapperDeviceIsNoDataDiskAndLeavesItsDiskInternal) {
  const std::string disk = NameOf("DISK2");
  ASSERT_EQ(Shell("dmsetup create t --table '0 2048 linear /dev/" + disk + " 0'"), 0);
  orva::Guard remove([] { EXPECT_EQ(Shell("dmsetup remove t"), 0); });
  Shell("dmsetup mknodes t");
  for (const char* device : {"/dev/mapper/t", "/dev/dm-0"}) {
    const int port = ORVADiskPortCheck(device);
    EXPECT_TRUE(port == ORVA_DISK_PORT_NONE || port == ORVA_DISK_PORT_VIRTUAL) << device << ": " << port;
  }
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
  EXPECT_TRUE(Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK2"));
}

TEST(Disks, AnActiveHostVolumeGroupLeavesItsDiskOutAndAnInactiveOneDoesNot) {
  const std::string disk = NameOf("DISK4");
  const auto before = NumbersBySerial();
  const std::string partition = Partition(disk);
  orva::Guard wipe([&] { Wipe(disk); });
  {
    ASSERT_EQ(
        Shell("pvcreate -ff -y " + partition + " && vgcreate hostvg " + partition + " && lvcreate -y -l1 -n lv hostvg"),
        0);
    orva::Guard remove([&] { EXPECT_EQ(Shell("vgremove -f hostvg && pvremove -ff -y " + partition), 0); });
    EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_NONE);
    EXPECT_EQ(ORVADiskPortCheck(partition.c_str()), ORVA_DISK_PORT_NONE);
    EXPECT_FALSE(Lists(0xFF, "DISK4"));
    ORVADiskId id{};
    EXPECT_EQ(DiskPathParse(partition.c_str(), &id), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);

    // Once nothing of the group is in use, its label is a leftover on a data disk.
    ASSERT_EQ(Shell("vgchange -an hostvg"), 0);
    EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
    EXPECT_TRUE(Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK4"));
  }
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
  EXPECT_EQ(NumbersBySerial(), before);

  // A pool's way: the physical volume is an array on the partition. With the array's superblock at the end, the
  // volume's label is where the partition begins, and still the disk is a data disk.
  ASSERT_EQ(Shell("mdadm --create /dev/md5 --run --force --level=1 --raid-devices=1 --metadata=1.0 " + partition), 0);
  orva::Guard stop([&] { EXPECT_EQ(Shell("mdadm --stop /dev/md5 && mdadm --zero-superblock " + partition), 0); });
  ASSERT_EQ(Shell("pvcreate -ff -y /dev/md5"), 0);
  orva::Guard unlabel([] { EXPECT_EQ(Shell("pvremove -ff -y /dev/md5"), 0); });
  EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL);
  EXPECT_TRUE(Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK4"));
}

TEST(Disks, EveryMemberOfAHostBtrfsIsLeftOut) {
  const std::string first = NameOf("DISK0");
  const std::string second = NameOf("DISK2");
  ASSERT_EQ(Shell("mkfs.btrfs -f -q -d single /dev/" + first + " /dev/" + second), 0);
  orva::Guard wipe([&] {
    Wipe(first);
    Wipe(second);
  });
  std::filesystem::create_directories("/mnt/hostfs");
  // Without udev nothing has told the kernel of the second member; the mount option does.
  const std::string members = "device=/dev/" + second;
  ASSERT_EQ(mount(("/dev/" + first).c_str(), "/mnt/hostfs", "btrfs", 0, members.c_str()), 0) << strerror(errno);
  {
    orva::Guard unmount([] { EXPECT_EQ(umount("/mnt/hostfs"), 0); });
    for (const auto& disk : {first, second}) EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_NONE) << disk;
    EXPECT_EQ(SerialsOf(ORVA_DISK_CONTAINER_ALL_DATA), (std::vector<std::string>{"DISK1", "DISK4"}));
  }
  for (const auto& disk : {first, second}) EXPECT_EQ(ORVADiskPortCheck(disk.c_str()), ORVA_DISK_PORT_INTERNAL) << disk;
}

// The SCSI host of a disk, from its device's sysfs path (".../host2/target2:0:0/2:0:0:0").
std::string HostOf(const std::string& disk) {
  for (const auto& component : std::filesystem::canonical("/sys/block/" + disk + "/device")) {
    const std::string name = component.string();
    if (name.size() > 4 && name.starts_with("host")) return name;
  }
  ADD_FAILURE() << "no SCSI host for " << disk;
  return "";
}

TEST(Disks, APulledDiskLeavesTheOthersTheirNumbersAndComesBackWithItsOwn) {
  const std::string disk = NameOf("DISK1");
  const std::string host = HostOf(disk);
  const auto before = NumbersBySerial();
  ASSERT_EQ(before.count("DISK1"), 1u);
  ASSERT_EQ(Shell("echo 1 >/sys/block/" + disk + "/device/delete"), 0);
  orva::Guard rescan([&] {
    Shell("echo '- - -' >/sys/class/scsi_host/" + host + "/scan");
    Await([] { return Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK1"); });
  });
  ASSERT_TRUE(Await([&] { return !orva::Exists("/sys/block/" + disk); }));

  auto without = before;
  without.erase("DISK1");
  EXPECT_EQ(NumbersBySerial(), without);

  ASSERT_EQ(Shell("echo '- - -' >/sys/class/scsi_host/" + host + "/scan"), 0);
  ASSERT_TRUE(Await([] { return Lists(ORVA_DISK_CONTAINER_INTERNAL, "DISK1"); }));
  rescan.Dismiss();
  EXPECT_EQ(NumbersBySerial(), before);
}

}  // namespace
