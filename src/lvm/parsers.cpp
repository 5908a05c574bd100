/*
 * Turns the text of vgs, lvs, pvs, dmsetup and the mount table into typed values, and derives
 * paths and clean-up decisions from them. LinesOf cuts the output into lines, and the line parsers
 * pick fields by position. A line that lacks a field or a required number yields nothing, so that
 * callers can skip it. No tool is run here: CleanLeftovers, too, receives its listing, its
 * permission and its wiping as functions.
 */
#include "lvm/parsers.h"

#include <orva/storage/lvm.h>

#include "base/text.h"

namespace orva::lvm {
namespace {

constexpr std::string_view kDev = "/dev/";
constexpr std::string_view kGroupNamePrefix = "vg";
constexpr std::string_view kMapperFolder = "/dev/mapper/";

// The enumerators of these enums are field positions, so their order must match the column list of
// the query that printed the line; the last one is the number of fields needed.
enum GroupFields { kGroupName, kGroupUuid, kGroupSize, kGroupFree, kGroupExtent, kGroupFieldCount };
enum VolumeFields { kVolumeName, kVolumeUuid, kVolumeSize, kVolumeFieldCount };
enum PhysicalFields { kPvName, kPvGroup, kPvGroupUuid, kPvCount, kPvAttr, kPvFieldCount };
enum SizeFields { kSizeName, kSizeDev, kSizePv, kSizePeStart, kSizePeCount, kSizeFieldCount };
enum OwnerFields { kOwnerPv, kOwnerGroup, kOwnerVolume, kOwnerFieldCount };
enum MountFields { kMountDevice, kMountPoint, kMountType, kMountFieldCount };

// Letters of pv_attr by position.
struct AttributeLetter {
  std::size_t position;
  char letter;
  uint32_t bit;
};
constexpr AttributeLetter kAttributeLetters[] = {
    {0, 'a', LVM_PV_ALLOCATABLE},
    {1, 'x', LVM_PV_EXPORTED},
    {2, 'm', LVM_PV_MISSING},
};

constexpr int kOctalBase = 8;
constexpr std::size_t kOctalDigits = 3;

// The pieces of a line between blanks and "|", as vgs prints them with a separator.
std::vector<std::string> BarFields(std::string_view line) {
  // Empty fields vanish here and later ones move up, so this suits only lines whose columns are
  // all filled. The pvs lines, which may have empty columns, are cut with Split instead.
  std::vector<std::string> fields;
  for (const std::string& piece : Fields(line)) {
    for (std::string& field : Split(piece, '|')) {
      if (!field.empty()) fields.push_back(std::move(field));
    }
  }
  return fields;
}

// Decodes the "\040" escapes with which the mount table writes blanks, tabs and backslashes.
std::string Unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // All three digits must lie within the field; a backslash nearer to its end is copied as it
    // stands.
    if (field[i] == '\\' && i + kOctalDigits < field.size()) {
      const std::string_view digits = field.substr(i + 1, kOctalDigits);
      bool octal = true;
      int value = 0;
      for (const char digit : digits) {
        octal = octal && digit >= '0' && digit <= '7';
        // For the digits 040 the value runs 0, 4, 32, the code of a blank. After a digit that is
        // not octal the value is meaningless and goes unused.
        value = value * kOctalBase + (digit - '0');
      }
      if (octal) {
        text += static_cast<char>(value);
        i += kOctalDigits;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

std::string DoubledDashes(std::string_view name) {
  std::string text;
  for (const char c : name) {
    text += c;
    if (c == '-') text += '-';
  }
  return text;
}

}  // namespace

std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines = Split(text, '\n');
  // Only one empty piece goes, so blank lines elsewhere in the output stay and callers must cope
  // with them.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<uint64_t> LeadingNumber(std::string_view text) {
  text = Trim(text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  return ParseUnsigned(text.substr(0, digits));
}

std::optional<GroupLine> ParseGroupLine(std::string_view line) {
  const auto fields = BarFields(line);
  if (fields.size() < kGroupFieldCount) return std::nullopt;
  const auto size = LeadingNumber(fields[kGroupSize]);
  const auto free = LeadingNumber(fields[kGroupFree]);
  const auto extent = LeadingNumber(fields[kGroupExtent]);
  if (!size || !free || !extent) return std::nullopt;
  return GroupLine{fields[kGroupName], fields[kGroupUuid], *size, *free, *extent};
}

std::optional<VolumeLine> ParseVolumeLine(std::string_view line) {
  const auto fields = BarFields(line);
  if (fields.size() < kVolumeFieldCount) return std::nullopt;
  const auto size = LeadingNumber(fields[kVolumeSize]);
  if (!size) return std::nullopt;
  return VolumeLine{fields[kVolumeName], fields[kVolumeUuid], *size};
}

uint32_t AttributeBits(std::string_view attr) {
  uint32_t bits = 0;
  for (const AttributeLetter& letter : kAttributeLetters) {
    // For "a-m" positions 0 and 2 match, which gives LVM_PV_ALLOCATABLE | LVM_PV_MISSING; a text
    // too short for a position leaves that bit clear.
    if (letter.position < attr.size() && attr[letter.position] == letter.letter) bits |= letter.bit;
  }
  return bits;
}

std::optional<PhysicalLine> ParsePhysicalLine(std::string_view line) {
  const auto fields = Split(TrimLine(line), '|');
  if (fields.size() < kPvFieldCount || fields[kPvName].empty()) return std::nullopt;
  PhysicalLine pv{.name = fields[kPvName], .groupUuid = fields[kPvGroupUuid]};
  // A group of another name leaves groupPath empty while its UUID is kept, so an empty path alone
  // does not mean a PV without a group.
  if (StartsWith(fields[kPvGroup], kGroupNamePrefix)) pv.groupPath = std::string(kDev) + fields[kPvGroup];
  pv.pvCount = static_cast<int32_t>(LeadingNumber(fields[kPvCount]).value_or(0));
  pv.attr = AttributeBits(Trim(fields[kPvAttr]));
  return pv;
}

std::optional<PhysicalSizes> ParsePhysicalSizes(std::string_view line) {
  const auto fields = Split(TrimLine(line), '|');
  if (fields.size() < kSizeFieldCount || fields[kSizeName].empty()) return std::nullopt;
  const auto dev = LeadingNumber(fields[kSizeDev]);
  const auto pv = LeadingNumber(fields[kSizePv]);
  const auto start = LeadingNumber(fields[kSizePeStart]);
  const auto count = LeadingNumber(fields[kSizePeCount]);
  if (!dev || !pv || !start || !count) return std::nullopt;
  return PhysicalSizes{fields[kSizeName], *dev, *pv, *start, *count};
}

bool IsExpansible(const PhysicalSizes& sizes) {
  // The extent size is derived: 40960 KiB in 10 extents gives 4096. With peStart at 1024, 41984
  // KiB are used, so a device of 46080 KiB is not expansible and one of 46081 KiB is. A PV without
  // extents counts with an extent of 0.
  const uint64_t extent = sizes.peCount ? sizes.pvSize / sizes.peCount : 0;
  const uint64_t used = sizes.peStart + sizes.pvSize;
  // The first comparison keeps the unsigned subtraction from wrapping when the device is smaller
  // than the used size.
  return sizes.devSize > used && sizes.devSize - used > extent;
}

bool HoldsVolume(std::string_view lvsOutput, std::string_view name) {
  for (const std::string& line : LinesOf(lvsOutput)) {
    if (TrimLine(line) == name) return true;
  }
  return false;
}

std::optional<std::string> VolumeOnPhysical(std::string_view pvsOutput, std::string_view pvPath) {
  std::optional<std::string> found;
  for (const std::string& line : LinesOf(pvsOutput)) {
    const auto fields = Split(line, ':');
    if (fields.size() < kOwnerFieldCount || Trim(fields[kOwnerPv]) != pvPath) continue;
    const std::string_view group = Trim(fields[kOwnerGroup]);
    const std::string_view volume = Trim(fields[kOwnerVolume]);
    if (group.empty() || volume.empty()) continue;
    found = std::string(kDev) + std::string(group) + "/" + std::string(volume);
  }
  return found;
}

std::optional<TableLine> ParseTableLine(std::string_view line) {
  enum { kStart, kLength, kTarget, kDevice, kOffset, kCount };
  const auto fields = Fields(line);
  if (fields.size() < kCount) return std::nullopt;
  const auto start = ParseUnsigned(fields[kStart]);
  const auto length = ParseUnsigned(fields[kLength]);
  const auto offset = ParseUnsigned(fields[kOffset]);
  const auto numbers = Split(fields[kDevice], ':');
  constexpr std::size_t kMajorMinor = 2;
  // "0 2097152 linear 9:2 2048" gives start 0, length 2097152, major 9, minor 2 and offset 2048. A
  // striped target has its stripe count in the device's place, so its line is refused.
  if (!start || !length || !offset || numbers.size() != kMajorMinor) return std::nullopt;
  const auto major = ParseInt(numbers[0]);
  const auto minor = ParseInt(numbers[1]);
  if (!major || !minor) return std::nullopt;
  return TableLine{*start, *length, fields[kTarget], static_cast<int32_t>(*major), static_cast<int32_t>(*minor),
                   *offset};
}

std::optional<GroupPath> ParseGroupPath(std::string_view path) {
  if (!StartsWith(path, kGroupPrefix)) return std::nullopt;
  const std::string_view rest = path.substr(kGroupPrefix.size());
  const std::size_t slash = rest.find('/');
  const auto number = ParseInt(rest.substr(0, slash));
  if (!number || *number < 0) return std::nullopt;
  GroupPath parsed;
  parsed.number = static_cast<int32_t>(*number);
  parsed.groupName = std::string(kGroupNamePrefix) + std::string(rest.substr(0, slash));
  parsed.groupPath = std::string(kDev) + parsed.groupName;
  if (slash != std::string_view::npos) {
    parsed.volumeName = rest.substr(slash + 1);
    // "/dev/vg1/a" gives group vg1 and volume a, while "/dev/vg1/" and "/dev/vg1/a/b" are refused.
    if (parsed.volumeName.empty() || parsed.volumeName.find('/') != std::string::npos) return std::nullopt;
  }
  return parsed;
}

bool IsGroupFolder(std::string_view path) {
  // The search for a slash starts behind "/dev/", so "/dev/vg1" passes while "/dev/vg1/" and the
  // bare "/dev/vg" do not. Unlike ParseGroupPath, this asks for no number after the prefix.
  return StartsWith(path, kGroupPrefix) && path.size() > kGroupPrefix.size() &&
         path.find('/', kDev.size()) == std::string_view::npos;
}

std::vector<Mount> ParseMounts(std::string_view text) {
  std::vector<Mount> mounts;
  for (const std::string& line : LinesOf(text)) {
    const auto fields = Fields(line);
    if (fields.size() < kMountFieldCount) continue;
    mounts.push_back({Unescape(fields[kMountDevice]), Unescape(fields[kMountPoint]), fields[kMountType]});
  }
  return mounts;
}

std::string MapperPath(std::string_view groupName, std::string_view volumeName) {
  // The one undoubled dash marks the border between the names: vg1 and my-data become
  // /dev/mapper/vg1-my--data.
  return std::string(kMapperFolder) + DoubledDashes(groupName) + "-" + DoubledDashes(volumeName);
}

bool IsGroupDevice(std::string_view device) {
  return StartsWith(device, kGroupPrefix) || StartsWith(device, std::string(kMapperFolder) + "vg");
}

bool CleanLeftovers(const std::function<std::optional<std::vector<LeftoverPv>>()>& list,
                    const std::function<bool(const LeftoverPv&)>& mayClean,
                    const std::function<void(const LeftoverPv&)>& wipe) {
  std::set<std::string> tried;
  for (bool wiped = true; wiped;) {
    wiped = false;
    const auto pvs = list();
    if (!pvs) return false;
    for (const LeftoverPv& pv : *pvs) {
      // The name is noted before mayClean is asked, so a PV that was refused is not asked about
      // again in a later pass either.
      if (!tried.insert(pv.name).second || !mayClean(pv)) continue;
      wipe(pv);
      // A wipe calls for one more listing, whose new names get their turn; a pass that wipes
      // nothing ends the loop.
      wiped = true;
    }
  }
  // This tells only that the listings worked, since wipe reports no result.
  return true;
}

}  // namespace orva::lvm
