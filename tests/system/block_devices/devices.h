// Helpers of the block-device system tests: disks found by serial, the partition table as stock sfdisk dumps it,
// arrays as mdadm and md sysfs show them, pulled and returned disks, checksums of data on a device, and what the
// registry and the scrubbing files hold for an array.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>

#include "base/owned.h"
#include "support/await.h"

namespace blockdev {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kSectorsPerMiB = 2048;
constexpr uint64_t kMiB = 1024 * 1024;

// The disks of this program's guest, by serial (tests/system/CMakeLists.txt gives them in this order).
inline constexpr const char* kHugeDisk = "DISK0";    // 4 TiB, for GPT
inline constexpr const char* kLayoutDisk = "DISK1";  // room for every layout version
// Disks of 4.5 GiB and 256 MiB: partition 3 of layout 8 is a small, quickly synced member.
inline constexpr const char* kMemberDisks[] = {"DISK2", "DISK3", "DISK4", "DISK5", "DISK6", "DISK7"};

using orva::test::Await;

// A command line of the shell; its exit status.
int Shell(const std::string& line);
// A command line of the shell; its standard output.
std::string Output(const std::string& line);

// The kernel name ("sdc") of the disk with this serial, or "" when it is not there.
std::string DiskBySerial(const std::string& serial);
// Waits up to about 20 s for a device node to appear.
bool AwaitNode(const std::string& path);
// Waits up to about 20 s for a path to go away.
bool AwaitGone(const std::string& path);
// "/dev/<disk>".
inline std::string DevOf(const std::string& disk) { return "/dev/" + disk; }
// "/dev/<disk><number>".
std::string PartitionOf(const std::string& disk, int number);
// The disk's kernel name of "/dev/<disk><number>".
std::string DiskOf(const std::string& partition);

// One partition as `sfdisk --dump` lists it.
struct Slice {
  uint64_t start = 0;
  uint64_t size = 0;
  std::string type;
  bool operator==(const Slice&) const = default;
};
struct Table {
  std::string label;  // "dos" or "gpt"
  std::map<int, Slice> partitions;
  bool operator==(const Table&) const = default;
};
Table Dump(const std::string& disk);
// The size of a block device in sectors.
uint64_t SectorsOf(const std::string& device);

// The partitions of layout 8 on a member disk, unless it has them; answers "/dev/<disk>3".
std::string DataPartition(const std::string& serial);
// The data partitions of the first count member disks.
std::vector<std::string> DataPartitions(std::size_t count);

// A string list of the C interface.
orva::Owned<OLIBCSzList> ListOf(const std::vector<std::string>& items);

// The array's record, or null when none runs there.
orva::Owned<RAIDInfo> Array(const std::string& md);

// What RAIDCreate gets for an array of that level over the members, each giving sizeMiB; the md path must outlive it.
RAIDCreateArgs CreateArgs(const std::string& md, uint32_t level, const OLIBCSzList* members, int raidDevices,
                          uint64_t sizeMiB, int resync = 1);
// What `mdadm --detail --export` tells of an array (MD_LEVEL, MD_DEVICES, MD_UUID, ...).
std::map<std::string, std::string> Detail(const std::string& md);
// The array size in KiB as `mdadm --detail` prints it ("Array Size : N"); 0 when none runs.
uint64_t DetailArraySizeKiB(const std::string& md);
// The members of an array as md sysfs lists them ("sdc3" -> "in_sync", ...).
std::map<std::string, std::string> MemberStates(const std::string& md);
// The first line of an md sysfs attribute of the array, trimmed; "" when it cannot be read.
std::string MdAttribute(const std::string& md, const char* attribute);
// True when /proc/mdstat lists the array.
bool InMdstat(const std::string& md);
// True when `mdadm -E` finds an md superblock on the device.
bool HasSuperblock(const std::string& device);
// Waits for the array's sync through the library's own wait; true when it ended with the array normal or degraded.
bool WaitSync(const std::string& md);
// Stops an array and wipes the superblocks of the partitions, whatever state they are in: the clean-up of a test.
void Scrap(const std::string& md, const std::vector<std::string>& partitions);

// Fills the first MiB of a device with random data; answers their checksum.
std::string FillRandom(const std::string& device, uint64_t mib);
// The sha256 of the first MiB of a device.
std::string Checksum(const std::string& device, uint64_t mib);

// Pulls a SATA disk out as if unplugged; answers its SCSI host ("host3").
std::string Pull(const std::string& disk);
// Rescans the host and waits for the disk with the serial to come back with its partition 3; answers its (maybe new)
// kernel name.
std::string PutBack(const std::string& host, const std::string& serial);

// N of "/dev/md<N>".
int MdNumber(const std::string& md);
// The owner that /var/lib/space/space_resource records for md id N; "" when the id is free.
std::string RegistryMdOwner(int number);
// True when the registry holds md id N.
bool RegistryHoldsMd(int number);
// True when a scrubbing file holds the section "md<N>".
bool ScrubbingHoldsMd(int number);

}  // namespace blockdev
