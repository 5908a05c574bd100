/*
 * Translates between the names of a pool's logical volumes, the paths they serve and the keys of
 * their records, with no device access and no state. Names are told apart by whole words and
 * prefixes, and a conversion swaps the prefix and keeps the rest unchecked. A volume's own key and
 * its cache keys begin with the same name, so the search for a LUN by path has to pass over cache
 * keys, while KeysOf gives both kinds together. Where no answer may exist, the result is an empty
 * optional.
 */
#include "space/model/pool_lv_names.h"

#include <algorithm>
#include <cctype>

#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>

#include "base/text.h"

namespace orva::space::pool_lv {

namespace {

constexpr std::string_view kVolumePrefix = POOL_LV_VOLUME_PREFIX;
constexpr std::string_view kLunPrefix = POOL_LV_LUN_PREFIX;
constexpr std::string_view kSingle = POOL_LV_SINGLE;
constexpr std::string_view kVolumePathPrefix = "/volume";
constexpr std::string_view kGroupPrefix = "/dev/vg";
constexpr int kLunNumbers = 1000;

// The SSD-cache settings kept under a logical volume's name.
constexpr std::string_view kCacheKeySuffixes[] = {"_cache_uuid",  "_cache_mode",        "_cache_size",    "_cache_id",
                                                  "_skip_seq_io", "_max_degrade_flush", "_apm_flush_done"};

std::string DoubleDashes(std::string_view name) {
  std::string doubled;
  for (const char c : name) {
    doubled += c;
    if (c == '-') doubled += '-';
  }
  return doubled;
}

}  // namespace

NameKind KindOf(std::string_view name) {
  if (name == kSingle) return NameKind::kSingle;
  if (StartsWith(name, kVolumePrefix)) return NameKind::kVolume;
  if (StartsWith(name, kLunPrefix)) return NameKind::kLun;
  if (name == POOL_META_LV_NAME) return NameKind::kMetaArea;
  return NameKind::kUnknown;
}

std::optional<std::string> NameOfReference(std::string_view reference) {
  if (StartsWith(reference, kVolumePathPrefix)) {
    return std::string(kVolumePrefix) + std::string(reference.substr(kVolumePathPrefix.size()));
  }
  if (reference == kSingle) return std::string(kSingle);
  return std::nullopt;
}

std::optional<std::string> VolumePathOf(std::string_view name) {
  if (!StartsWith(name, kVolumePrefix)) return std::nullopt;
  return std::string(kVolumePathPrefix) + std::string(name.substr(kVolumePrefix.size()));
}

bool IsCacheKey(std::string_view key) {
  // The key must be longer than the suffix, so that some name stands before it: "iscsi_0_cache_id"
  // is a cache key, "_cache_id" alone is not.
  return std::any_of(std::begin(kCacheKeySuffixes), std::end(kCacheKeySuffixes),
                     [&](std::string_view suffix) { return key.size() > suffix.size() && EndsWith(key, suffix); });
}

std::vector<std::string> KeysOf(std::string_view lv) {
  std::vector<std::string> keys{std::string(lv)};
  for (const std::string_view suffix : kCacheKeySuffixes) keys.push_back(std::string(lv) + std::string(suffix));
  return keys;
}

std::optional<std::string> LunOfPath(const Records& records, std::string_view path) {
  for (const auto& [key, value] : records) {
    if (value == path && StartsWith(key, kLunPrefix) && !IsCacheKey(key)) return key;
  }
  return std::nullopt;
}

std::optional<std::string> FreeLunName(const std::vector<std::string>& names) {
  for (int n = 0; n < kLunNumbers; ++n) {
    std::string name = std::string(kLunPrefix) + std::to_string(n);
    // Gaps are filled first: with "iscsi_0" and "iscsi_2" in the list the answer is "iscsi_1", so
    // the number of a removed LUN comes back into use.
    if (std::find(names.begin(), names.end(), name) == names.end()) return name;
  }
  return std::nullopt;
}

bool IsGroupPath(std::string_view path) {
  // The length test is needed because all_of is true for an empty range, which would let a bare
  // "/dev/vg" through. "/dev/vg1/lv" fails below at its slash.
  if (!StartsWith(path, kGroupPrefix) || path.size() == kGroupPrefix.size()) return false;
  const std::string_view number = path.substr(kGroupPrefix.size());
  // isdigit is undefined for negative values, which a plain char may hold, hence the cast.
  return std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string_view LastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  // The result points into the argument and lives no longer than its text. A path that ends in a
  // slash gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsNodeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string MapperName(std::string_view group, std::string_view lv) {
  // Doubling keeps the single dash unique as the separator: "a-b" with "c" gives "a--b-c" and "a"
  // with "b-c" gives "a-b--c", where plain joining would make both "a-b-c".
  return DoubleDashes(group) + "-" + DoubleDashes(lv);
}

}  // namespace orva::space::pool_lv
