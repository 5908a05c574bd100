/*
 * Turns a command line into a Command, then a Command and a snapshot of a disk into a Plan or a
 * sentence of refusal. ParseCommand feeds the arguments to ReadOption, which fills the Command and
 * notes in Seen what was asked, and one action is chosen once the line is read. PlanCommand picks
 * the planner for that action; the planners check numbers, types, limits and overlaps before they
 * return any change. Nothing here touches a device: the caller reads the Disk first and carries
 * out the Plan, dropping kernel numbers before it writes the table. The remaining functions help
 * that caller compare kernel numbers, map types and format output.
 */
#include "dialect.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/text.h"

namespace orva::sfdisk {

namespace {

constexpr int kHexBase = 16;
constexpr unsigned kMbrTypeMax = 0xFF;

// GPT type GUIDs of the layouts' MBR types.
struct GptType {
  unsigned mbr;
  std::string_view guid;
};
// Read in both directions, by GptTypeOf and MbrTypeOf, so an MBR type and a GUID each stand in one
// row. A type without a row is refused when a partition is made or retyped on GPT.
constexpr GptType kGptTypes[] = {
    {kTypeRaid, "A19D880F-05FC-4D3B-A006-743F0F84911E"},
    {kTypeLinux, "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
    {kTypeSwap, "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"},
};

// The whole text must be hexadecimal digits: "fd" gives 253, while "0xfd" stops at the x and is
// refused, as is a value too large for unsigned.
std::optional<unsigned> ParseHex(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, kHexBase);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Zero is refused, so that 0 in Command::number can keep meaning "not given". The range is checked
// before the cast to int, which therefore cannot lose bits.
std::optional<int> ParseNumber(std::string_view text) {
  const auto value = ParseInt(text);
  if (!value || *value < 1 || *value > kMaxPartitionNumber) return std::nullopt;
  return static_cast<int>(*value);
}

// "a:b" with a <= b, or "-1" for every number.
bool ParseRange(std::string_view text, Command& command) {
  if (text == "-1") {
    command.first = 1;
    command.last = kMaxPartitionNumber;
    return true;
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  // Both ends must pass before the command is touched: "3:5" sets 3 and 5, "5:3" changes nothing.
  const auto first = ParseNumber(text.substr(0, colon));
  const auto last = ParseNumber(text.substr(colon + 1));
  if (!first || !last || *first > *last) return false;
  command.first = *first;
  command.last = *last;
  return true;
}

// What each option's presence says; the action is decided when all are read.
struct Seen {
  // The type needs a flag of its own because Command::type starts as kTypeLinux: "-t83" would
  // otherwise look like no -t at all, and a retype would be lost.
  bool list = false, fresh = false, remove = false, fastDelete = false, type = false;
};

// Reads one option; false when it is not one of the dialect's or its value is bad.
bool ReadOption(std::string_view option, const std::vector<std::string_view>& arguments, size_t& index,
                Command& command, Seen& seen) {
  // Accepted and without effect: sectors are the only unit; the kernel is always told through partx, never by a
  // re-read; alignment is the caller's (the appliance's -A only moves a start to a boundary, a hint we drop).
  static constexpr std::string_view kNoEffect[] = {"", "-uS", "-q", "-f", "-F", "-A", "--no-reread"};
  // Whole-word matches come before the switch on the letter, so a listed option with something
  // attached, such as "-A8", is not dropped here and fails as unknown.
  if (std::ranges::find(kNoEffect, option) != std::end(kNoEffect)) return true;
  if (option == "-l") return seen.list = true;
  if (option == "-M1") return seen.fresh = true;
  if (option == "-D") return seen.remove = true;
  if (option == "-E") return command.extended = true;
  if (option == "--fast-delete") {
    // The index is the caller's loop counter; moving it on here keeps the value from being read as
    // the next option.
    if (++index >= arguments.size()) return false;
    return (seen.fastDelete = ParseRange(arguments[index], command));
  }
  if (option.size() < 2 || option[0] != '-') return false;
  std::string_view value = option.substr(2);
  switch (option[1]) {
    case 'N': {
      // "-N3" and "-N 3" mean the same. The other lettered options take their value attached only.
      if (value.empty()) {
        if (++index >= arguments.size()) return false;
        value = arguments[index];
      }
      const auto number = ParseNumber(value);
      if (number) command.number = *number;
      return number.has_value();
    }
    case 'j':
    case 'o': {
      // The value is stored as an optional, so "-j0" still counts as a placement and differs from
      // no -j.
      const auto sectors = ParseUnsigned(value);
      if (!sectors) return false;
      (option[1] == 'j' ? command.jump : command.start) = sectors;
      return true;
    }
    case 'z': {
      // Clears any size given earlier on the line, since an absent size is what PlanCreate takes
      // as "up to the limit".
      if (value == "-1") return (command.size = std::nullopt, true);
      const auto sectors = ParseUnsigned(value);
      command.size = sectors;
      return sectors.has_value();
    }
    case 't': {
      const auto type = ParseHex(value);
      if (type) command.type = *type;
      return (seen.type = type.has_value());
    }
    default:
      return false;
  }
}

// The end of the partition before number n: the highest existing number below n; 0 before the first.
uint64_t EndBefore(const Disk& disk, int number) {
  // The list need not be sorted, and "before" goes by number, not by place on the disk. The end is
  // exclusive, so it is the first sector after that partition: start 2048 with 1000 sectors gives
  // 3048.
  uint64_t end = 0;
  int below = 0;
  for (const auto& partition : disk.partitions) {
    if (partition.number < number && partition.number > below) {
      below = partition.number;
      end = partition.start + partition.size;
    }
  }
  return end;
}

// The pointer leads into disk.partitions, so it holds only while that vector lives unchanged; null
// when the number is not in the table.
const Partition* Find(const Disk& disk, int number) {
  const auto found = std::ranges::find(disk.partitions, number, &Partition::number);
  return found == disk.partitions.end() ? nullptr : &*found;
}

// Decided by label and number alone, so it also answers for numbers that are not in the table yet.
// On GPT, number 5 is an ordinary partition.
bool IsLogical(const Disk& disk, int number) { return disk.label == Label::kMbr && number > kMbrPrimaryMax; }

// The MBR types of an extended partition: CHS-addressed, LBA-addressed (what -E makes) and Linux's own.
constexpr unsigned kExtendedTypes[] = {0x05, kTypeExtended, 0x85};

bool IsExtended(const Partition& partition) {
  return std::ranges::find(kExtendedTypes, partition.type) != std::end(kExtendedTypes);
}

const Partition* ExtendedOf(const Disk& disk) {
  if (disk.label != Label::kMbr) return nullptr;
  const auto found = std::ranges::find_if(
      disk.partitions, [](const Partition& p) { return p.number <= kMbrPrimaryMax && IsExtended(p); });
  return found == disk.partitions.end() ? nullptr : &*found;
}

int HighestLogical(const Disk& disk) {
  int highest = 0;
  for (const auto& partition : disk.partitions) {
    if (IsLogical(disk, partition.number)) highest = std::max(highest, partition.number);
  }
  return highest;
}

// The kernel numbers that deleting these partitions takes away: the numbers, and with an extended partition every
// logical one.
std::vector<int> DropsOf(const Disk& disk, const std::vector<int>& deletes) {
  // With the kernel showing 1, 4, 5 and 6, deleting an extended partition 4 drops 4, 5 and 6.
  // Numbers the kernel does not show are left out, as there is nothing to forget.
  const bool extended = std::ranges::any_of(deletes, [&](int number) {
    const Partition* partition = Find(disk, number);
    return partition && IsExtended(*partition) && disk.label == Label::kMbr;
  });
  std::vector<int> drops;
  for (const int number : disk.kernelNumbers) {
    const bool deleted = std::ranges::find(deletes, number) != deletes.end();
    if (deleted || (extended && IsLogical(disk, number))) drops.push_back(number);
  }
  std::ranges::sort(drops);
  return drops;
}

// Deleting a logical partition renumbers the ones after it, so only the last ones may go.
std::optional<std::string> RenumberingOf(const Disk& disk, const std::vector<int>& deletes) {
  // Deleting the extended partition takes every logical one with it, so none remains to be
  // renumbered.
  const Partition* extended = ExtendedOf(disk);
  if (extended && std::ranges::find(deletes, extended->number) != deletes.end()) return std::nullopt;
  const int highest = HighestLogical(disk);
  for (const int number : deletes) {
    if (!IsLogical(disk, number)) continue;
    // With 5, 6 and 7 present, deleting 6 alone is refused because of 7, while deleting 6 and 7
    // together passes.
    for (int after = number + 1; after <= highest; ++after) {
      if (std::ranges::find(deletes, after) == deletes.end()) {
        return Format("logical partition %d is followed by partition %d, which would be renumbered", number, after);
      }
    }
  }
  return std::nullopt;
}

// Ends are exclusive, so neighbours that touch do not overlap: 2048 with 1000 sectors and a start
// of 3048 are both kept.
bool Overlaps(const Partition& a, const Partition& b) {
  return a.start < b.start + b.size && b.start < a.start + a.size;
}

// Plans a partition from a command that ParseCommand accepted, replacing one that already has the
// number. The checks build on each other: the start needs the label and number settled, and the
// size needs a start within the limit.
std::variant<Plan, std::string> PlanCreate(const Command& command, const Disk& disk) {
  if (disk.label == Label::kNone) return std::string("the disk has no partition table");
  const int number = command.number;
  const bool logical = IsLogical(disk, number);
  const Partition* extended = ExtendedOf(disk);
  if (command.extended && disk.label != Label::kMbr) return std::string("an extended partition needs an MBR table");
  if (command.extended && number > kMbrPrimaryMax) return std::string("an extended partition must be primary");
  // From here on a logical number implies that extended is not null; the limits below dereference
  // it on that ground.
  if (logical && !extended) return std::string("a logical partition needs an extended partition");
  const Partition* taken = Find(disk, number);
  if (logical) {
    // Logical numbers have no gaps: with 5 and 6 present, 7 may be made but 8 may not. With none,
    // the maximum falls back to 4 and the next is 5.
    const int next = std::max(HighestLogical(disk), kMbrPrimaryMax) + 1;
    if (number > next) return Format("logical partition %d cannot be made before partition %d", number, next);
  }

  // -E wins over a type given with -t.
  Partition made{.number = number, .type = command.extended ? kTypeExtended : command.type};
  if (disk.label == Label::kGpt && !GptTypeOf(made.type)) return Format("type %x has no GPT counterpart", made.type);
  // An MBR entry holds the type in one byte, but ParseHex accepts larger values.
  if (disk.label == Label::kMbr && made.type > kMbrTypeMax) return Format("type %x is not an MBR type", made.type);
  // -o is taken as it stands; -j counts from the end of the lower-numbered neighbour. After a
  // partition at 2048 with 1000 sectors, "-j8" starts at 3056.
  made.start = command.start ? *command.start : EndBefore(disk, number) + command.jump.value_or(0);
  if (logical && made.start <= extended->start)
    return std::string("a logical partition must start inside the extended one");
  // The last sector the partition may occupy, inclusive. An extended partition at 1000 with 500
  // sectors gives 1499 to the logical ones in it; an MBR primary stops at the label's reach even
  // if the disk goes on.
  const uint64_t limit = logical
                             ? extended->start + extended->size - 1
                             : std::min(disk.lastUsable, disk.label == Label::kMbr ? kMbrLastSector : disk.lastUsable);
  if (made.start == 0 || made.start > limit)
    return Format("start %llu is outside the disk", static_cast<unsigned long long>(made.start));
  // The limit is inclusive, hence the + 1: start 1100 and limit 1499 leave 400 sectors. The
  // subtraction cannot wrap, because a start beyond the limit has been refused above.
  made.size = command.size ? *command.size : limit - made.start + 1;
  if (made.size == 0 || made.start + made.size - 1 > limit) {
    return Format("partition %d does not fit: start %llu, %llu sectors", number,
                  static_cast<unsigned long long>(made.start), static_cast<unsigned long long>(made.size));
  }

  Plan plan;
  if (taken) {
    plan.deletes = {number};
    // Replacing a partition is a deletion first, so a logical one with others after it is refused
    // here too.
    if (auto refused = RenumberingOf(disk, plan.deletes)) return *refused;
  }
  for (const auto& other : disk.partitions) {
    if (other.number == number) continue;
    // Replacing the extended partition removes its logical ones, so they cannot be in the way.
    if (taken && IsExtended(*taken) && IsLogical(disk, other.number)) continue;
    // Logical partitions lie inside the extended one by design, so on MBR primaries are compared
    // with primaries and logical ones with logical ones. GPT has a single level.
    const bool sameLevel = disk.label == Label::kGpt || IsLogical(disk, other.number) == logical;
    if (sameLevel && Overlaps(made, other))
      return Format("partition %d would overlap partition %d", number, other.number);
  }
  plan.create = made;
  plan.drops = DropsOf(disk, plan.deletes);
  // A number the kernel still shows from a table changed behind its back would keep its old place and size.
  if (std::ranges::find(disk.kernelNumbers, number) != disk.kernelNumbers.end() &&
      std::ranges::find(plan.drops, number) == plan.drops.end()) {
    // This happens when the table lacks the number but the kernel has it, say a stale 3 when 3 is
    // being made. Inserting in order keeps the list ascending, which Ranges needs to join
    // neighbours.
    plan.drops.insert(std::ranges::upper_bound(plan.drops, number), number);
  }
  return plan;
}

std::variant<Plan, std::string> PlanDeletes(std::vector<int> deletes, const Disk& disk) {
  // Highest first, so that no deletion shifts a logical number still waiting in the list, and
  // logical partitions go before the extended one that holds them.
  std::ranges::sort(deletes, std::greater<>());
  if (auto refused = RenumberingOf(disk, deletes)) return *refused;
  Plan plan;
  plan.drops = DropsOf(disk, deletes);
  // Moved last, since the calls above still read the list.
  plan.deletes = std::move(deletes);
  return plan;
}

// MBR cannot reach beyond 2 TiB: a partition to the end of a larger disk would silently end there.
Label FreshLabelOf(const Disk& disk) { return disk.sectors - 1 > kMbrLastSector ? Label::kGpt : Label::kMbr; }

// For plans that start a new table: no old partition survives it, so every number the kernel shows
// must go, whatever the old table said.
std::vector<int> SortedKernelNumbers(const Disk& disk) {
  std::vector<int> numbers = disk.kernelNumbers;
  std::ranges::sort(numbers);
  return numbers;
}

}  // namespace

std::variant<Command, std::string> ParseCommand(const std::vector<std::string_view>& arguments) {
  Command command;
  Seen seen;
  std::vector<std::string_view> disks;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // The disk may stand anywhere on the line, as any argument that begins with a slash, unless an
    // option has already taken that argument as its value.
    if (!argument.empty() && argument[0] == '/') {
      disks.push_back(argument);
      continue;
    }
    if (!ReadOption(argument, arguments, index, command, seen))
      return Format("bad option '%.*s'", static_cast<int>(argument.size()), argument.data());
  }
  if (disks.size() != 1) return std::string("name one disk");
  command.disk = disks.front();

  // Tests whether the options were given, not their values, so "-j0" asks for a partition.
  const bool placed = command.jump || command.start;
  // Placement and type are not counted, since they are also details of other actions. They decide
  // only when none of these four is present, placement first: "-N3 -j0 -tfd" creates partition 3
  // as fd, while "-N3 -tfd" retypes it.
  const int actions = seen.list + seen.fresh + seen.remove + seen.fastDelete;
  if (actions > 1) return std::string("options ask for more than one action");
  if (seen.list) {
    command.action = Action::kList;
  } else if (seen.fresh) {
    command.action = Action::kFreshTable;
  } else if (seen.fastDelete) {
    command.action = Action::kFastDelete;
  } else if (seen.remove) {
    command.action = Action::kDelete;
  } else if (placed) {
    command.action = Action::kCreate;
  } else if (seen.type) {
    command.action = Action::kSetType;
  } else {
    return std::string("no action asked");
  }
  // A list may go without a number and then shows the whole disk; a fast delete has its own range,
  // and a fresh table concerns no single partition.
  const bool needsNumber =
      command.action == Action::kDelete || command.action == Action::kCreate || command.action == Action::kSetType;
  if (needsNumber && command.number == 0) return std::string("-N names no partition");
  if (command.jump && command.start) return std::string("-j and -o both place the partition");
  return command;
}

std::variant<Plan, std::string> PlanCommand(const Command& command, const Disk& disk) {
  switch (command.action) {
    case Action::kCreate: {
      if (disk.label != Label::kNone) return PlanCreate(command, disk);
      // A blank disk gets a table first, as a fresh one would be.
      Disk blank{.label = FreshLabelOf(disk), .sectors = disk.sectors, .kernelNumbers = disk.kernelNumbers};
      // GPT keeps a copy of its header and entries in the last 33 sectors, so the last usable one
      // is the count less 34: 5,000,000,000 sectors give 4,999,999,966. On MBR the last sector
      // itself is usable, and PlanCreate applies the label's reach.
      blank.lastUsable = blank.label == Label::kGpt ? disk.sectors - kGptFirstLba : disk.sectors - 1;
      auto planned = PlanCreate(command, blank);
      if (auto* plan = std::get_if<Plan>(&planned)) {
        plan->freshLabel = blank.label;
        // PlanCreate saw an empty table and listed at most the new number; the fresh label removes
        // everything, so the full list replaces it.
        plan->drops = SortedKernelNumbers(disk);
      }
      return planned;
    }
    case Action::kDelete:
      // Deleting a partition that is not there yields an empty plan, which the caller treats as
      // success, whereas retyping a missing one is refused.
      if (!Find(disk, command.number)) return Plan{};
      return PlanDeletes({command.number}, disk);
    case Action::kFastDelete: {
      std::vector<int> deletes;
      for (const auto& partition : disk.partitions) {
        // Only numbers in the table are collected, so a range may name missing ones, and a range
        // that matches nothing gives an empty plan.
        if (partition.number >= command.first && partition.number <= command.last) deletes.push_back(partition.number);
      }
      return PlanDeletes(std::move(deletes), disk);
    }
    case Action::kFreshTable: {
      return Plan{.freshLabel = FreshLabelOf(disk), .drops = SortedKernelNumbers(disk)};
    }
    case Action::kSetType: {
      const Partition* partition = Find(disk, command.number);
      if (!partition) return Format("no partition %d", command.number);
      if (disk.label == Label::kGpt && !GptTypeOf(command.type))
        return Format("type %x has no GPT counterpart", command.type);
      // Start and size are copied along unchanged. The plan has no drops, because the partition
      // keeps its place and the kernel may go on using it.
      Partition retyped = *partition;
      retyped.type = command.type;
      return Plan{.retype = retyped};
    }
    case Action::kList:
      break;
  }
  return Plan{};
}

bool SizeShown(const Partition& partition) { return !IsExtended(partition); }

std::vector<int> StillShown(const std::vector<int>& dropped, const std::vector<int>& kernel) {
  std::vector<int> shown;
  for (const int number : dropped) {
    if (std::ranges::find(kernel, number) != kernel.end()) shown.push_back(number);
  }
  return shown;
}

// The complement of StillShown: each dropped number lands in one of the two lists. The kernel's
// numbers must be read after the drop was tried, or the answer describes the state before it.
std::vector<int> Forgotten(const std::vector<int>& dropped, const std::vector<int>& kernel) {
  std::vector<int> gone;
  for (const int number : dropped) {
    if (std::ranges::find(kernel, number) == kernel.end()) gone.push_back(number);
  }
  return gone;
}

// The view points into the constant table, so it stays valid for the whole run.
std::optional<std::string_view> GptTypeOf(unsigned mbrType) {
  const auto found = std::ranges::find(kGptTypes, mbrType, &GptType::mbr);
  if (found == std::end(kGptTypes)) return std::nullopt;
  return found->guid;
}

unsigned MbrTypeOf(std::string_view gptType) {
  for (const auto& [mbr, guid] : kGptTypes) {
    // GUIDs are compared without regard to case, and a text of another length never matches.
    if (std::ranges::equal(guid, gptType, [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return mbr;
  }
  return 0;
}

std::string PartitionPath(std::string_view disk, int number) {
  // The cast matters because isdigit is undefined for negative values, which a plain char can
  // hold.
  const bool digit = !disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back()));
  return std::string(disk) + (digit ? "p" : "") + std::to_string(number);
}

std::string ListLine(std::string_view disk, const Partition& partition, std::string_view typeName) {
  // The type name is printed with an explicit length, since a string_view need not end in a null
  // character.
  return Format("%s %llu %llu %llu %x %.*s", PartitionPath(disk, partition.number).c_str(),
                static_cast<unsigned long long>(partition.start),
                static_cast<unsigned long long>(partition.start + partition.size - 1),
                static_cast<unsigned long long>(partition.size), partition.type, static_cast<int>(typeName.size()),
                typeName.data());
}

std::vector<std::pair<int, int>> Ranges(const std::vector<int>& ascending) {
  std::vector<std::pair<int, int>> ranges;
  for (const int number : ascending) {
    // Only the last range is looked at, so the input must be ascending: {5, 4} would give two
    // ranges instead of one. An empty list gives no ranges, and the caller then runs no partx.
    if (!ranges.empty() && ranges.back().second + 1 == number) {
      ranges.back().second = number;
    } else {
      ranges.emplace_back(number, number);
    }
  }
  return ranges;
}

}  // namespace orva::sfdisk
