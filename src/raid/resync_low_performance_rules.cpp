#include <algorithm>

#include "base/text.h"
#include "raid/resync_low_performance.h"

namespace orva::raid {
namespace {

// The disk list is kept to the room of its value.
constexpr std::size_t kDiskListMax = 1023;

// The serials of a list, empty pieces left out.
std::vector<std::string> SerialsOf(const std::string& list) {
  auto serials = Split(list, ',');
  std::erase_if(serials, [](const std::string& serial) { return serial.empty(); });
  return serials;
}

// Whether one of the list's serials begins with the disk's.
bool ListHolds(const std::string& list, const std::string& serial) {
  if (serial.empty()) return false;
  const auto serials = SerialsOf(list);
  return std::any_of(serials.begin(), serials.end(), [&](const std::string& item) { return StartsWith(item, serial); });
}

// The names of the disks whose serial begins with one of the list's, each followed by ",", the last "," dropped.
std::string DisksOfList(const std::string& list, const std::vector<SerialDisk>& disks) {
  const auto serials = SerialsOf(list);
  std::string names;
  for (const SerialDisk& disk : disks) {
    const bool listed = std::any_of(serials.begin(), serials.end(),
                                    [&](const std::string& item) { return StartsWith(disk.serial, item); });
    if (listed) names += disk.name + ",";
  }
  if (names.size() > kDiskListMax) names.resize(kDiskListMax);
  if (!names.empty() && names.back() == ',') names.pop_back();
  return names;
}

}  // namespace

LowPerformanceStatus JudgeLowPerformance(const std::string& serial, const std::vector<LowPerformanceArray>& arrays,
                                         const std::vector<LowPerformanceRecord>& records,
                                         const std::vector<SerialDisk>& disks) {
  for (const LowPerformanceArray& array : arrays) {
    if (!array.holdsDisk || array.uuid.empty()) continue;
    const auto record = std::find_if(records.begin(), records.end(), [&](const LowPerformanceRecord& candidate) {
      return StartsWith(candidate.uuid, array.uuid);
    });
    if (record == records.end()) continue;
    for (std::size_t list = 0; list < record->serialLists.size(); ++list) {
      if (!ListHolds(record->serialLists[list], serial)) continue;
      if (list > 0) return {.status = "past", .disks = ""};
      return {.status = "now", .disks = DisksOfList(record->serialLists[0], disks)};
    }
  }
  return {};
}

}  // namespace orva::raid
