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
constexpr std::string_view kReservedGdt = "Reserved GDT blocks";
constexpr std::string_view kDescriptorSize = "Group descriptor size";
constexpr std::string_view kFeatures = "Filesystem features";

uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Multiplies, saturating at the largest value instead of wrapping.
uint64_t Times(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

}  // namespace

bool ExtFacts::Has(std::string_view feature) const { return std::ranges::find(features, feature) != features.end(); }

// Lines "<name>:<blanks><value>".
std::optional<ExtFacts> ParseListing(std::string_view listing) {
  ExtFacts facts{.descriptorSize = kSmallDescriptorSize};
  bool count = false, size = false, perGroup = false, features = false;
  for (const auto& line : Split(listing, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, colon);
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    const auto number = [&](uint64_t& field, bool* seen) {
      const auto parsed = ParseUnsigned(value);
      if (!parsed) return;
      field = *parsed;
      if (seen) *seen = true;
    };
    if (name == kBlockCount) number(facts.blockCount, &count);
    if (name == kBlockSize) number(facts.blockSize, &size);
    if (name == kBlocksPerGroup) number(facts.blocksPerGroup, &perGroup);
    if (name == kReservedGdt) number(facts.reservedGdtBlocks, nullptr);
    if (name == kDescriptorSize) number(facts.descriptorSize, nullptr);
    if (name == kFeatures) {
      facts.features = Fields(value);
      features = true;
    }
  }
  const bool usable = facts.blockSize != 0 && facts.blocksPerGroup != 0 && facts.descriptorSize != 0 &&
                      facts.descriptorSize <= facts.blockSize;
  if (!count || !size || !perGroup || !features || !usable) return std::nullopt;
  return facts;
}

uint64_t FormatLimit(const ExtFacts& facts) {
  return facts.Has("64bit") ? kLargeFormatLimit : Times(kSmallFormatBlocks, facts.blockSize);
}

bool ResizesOnline(const ExtFacts& facts) { return !facts.Has("sparse_super2"); }

bool CanGrowTo(const ExtFacts& facts, uint64_t target, uint64_t deviceBytes) {
  return target / facts.blockSize > facts.blockCount && target <= deviceBytes && target <= FormatLimit(facts);
}

uint64_t ReservedGrowth(const ExtFacts& facts, uint64_t limit) {
  if (facts.reservedGdtBlocks == 0 || !facts.Has("resize_inode")) return 0;
  const uint64_t perBlock = facts.blockSize / facts.descriptorSize;
  const uint64_t groups = CeilDiv(facts.blockCount, facts.blocksPerGroup);
  const uint64_t descriptorBlocks = CeilDiv(groups, perBlock) + facts.reservedGdtBlocks;
  const uint64_t reachable = Times(Times(Times(descriptorBlocks, perBlock), facts.blocksPerGroup), facts.blockSize);
  const uint64_t top = std::min({reachable, limit, FormatLimit(facts)});
  return top > facts.Bytes() ? top - facts.Bytes() : 0;
}

std::optional<uint64_t> ParseSize(std::string_view text, uint64_t blockSize) {
  if (text.empty()) return std::nullopt;
  uint64_t factor = blockSize;
  const char unit = text.back();
  if (unit == 's') {
    factor = kSectorBytes;
    text.remove_suffix(1);
  } else if (const auto power = kUnits.find(unit); power != std::string_view::npos) {
    factor = 1;
    for (size_t i = 0; i <= power; ++i) factor *= kUnitStep;
    text.remove_suffix(1);
  }
  const auto number = ParseUnsigned(text);
  if (!number || (factor != 0 && *number > std::numeric_limits<uint64_t>::max() / factor)) return std::nullopt;
  return *number * factor;
}

std::string ShortName(std::string_view device) {
  if (StartsWith(device, kDevPrefix)) {
    std::string name(device.substr(kDevPrefix.size()));
    std::ranges::replace(name, '/', '.');
    return name;
  }
  const auto slash = device.rfind('/');
  return std::string(slash == std::string_view::npos ? device : device.substr(slash + 1));
}

}  // namespace orva::platform::resize
