// The pure rules of the registry: the kinds of id, their display forms, and what a section says of an id.
#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "resource/registry.h"

// Turns ids into text and back by a table of types, and answers what a loaded section says about
// an id, without reading or writing files. The table ties a type to its file, section, display
// format and lowest id; the row with STG_RES_TYPE_NONE ends it, so a new row goes before that one.
// Questions about an id build on Section::Find, and reservations are recognised through
// GetPreserveKey.
const StgResTypeAttr grgStgResTypeAttrs[] = {
    {STG_RES_TYPE_VOLUME, "/var/lib/space/space_resource_common", "volume_id", "/volume%d", 1},
    {STG_RES_TYPE_POOL, "/var/lib/space/space_resource", "pool_id", "reuse_%d", 1},
    {STG_RES_TYPE_SSD_CACHE, "/var/lib/space/space_resource", "ssdcache_id", "ssd_%d", 1},
    {STG_RES_TYPE_MD, "/var/lib/space/space_resource", "md_id", "/dev/md%d", 2},
    {STG_RES_TYPE_POOL_VG, "/var/lib/space/space_resource", "pool_vg_id", "/dev/vg%d", 1},
    {STG_RES_TYPE_SINGLE_JVX_VG, "/var/lib/space/space_resource", "single_jvx_vg_id", "/dev/vg%d", 1000},
    {STG_RES_TYPE_NONE, nullptr, nullptr, nullptr, 0},
};

namespace orva::resource {
namespace {

constexpr std::string_view kNumber = "%d";
constexpr std::string_view kAcquired = "acquired";
constexpr std::string_view kPreservedPrefix = "preserved_";
// Ids handed out by a search stay below this one.
constexpr int kIdLimit = 3000;

// The text around the number of a display format; an empty format shows the bare number.
struct Pattern {
  std::string_view prefix, suffix;
};

// For "/dev/md%d" the prefix is "/dev/md" and the suffix is empty; without a "%d" both are empty.
Pattern PatternOf(const StgResTypeAttr& attr) {
  const std::string_view format = attr.szFormat ? attr.szFormat : "";
  const auto at = format.find(kNumber);
  if (at == std::string_view::npos) return {};
  return {format.substr(0, at), format.substr(at + kNumber.size())};
}

// A leading decimal number, optionally signed, as a scan with "%d" reads it; what follows is ignored.
std::optional<int> LeadingNumber(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a minus sign but not a plus, so the plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  int number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // A number too large for an int ends here too, as no number.
  if (error != std::errc() || end == first) return std::nullopt;
  return number;
}

}  // namespace

// The pointer leads into pairs, so it must not be used after Set or Remove has changed the
// section.
const std::string* Section::Find(std::string_view key) const {
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
  return it == pairs.end() ? nullptr : &it->second;
}

void Section::Set(const std::string& key, const std::string& value) {
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
  if (it != pairs.end()) {
    it->second = value;
  } else {
    // A new key goes to the end, so the ids already there keep their place.
    pairs.emplace_back(key, value);
  }
}

void Section::Remove(std::string_view key) {
  std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
}

const StgResTypeAttr* ResourceTypeAttrGet(int type) {
  // The volume row is the first one and is taken without a search.
  if (type == STG_RES_TYPE_VOLUME) return &grgStgResTypeAttrs[0];
  for (const StgResTypeAttr* row = &grgStgResTypeAttrs[1]; row->type != STG_RES_TYPE_NONE; ++row) {
    if (row->type == type) return row;
  }
  return nullptr;
}

std::optional<std::string> ResourceValueToValueReg(const StgResTypeAttr& attr, std::string_view value) {
  const Pattern pattern = PatternOf(attr);
  if (!StartsWith(value, pattern.prefix)) return std::nullopt;
  const auto number = LeadingNumber(value.substr(pattern.prefix.size()));
  if (!number) return std::nullopt;
  // Writing the number afresh gives an id one spelling as a key: "/volume03" and "/volume3/data"
  // both become "3".
  return std::to_string(*number);
}

std::optional<std::string> ResourceValueRegToValue(const StgResTypeAttr& attr, std::string_view key) {
  const auto number = ParseInt(key);
  if (!number) return std::nullopt;
  const Pattern pattern = PatternOf(attr);
  return std::string(pattern.prefix) + std::to_string(*number) + std::string(pattern.suffix);
}

std::optional<int> GetPreserveKey(std::string_view value) {
  if (!StartsWith(value, kPreservedPrefix)) return std::nullopt;
  const auto key = LeadingNumber(value.substr(kPreservedPrefix.size()));
  if (!key || *key == 0) return std::nullopt;
  return key;
}

Registration ResourceIsRegistered(const Section& section, std::string_view key, std::string_view owner) {
  const std::string* value = section.Find(key);
  if (!value) return Registration::kAbsent;
  // The owner is compared before the markers are recognised, so a caller that passes "acquired" as
  // the owner gets kSameOwner for an acquired id; ORVAStgCoreResourcePreserve relies on this.
  if (*value == owner) return Registration::kSameOwner;
  if (*value == kAcquired) return Registration::kAcquired;
  if (GetPreserveKey(*value)) return Registration::kPreserved;
  return Registration::kOtherOwner;
}

std::optional<int> LowestFreeId(const StgResTypeAttr& attr, const Section& section) {
  // The search starts at the type's offset each time, so released ids are used again: for arrays,
  // with 2, 3 and 5 taken, it gives 4.
  for (int id = attr.offset; id < kIdLimit; ++id) {
    if (!section.Find(std::to_string(id))) return id;
  }
  return std::nullopt;
}

}  // namespace orva::resource
