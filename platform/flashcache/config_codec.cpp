#include "flashcache/config_codec.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "base/text.h"

namespace orva::platform::flashcache {

const std::array<TextKey, kTextFields> kTextKeys = {{{"cache_uuid", &FlashCacheConfig::szCacheUUID},
                                                     {"cache_path", &FlashCacheConfig::szCachePath},
                                                     {"target_uuid", &FlashCacheConfig::szTargetUUID},
                                                     {"target_path", &FlashCacheConfig::szTargetPath},
                                                     {"target_reference", &FlashCacheConfig::szTargetReference},
                                                     {"cache_id", &FlashCacheConfig::szCacheId},
                                                     {"disk_locations", &FlashCacheConfig::szDiskLocations}}};

namespace {

using Word = uint32_t& (*)(FlashCacheConfig&);
struct WordKey {
  std::string_view key;
  Word of;
};
// The numeric words in record order; the settings keep their word numbers as names.
constexpr std::array<WordKey, 14> kWordKeys = {{
    {"mode", [](FlashCacheConfig& c) -> uint32_t& { return c.mode; }},
    {"lib_setting_6", [](FlashCacheConfig& c) -> uint32_t& { return c.rgLibSettings[0]; }},
    {"lib_setting_7", [](FlashCacheConfig& c) -> uint32_t& { return c.rgLibSettings[1]; }},
    {"lib_setting_8", [](FlashCacheConfig& c) -> uint32_t& { return c.rgLibSettings[2]; }},
    {"skip_seq_io", [](FlashCacheConfig& c) -> uint32_t& { return c.skipSeqIO; }},
    {"max_degrade_flush", [](FlashCacheConfig& c) -> uint32_t& { return c.maxDegradeFlush; }},
    {"cache_missing", [](FlashCacheConfig& c) -> uint32_t& { return c.cacheMissing; }},
    {"target_missing", [](FlashCacheConfig& c) -> uint32_t& { return c.targetMissing; }},
    {"lib_setting_16", [](FlashCacheConfig& c) -> uint32_t& { return c.libSetting16; }},
    {"version", [](FlashCacheConfig& c) -> uint32_t& { return c.version; }},
    {"lib_setting_20", [](FlashCacheConfig& c) -> uint32_t& { return c.libSetting20; }},
    {"origin", [](FlashCacheConfig& c) -> uint32_t& { return c.origin; }},
    {"reserved_22", [](FlashCacheConfig& c) -> uint32_t& { return c.reserved22; }},
    {"apm_flush_done", [](FlashCacheConfig& c) -> uint32_t& { return c.apmFlushDone; }},
}};
constexpr std::string_view kSizeKey = "size";

constexpr std::string_view kFileComment = "# SSD cache configurations, one section per target UUID.\n";
// The closing line, "# end <number of entries>": a file that lacks it was cut short.
constexpr std::string_view kEndLine = "# end ";

bool HasLineBreak(std::string_view text) { return text.find('\n') != std::string_view::npos; }

// Reads one section's pairs into its entry, and tells whether every number was there.
class SectionReader {
 public:
  bool Take(Entry& entry, std::string_view key, std::string_view value) {
    if (!seen_.insert(std::string(key)).second) return false;
    for (std::size_t field = 0; field < kTextFields; ++field) {
      if (field != kTargetUUID && kTextKeys[field].key == key) {
        entry.texts[field] = std::string(value);
        return true;
      }
    }
    const auto number = ParseUnsigned(value);
    if (!number) return false;
    if (key == kSizeKey) {
      entry.numbers.ullSize = *number;
      return true;
    }
    for (const auto& word : kWordKeys) {
      if (word.key != key) continue;
      if (*number > std::numeric_limits<uint32_t>::max()) return false;
      word.of(entry.numbers) = static_cast<uint32_t>(*number);
      return true;
    }
    return false;
  }

  bool Complete() const {
    return seen_.contains(std::string(kSizeKey)) &&
           std::all_of(kWordKeys.begin(), kWordKeys.end(),
                       [&](const WordKey& word) { return seen_.contains(std::string(word.key)); });
  }

