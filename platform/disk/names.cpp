#include "disk/names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "base/text.h"

namespace orva::platform::disk {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
constexpr char kNumberMark = 'p';
// The families whose disks are named by letters, so that a partition number follows the name directly.
constexpr std::array<std::string_view, 4> kLetterFamilies = {"sd", "hd", "vd", "xvd"};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

// Where the trailing run of digits begins; the size when there is none.
std::size_t DigitsStart(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && IsDigit(name[start - 1])) --start;
  return start;
}

bool InLetterFamily(std::string_view name) {
  return std::any_of(kLetterFamilies.begin(), kLetterFamilies.end(), [&](std::string_view family) {
    if (!StartsWith(name, family) || name.size() == family.size()) return false;
    const auto letters = name.substr(family.size());
    return std::all_of(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(DigitsStart(letters)), IsLower) &&
           DigitsStart(letters) > 0;
  });
}

std::optional<int> PartitionNumber(std::string_view digits) {
  const auto number = ParseInt(digits);
  if (!number || *number < 1 || *number > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*number);
}

}  // namespace

std::string_view WithoutDev(std::string_view path) {
  return StartsWith(path, kDevPrefix) ? path.substr(kDevPrefix.size()) : path;
}

std::optional<PartitionOf> SplitPartition(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const auto name = path.substr(nameStart);
  if (name.empty()) return std::nullopt;

  std::size_t diskEnd = name.size();
  std::optional<int> number = 0;
  const std::size_t digits = DigitsStart(name);
  if (digits < name.size() && InLetterFamily(name)) {
    diskEnd = digits;
    number = PartitionNumber(name.substr(digits));
  } else if (digits < name.size() && digits >= 2 && name[digits - 1] == kNumberMark && IsDigit(name[digits - 2])) {
    diskEnd = digits - 1;
    number = PartitionNumber(name.substr(digits));
  }
  if (!number) return std::nullopt;
  return PartitionOf{std::string(path.substr(0, nameStart + diskEnd)), *number};
}

std::string PartitionName(std::string_view disk, int number) {
  std::string name(disk);
  if (number == 0) return name;
  if (!name.empty() && IsDigit(name.back())) name += kNumberMark;
  return name + std::to_string(number);
}

}  // namespace orva::platform::disk
