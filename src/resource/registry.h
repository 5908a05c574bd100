// The registry files, as the public functions of the resource-id registry read and change them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/storage/resource.h>

namespace orva::resource {

// Room for a space id: "reuse_<N>" and "ssd_<N>".
inline constexpr std::size_t kSpaceIdSize = 32;

// One section of a registry file: the taken ids (decimal keys) and their values, in file order.
struct Section {
  bool exists = false;  // the file holds the header, even without keys
  std::vector<std::pair<std::string, std::string>> pairs;

  const std::string* Find(std::string_view key) const;
  void Set(const std::string& key, const std::string& value);
  void Remove(std::string_view key);
};

// What an id's value says of an owner.
enum class Registration {
  kSameOwner = 0,
  kOtherOwner = 1,
  kAbsent = 2,
  kAcquired = 3,
  kPreserved = 4,
};

// The row of a type, or nullptr.
const StgResTypeAttr* ResourceTypeAttrGet(int type);

// A display value ("/dev/md3") as its registry key ("3"), or nothing when it does not parse.
std::optional<std::string> ResourceValueToValueReg(const StgResTypeAttr& attr, std::string_view value);
// A registry key as its display value.
std::optional<std::string> ResourceValueRegToValue(const StgResTypeAttr& attr, std::string_view key);

Registration ResourceIsRegistered(const Section& section, std::string_view key, std::string_view owner);

// The key of a reservation value "preserved_<key>", or nothing (also for key 0).
std::optional<int> GetPreserveKey(std::string_view value);

// The lowest id from the type's first one that the section leaves free, or nothing when none is left below 3000.
std::optional<int> LowestFreeId(const StgResTypeAttr& attr, const Section& section);

}  // namespace orva::resource