 private:
  std::set<std::string> seen_;
};

}  // namespace

std::optional<Entry> EntryOf(const FlashCacheConfig& record) {
  Entry entry;
  for (std::size_t field = 0; field < kTextFields; ++field) {
    const char* text = record.*kTextKeys[field].member;
    if (!text) continue;
    if (HasLineBreak(text)) return std::nullopt;
    entry.texts[field] = text;
  }
  const auto& target = entry.texts[kTargetUUID];
  if (!target || target->empty()) return std::nullopt;
  entry.numbers = record;
  for (const auto& text : kTextKeys) entry.numbers.*text.member = nullptr;
  entry.numbers.pNext = nullptr;
  return entry;
}

std::optional<std::vector<Entry>> Parse(std::string_view text) {
  if (text.empty()) return std::vector<Entry>{};
  if (text.find('\0') != std::string_view::npos || text.back() != '\n') return std::nullopt;
  std::vector<Entry> entries;
  std::optional<SectionReader> section;
  const auto sectionDone = [&] { return !section || section->Complete(); };
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(kEndLine)) {
      const auto count = ParseUnsigned(line.substr(kEndLine.size()));
      const bool closes = start == text.size() && sectionDone() && count == entries.size();
      return closes ? std::optional(std::move(entries)) : std::nullopt;
    }
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.size() < 3 || line.back() != ']' || !sectionDone()) return std::nullopt;
      const std::string_view target = line.substr(1, line.size() - 2);
      const bool repeated = std::any_of(entries.begin(), entries.end(),
                                        [&](const Entry& entry) { return *entry.texts[kTargetUUID] == target; });
      if (repeated) return std::nullopt;
      entries.emplace_back().texts[kTargetUUID] = std::string(target);
      section.emplace();
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!section || equals == std::string_view::npos) return std::nullopt;
    if (!section->Take(entries.back(), line.substr(0, equals), line.substr(equals + 1))) return std::nullopt;
  }
  return std::nullopt;
}

std::string Format(const std::vector<Entry>& entries) {
  std::string text(kFileComment);
  for (const Entry& entry : entries) {
    text += "\n[" + entry.texts[kTargetUUID].value_or("") + "]\n";
    for (std::size_t field = 0; field < kTextFields; ++field) {
      const auto& value = entry.texts[field];
      if (field == kTargetUUID || !value) continue;
      text += std::string(kTextKeys[field].key) + "=" + *value + "\n";
    }
    FlashCacheConfig numbers = entry.numbers;
    for (const auto& word : kWordKeys) text += std::string(word.key) + "=" + std::to_string(word.of(numbers)) + "\n";
    text += std::string(kSizeKey) + "=" + std::to_string(numbers.ullSize) + "\n";
  }
  text += "\n" + std::string(kEndLine) + std::to_string(entries.size()) + "\n";
  return text;
}

std::optional<Selector> SelectorOf(const FlashCacheConfigQuery* query) {
  if (!query || query->kind == FLASHCACHE_QUERY_ALL) return Selector{.all = true};
  const auto by = [](TextField field, const char* key) -> std::optional<Selector> {
    if (!key) return std::nullopt;
    return Selector{.field = field, .key = key};
  };
  switch (query->kind) {
    case FLASHCACHE_QUERY_CACHE_UUID:
      return by(kCacheUUID, query->szCacheUUID);
    case FLASHCACHE_QUERY_TARGET_UUID:
      return by(kTargetUUID, query->szTargetUUID);
    case FLASHCACHE_QUERY_CACHE_PATH:
      return by(kCachePath, query->szCachePath);
    case FLASHCACHE_QUERY_TARGET_REFERENCE:
      return by(kTargetReference, query->szTargetReference);
  }
  return std::nullopt;
}

bool Selects(const Selector& selector, const Entry& entry) {
  if (selector.all) return true;
  const auto& text = entry.texts[selector.field];
  return text && *text == selector.key;
}

void Store(std::vector<Entry>& entries, Entry entry) {
  const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& stored) {
    return stored.texts[kTargetUUID] == entry.texts[kTargetUUID];
  });
  if (same != entries.end()) {
    *same = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
  }
}

}  // namespace orva::platform::flashcache
