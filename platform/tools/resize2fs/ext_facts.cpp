/*
 * Turns a superblock listing into figures and computes from them how far the file system can grow.
 * ParseListing is the gate: it rejects zero sizes, descriptors larger than a block and a block
 * count not above the first block, and the divisions and subtractions of the other functions rely
 * on that without checking again. CanGrowTo rounds a target down to blocks and lets KeptBlocks
 * take off a last group too short for its overhead, while ReservedGrowth turns descriptor blocks
 * into the bytes they can describe. ParseSize and ShortName work on plain text and need no facts.
 */
#include "ext_facts.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"

namespace orva::platform::resize {

namespace {

constexpr uint64_t kLargeFormatLimit = uint64_t{1} << 60;
constexpr uint64_t kSmallFormatBlocks = uint64_t{1} << 32;
constexpr uint64_t kSmallDescriptorSize = 32;
constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kUnitStep = 1024;
constexpr std::string_view kUnits = "KMGT";
constexpr std::string_view kDevPrefix = "/dev/";

constexpr std::string_view kBlockCount = "Block count";
constexpr std::string_view kBlockSize = "Block size";
constexpr std::string_view kBlocksPerGroup = "Blocks per group";
constexpr std::string_view kFirstBlock = "First block";
constexpr std::string_view kInodeBlocks = "Inode blocks per group";
constexpr std::string_view kFirstMetaGroup = "First meta block group";
constexpr std::string_view kReservedGdt = "Reserved GDT blocks";
constexpr std::string_view kDescriptorSize = "Group descriptor size";
constexpr std::string_view kFeatures = "Filesystem features";

// Besides its own metadata, the kernel wants a new last group to hold the two bitmaps and one block more.
constexpr uint64_t kBitmapBlocks = 2;
constexpr uint64_t kSpareBlocks = 1;
// With sparse_super, superblock backups stand in groups 0, 1 and the powers of these.
constexpr std::array<uint64_t, 3> kBackupBases = {3, 5, 7};

// Adds the remainder's block afterwards because the usual a + b - 1 could wrap; b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Multiplies, saturating at the largest value instead of wrapping.
uint64_t Times(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

uint64_t DescriptorsPerBlock(const ExtFacts& facts) { return facts.blockSize / facts.descriptorSize; }

// Groups are counted from the first data block: with first block 1 and 8192 blocks per group, 8193
// blocks make one group and 8194 make two.
uint64_t GroupCount(const ExtFacts& facts) {
  return CeilDiv(facts.blockCount - facts.firstDataBlock, facts.blocksPerGroup);
}

bool HasSuperblock(const ExtFacts& facts, uint64_t group) {
  if (!facts.Has("sparse_super") || group <= 1) return true;
  return std::ranges::any_of(kBackupBases, [group](uint64_t base) {
    // Climbs the powers of one base until it reaches or passes the group: 49 is met by 7, 49,
    // while 45 is passed by 3, 9, 27, 81 and likewise by the powers of 5 and 7.
    uint64_t power = base;
    while (power < group) power *= base;
    return power == group;
  });
}

// The descriptor blocks in a group: with meta_bg, past its first meta group, one in the first, second and last group
// of each meta group; else, beside a superblock, those of the whole file system (or of the groups before meta_bg).
uint64_t DescriptorBlocksIn(const ExtFacts& facts, uint64_t group) {
  const uint64_t perBlock = DescriptorsPerBlock(facts);
  // With 128 descriptors per block and first meta group 0, group 257 is at place 1 of meta group 2
  // and holds one block; group 300, at place 44, holds none.
  if (facts.Has("meta_bg") && group / perBlock >= facts.firstMetaGroup) {
    const uint64_t place = group % perBlock;
    return place == 0 || place == 1 || place == perBlock - 1 ? 1 : 0;
  }
  if (!HasSuperblock(facts, group)) return 0;
  return facts.Has("meta_bg") ? facts.firstMetaGroup : CeilDiv(GroupCount(facts), perBlock);
}

// With 512 inode blocks, a group without superblock or descriptors needs 2 + 512 + 1 = 515 blocks.
// A superblock adds itself, the reserved blocks and the descriptor blocks.
uint64_t OverheadOf(const ExtFacts& facts, uint64_t group) {
  const uint64_t super = HasSuperblock(facts, group) ? 1 + facts.reservedGdtBlocks : 0;
  return super + DescriptorBlocksIn(facts, group) + kBitmapBlocks + facts.inodeBlocksPerGroup + kSpareBlocks;
}

// The blocks that online growth to a count of blocks leaves: without a last group too short to be kept.
uint64_t KeptBlocks(const ExtFacts& facts, uint64_t blocks) {
  // Keeps the subtraction below from wrapping when the count does not reach past the first data
  // block.
  if (blocks <= facts.firstDataBlock + 1) return blocks;
  // The 1 taken off makes an exactly full last group count as the last one, not an empty group
  // after it. With 32768 blocks per group from block 0, 65536 blocks end in group 1; 65636 leave
  // 100 blocks in group 2, fewer than an overhead of 515, so 65536 are kept.
  const uint64_t last = (blocks - 1 - facts.firstDataBlock) / facts.blocksPerGroup;
  const uint64_t first = last * facts.blocksPerGroup + facts.firstDataBlock;
  return blocks - first > OverheadOf(facts, last) ? blocks : first;
}

}  // namespace

// Compares whole names, so "sparse_super2" does not pass for "sparse_super".
bool ExtFacts::Has(std::string_view feature) const { return std::ranges::find(features, feature) != features.end(); }

// Lines "<name>:<blanks><value>".
std::optional<ExtFacts> ParseListing(std::string_view listing) {
  ExtFacts facts{.descriptorSize = kSmallDescriptorSize};
  // A flag for each required figure tells a listed 0, which is valid for the first block, from a
  // line that is missing.
  bool count = false, size = false, perGroup = false, first = false, inodeBlocks = false, features = false;
  for (const auto& line : Split(listing, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, colon);
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    // A value that does not parse leaves both the field and its flag alone: a required figure then
    // fails the listing, an optional one keeps its default.
    const auto number = [&](uint64_t& field, bool* seen) {
      const auto parsed = ParseUnsigned(value);
      if (!parsed) return;
      field = *parsed;
      if (seen) *seen = true;
    };
    if (name == kBlockCount) number(facts.blockCount, &count);
    if (name == kBlockSize) number(facts.blockSize, &size);
    if (name == kBlocksPerGroup) number(facts.blocksPerGroup, &perGroup);
    if (name == kFirstBlock) number(facts.firstDataBlock, &first);
    if (name == kInodeBlocks) number(facts.inodeBlocksPerGroup, &inodeBlocks);
    if (name == kFirstMetaGroup) number(facts.firstMetaGroup, nullptr);
    if (name == kReservedGdt) number(facts.reservedGdtBlocks, nullptr);
    if (name == kDescriptorSize) number(facts.descriptorSize, nullptr);
    if (name == kFeatures) {
      facts.features = Fields(value);
      features = true;
    }
  }
  const bool usable = facts.blockSize != 0 && facts.blocksPerGroup != 0 && facts.descriptorSize != 0 &&
                      facts.descriptorSize <= facts.blockSize && facts.blockCount > facts.firstDataBlock;
  if (!count || !size || !perGroup || !first || !inodeBlocks || !features || !usable) return std::nullopt;
  return facts;
}

uint64_t FormatLimit(const ExtFacts& facts) {
  // With 4 KiB blocks the small format ends at 2^32 * 4096 bytes, which is 16 TiB.
  return facts.Has("64bit") ? kLargeFormatLimit : Times(kSmallFormatBlocks, facts.blockSize);
}

bool ResizesOnline(const ExtFacts& facts) { return !facts.Has("sparse_super2"); }

bool CanGrowTo(const ExtFacts& facts, uint64_t target, uint64_t deviceBytes) {
  if (target > deviceBytes || target > FormatLimit(facts)) return false;
  // The comparison is strict, so a target whose short last group is dropped back to the present
  // count is no growth.
  return KeptBlocks(facts, target / facts.blockSize) > facts.blockCount;
}

uint64_t ReservedGrowth(const ExtFacts& facts, uint64_t limit) {
  if (facts.reservedGdtBlocks == 0 || !facts.Has("resize_inode")) return 0;
  const uint64_t perBlock = DescriptorsPerBlock(facts);
  const uint64_t descriptorBlocks = CeilDiv(GroupCount(facts), perBlock) + facts.reservedGdtBlocks;
  // With 4 KiB blocks, 32-byte descriptors and 32768 blocks per group, one descriptor block covers
  // 128 groups or 16 GiB, so 1 block in use and 1023 reserved reach 16 TiB. Saturation keeps an
  // oversized product large, and the minimum below then picks another bound.
  const uint64_t reachable = Times(Times(Times(descriptorBlocks, perBlock), facts.blocksPerGroup), facts.blockSize);
  const uint64_t top = std::min({reachable, limit, FormatLimit(facts)});
  return top > facts.Bytes() ? top - facts.Bytes() : 0;
}

// Units are case-sensitive. With 4096-byte blocks "10" is 40960 bytes, and "2048s" is 1 MiB.
std::optional<uint64_t> ParseSize(std::string_view text, uint64_t blockSize) {
  if (text.empty()) return std::nullopt;
  uint64_t factor = blockSize;
  const char unit = text.back();
  if (unit == 's') {
    factor = kSectorBytes;
    text.remove_suffix(1);
  } else if (const auto power = kUnits.find(unit); power != std::string_view::npos) {
    factor = 1;
    // The unit's place gives the power: G is at index 2, so 1024 is multiplied in three times.
    for (size_t i = 0; i <= power; ++i) factor *= kUnitStep;
    text.remove_suffix(1);
  }
  const auto number = ParseUnsigned(text);
  // The limit is divided by the factor before multiplying, so overflow is caught beforehand; a
  // zero block size skips that division.
  if (!number || (factor != 0 && *number > std::numeric_limits<uint64_t>::max() / factor)) return std::nullopt;
  return *number * factor;
}

std::string ShortName(std::string_view device) {
  if (StartsWith(device, kDevPrefix)) {
    std::string name(device.substr(kDevPrefix.size()));
    std::ranges::replace(name, '/', '.');
    return name;
  }
  // A name without any slash is returned whole.
  const auto slash = device.rfind('/');
  return std::string(slash == std::string_view::npos ? device : device.substr(slash + 1));
}

}  // namespace orva::platform::resize
