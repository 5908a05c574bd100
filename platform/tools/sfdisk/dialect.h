// The appliance's sfdisk dialect: its command lines, and what they ask of a disk's table. Pure, so that every command
// line and every decision is tested without a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orva::sfdisk {

// Positions and sizes are 512-byte sectors.
constexpr uint64_t kSectorBytes = 512;
// The last sector that an MBR entry can reach; larger disks get a GPT table.
constexpr uint64_t kMbrLastSector = 0xFFFFFFFFULL;
// The first usable sector of a fresh GPT table: the protective MBR, the header and 128 entries of 128 bytes.
constexpr uint64_t kGptFirstLba = 34;
// The highest partition number the dialect names; a range "-1" means 1 to this.
constexpr int kMaxPartitionNumber = 128;
// MBR numbers 1 to 4 are primary; 5 and up are logical, inside the extended partition.
constexpr int kMbrPrimaryMax = 4;
// MBR types of the appliance's layouts, and the extended partition that -E makes.
constexpr unsigned kTypeLinux = 0x83;
constexpr unsigned kTypeSwap = 0x82;
constexpr unsigned kTypeRaid = 0xFD;
constexpr unsigned kTypeExtended = 0x0F;

enum class Action { kCreate, kDelete, kFreshTable, kFastDelete, kSetType, kList };

// One command line of the dialect, as its options say.
struct Command {
  Action action = Action::kList;
  std::string disk;
  int number = 0;                 // -N; 0 when not given
  std::optional<uint64_t> jump;   // -j: sectors after the end of the previous partition
  std::optional<uint64_t> start;  // -o: absolute start
  std::optional<uint64_t> size;   // -z; nothing (or -z-1) for the rest of the disk
  unsigned type = kTypeLinux;     // -t, hexadecimal
  bool extended = false;          // -E
  int first = 0, last = 0;        // --fast-delete range
};

// The command a line asks for, or why it is not one of the dialect's.
std::variant<Command, std::string> ParseCommand(const std::vector<std::string_view>& arguments);

enum class Label { kNone, kMbr, kGpt };

struct Partition {
  int number = 0;
  uint64_t start = 0;
  uint64_t size = 0;
  unsigned type = 0;  // the MBR type; on GPT the MBR type of the GPT type, 0 when it has none
  auto operator<=>(const Partition&) const = default;
};

// A disk as it stands: its table and what the kernel knows of it.
struct Disk {
  Label label = Label::kNone;
  uint64_t sectors = 0;     // the whole disk
  uint64_t lastUsable = 0;  // the last sector a partition may use under this label
  std::vector<Partition> partitions;
  std::vector<int> kernelNumbers;  // partitions the kernel shows in sysfs
};

// The changes of one command, in the order they are made. The kernel forgets the dropped numbers before the table is
// written (refused while one is in use) and learns the created one after.
struct Plan {
  std::optional<Label> freshLabel;
  std::vector<int> deletes;  // highest first: logical partitions go with the extended one
  std::optional<Partition> create;
  std::optional<Partition> retype;  // number and new type
  std::vector<int> drops;           // ascending
  bool Empty() const { return !freshLabel && deletes.empty() && !create && !retype; }
};

std::variant<Plan, std::string> PlanCommand(const Command& command, const Disk& disk);

// Whether the kernel shows the partition's size as the table has it: an extended partition shows only the sectors
// of its first link, so its start alone tells that the kernel knows it.
bool SizeShown(const Partition& partition);
// The dropped numbers that the kernel still shows: a partition in use cannot be forgotten, and then the table must
// stay as it is.
std::vector<int> StillShown(const std::vector<int>& dropped, const std::vector<int>& kernel);
// The dropped numbers that the kernel no longer shows, to tell it of again when a change is refused.
std::vector<int> Forgotten(const std::vector<int>& dropped, const std::vector<int>& kernel);

// GPT's counterparts of the MBR types of the layouts; nothing for a type without one.
std::optional<std::string_view> GptTypeOf(unsigned mbrType);
// The MBR type of a GPT type, 0 when it has none.
unsigned MbrTypeOf(std::string_view gptType);

// "/dev/sda" 3 gives "/dev/sda3"; a disk whose name ends in a digit takes a "p": "/dev/nvme0n1p3".
std::string PartitionPath(std::string_view disk, int number);
// "<partition path> <start> <end> <size> <type hex> <type name>", end inclusive.
std::string ListLine(std::string_view disk, const Partition& partition, std::string_view typeName);
// Consecutive numbers joined into ranges for partx: {3, 4, 5, 7} gives {{3, 5}, {7, 7}}.
std::vector<std::pair<int, int>> Ranges(const std::vector<int>& ascending);

}  // namespace orva::sfdisk
