// What the layout questions read, as pure functions over text and bytes: sfdisk's partition lines, /proc/partitions,
// partition names, sector 0 and the matching of partitions against the layout rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/partition.h>

namespace orva::partition {

// The appliance's sfdisk: its listings tell the layout of a disk, its command lines write the tables.
constexpr const char* kSfdisk = "/sbin/sfdisk";
// The model key of models whose system sits on built-in storage.
constexpr const char* kBuiltinStorageKey = "support_buildin_storage";
constexpr const char* kProcPartitions = "/proc/partitions";
// MBR types of the layouts' partitions.
constexpr uint16_t kTypeLinux = 0x83;
constexpr uint16_t kTypeSwap = 0x82;
constexpr uint16_t kTypeRaid = 0xFD;

// One partition as sfdisk lists it, in sectors.
struct SfdiskPartition {
  uint64_t start = 0;
  uint64_t size = 0;
  uint32_t type = 0;
};

// A line "<device> <start> <end> <size> <type hex> <type name>"; nothing for any other shape.
std::optional<SfdiskPartition> ParseSfdiskLine(std::string_view line);

// Whether sfdisk's listing of a disk holds only its heading: a readable disk without partitions.
bool ListsNoPartition(std::string_view output);

// One line of /proc/partitions: "major minor #blocks name".
struct ProcPartition {
  int major = 0;
  int minor = 0;
  uint64_t blocks = 0;  // KiB
  std::string name;
};

// The devices of /proc/partitions; the heading and blank lines are none.
std::vector<ProcPartition> ParseProcPartitions(std::string_view text);

// The partition number of what follows a disk's name in a partition's name ("3" of sda3, "p3" of nvme0n1p3); 0 for
// the whole disk.
int PartitionNumberOfSuffix(std::string_view suffix);

// Start and size of one partition, as read from sysfs or sfdisk.
struct Extent {
  uint64_t start = 0;
  uint64_t size = 0;
  uint32_t type = 0;
};

// The first row whose RAID and built-in flags are these and whose partitions 1 and 2 start and end as given (types
// not compared); -1 when none.
int MatchRowByExtents(const Extent& first, const Extent& second, bool raid, bool builtin);
// The first row whose partitions 1 and 2 equal start, size and type, whatever its flags; -1 when none.
int MatchRowByPartitions(const Extent& first, const Extent& second);

// The kind of partition table of sector 0 (a PartitionTableKind).
int TableKindOfSector(const uint8_t* sector);
// Whether the MBR entry of partition 1 to 4 of sector 0 is an extended one; a GPT disk has none.
bool IsExtendedInSector(const uint8_t* sector, int number);

}  // namespace orva::partition
