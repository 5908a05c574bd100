#include "partition/layout_parse.h"

#include <cctype>
#include <charconv>

#include "base/text.h"

namespace orva::partition {

namespace {

constexpr int kHex = 16;
constexpr int kDecimal = 10;
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnds = "\r\n";
// "<device> <start> <end> <size> <type>", then the type's name.
enum SfdiskField { kDevice, kStart, kEnd, kSize, kType, kSfdiskFields };
// "major minor #blocks name".
enum ProcField { kMajor, kMinor, kBlocks, kName, kProcFields };

// MBR of sector 0: four 16-byte entries from byte 446, each with its type at byte 4; the signature 0x55 0xAA ends it.
constexpr unsigned kEntryTypeBase = 434;  // 446 + 4 - 16: the type of entry n (1 to 4) is at 434 + 16 n
constexpr unsigned kEntrySize = 16;
constexpr int kEntries = 4;
constexpr unsigned kSignature = 510;
constexpr uint8_t kSignatureFirst = 0x55;
constexpr uint8_t kSignatureSecond = 0xAA;
constexpr uint8_t kProtectiveType = 0xEE;
constexpr uint8_t kExtendedTypes[] = {0x05, 0x0F, 0x85};

template <class Int>
std::optional<Int> Number(std::string_view text, int base) {
  Int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

uint8_t EntryType(const uint8_t* sector, int number) { return sector[kEntryTypeBase + kEntrySize * number]; }

bool SameExtent(const PartLayoutPartition& row, const Extent& disk) {
  return row.ullStart == disk.start && row.ullSize == disk.size;
}

}  // namespace

std::optional<SfdiskPartition> ParseSfdiskLine(std::string_view line) {
  line = line.substr(0, line.find_first_of(kLineEnds));
  std::string_view fields[kSfdiskFields];
  std::size_t at = 0;
  for (auto& field : fields) {
    at = line.find_first_not_of(kBlanks, at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
    field = line.substr(at, end - at);
    at = end;
  }
  if (at >= line.size()) return std::nullopt;  // the type's name must follow
  const auto start = Number<uint64_t>(fields[kStart], kDecimal);
  const auto end = Number<uint64_t>(fields[kEnd], kDecimal);
  const auto size = Number<uint64_t>(fields[kSize], kDecimal);
  const auto type = Number<uint32_t>(fields[kType], kHex);
  if (!start || !end || !size || !type) return std::nullopt;
  return SfdiskPartition{*start, *size, *type};
}

bool ListsNoPartition(std::string_view output) {
  int lines = 0;
  for (const auto& line : Split(output, '\n')) {
    if (!TrimLine(line).empty()) ++lines;
  }
  return lines == 1;
}

std::vector<ProcPartition> ParseProcPartitions(std::string_view text) {
  std::vector<ProcPartition> devices;
  for (const auto& line : Split(text, '\n')) {
    const auto fields = Fields(line);
    if (fields.size() != kProcFields) continue;
    const auto major = ParseInt(fields[kMajor]);
    const auto minor = ParseInt(fields[kMinor]);
    const auto blocks = ParseUnsigned(fields[kBlocks]);
    if (!major || !minor || !blocks) continue;  // the heading
    devices.push_back({static_cast<int>(*major), static_cast<int>(*minor), *blocks, fields[kName]});
  }
  return devices;
}

int PartitionNumberOfSuffix(std::string_view suffix) {
  // Disks whose name ends in a digit put a "p" before the partition number.
  if (suffix.size() > 1 && suffix[0] == 'p' && std::isdigit(static_cast<unsigned char>(suffix[1]))) {
    suffix.remove_prefix(1);
  }
  int number = 0;
  std::from_chars(suffix.data(), suffix.data() + suffix.size(), number, kDecimal);
  return number;
}

int MatchRowByExtents(const Extent& first, const Extent& second, bool raid, bool builtin) {
  for (int row = 0; row < ORVA_PART_LAYOUT_COUNT; ++row) {
    const PartLayout& layout = grgAllOrvaPartLayout[row];
    if ((layout.blRAID != 0) != raid || (layout.blBuiltinStorage != 0) != builtin) continue;
    if (SameExtent(layout.parts[0], first) && SameExtent(layout.parts[1], second)) return row;
  }
  return -1;
}

int MatchRowByPartitions(const Extent& first, const Extent& second) {
  for (int row = 0; row < ORVA_PART_LAYOUT_COUNT; ++row) {
    const PartLayout& layout = grgAllOrvaPartLayout[row];
    if (SameExtent(layout.parts[0], first) && layout.parts[0].uiType == first.type &&
        SameExtent(layout.parts[1], second) && layout.parts[1].uiType == second.type) {
      return row;
    }
  }
  return -1;
}

int TableKindOfSector(const uint8_t* sector) {
  if (sector[kSignature] != kSignatureFirst || sector[kSignature + 1] != kSignatureSecond) {
    return PARTITION_TABLE_NONE;
  }
  for (int number = 1; number <= kEntries; ++number) {
    if (EntryType(sector, number) == kProtectiveType) return PARTITION_TABLE_GPT;
  }
  return PARTITION_TABLE_MBR;
}

bool IsExtendedInSector(const uint8_t* sector, int number) {
  if (number < 1 || number > kEntries || EntryType(sector, 1) == kProtectiveType) return false;
  const uint8_t type = EntryType(sector, number);
  for (const uint8_t extended : kExtendedTypes) {
    if (type == extended) return true;
  }
  return false;
}

}  // namespace orva::partition
