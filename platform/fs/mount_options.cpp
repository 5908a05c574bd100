// The appliance's kernel knows options that the stock one refuses with EINVAL, so that the whole mount fails:
// "auto_reclaim_space" (btrfs), "orvaacl" (ext4, btrfs) and "relatime_period=<days>" (relatime that refreshes the
// access time at most every n days). Without the period, relatime keeps its stock rule of once a day.
#include "fs/mount_options.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace orva::platform::fs {

namespace {

constexpr std::array<std::string_view, 2> kApplianceOptions = {"auto_reclaim_space", "orvaacl"};
constexpr std::string_view kRelatimePeriod = "relatime_period=";
constexpr std::string_view kDefaults = "defaults";
constexpr std::string_view kBlanks = " \t";
constexpr char kComment = '#';
// The options field of an fstab line, counted from 0.
constexpr int kOptionsField = 3;

bool Refused(std::string_view option) {
  return option.empty() || std::ranges::find(kApplianceOptions, option) != kApplianceOptions.end() ||
         StartsWith(option, kRelatimePeriod);
}

}  // namespace

std::string StockMountOptions(std::string_view options) {
  std::string kept;
  for (const auto& option : Split(options, ',')) {
    if (Refused(option)) continue;
    if (!kept.empty()) kept += ',';
    kept += option;
  }
  return kept;
}

std::string StockFstabLine(std::string_view line) {
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos || line[first] == kComment) return std::string(line);
  size_t start = first;
  for (int field = 0; field < kOptionsField; ++field) {
    const auto end = line.find_first_of(kBlanks, start);
    if (end == std::string_view::npos) return std::string(line);
    start = line.find_first_not_of(kBlanks, end);
    if (start == std::string_view::npos) return std::string(line);
  }
  const auto end = std::min(line.find_first_of(kBlanks, start), line.size());
  std::string options = StockMountOptions(line.substr(start, end - start));
  if (options.empty()) options = kDefaults;
  return std::string(line.substr(0, start)) + options + std::string(line.substr(end));
}

}  // namespace orva::platform::fs
