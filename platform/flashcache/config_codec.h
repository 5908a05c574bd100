// The configuration file of the SSD caches as values: its entries, reading and writing its text, and selecting
// entries by a query. Nothing here touches the system.
//
// The file holds one section per target UUID, in the order the targets were first stored:
//
//   [<target uuid>]
//   cache_uuid=<text>        one line per text field that is set; a missing line is a NULL field
//   mode=<decimal>           one line per number, every one present
//   ...
//   # end <number of entries>
//
// Values are the rest of the line after the first "=", as they were given. Blank lines and other lines beginning
// with "#" are skipped. The closing line is always the last, so a file cut anywhere, even between two lines, reads as
// damaged; only a file of no bytes at all holds no entry without it. Only this library writes the file, so anything
// else in it is damage: an unknown or repeated key, a number that does not parse, a missing number, a repeated
// target, a pair outside a section, a NUL byte, a missing or wrong closing line, or a line after it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/flashcache.h>

namespace orva::platform::flashcache {

// The text fields of an entry, in record order.
enum TextField : std::size_t {
  kCacheUUID,
  kCachePath,
  kTargetUUID,
  kTargetPath,
  kTargetReference,
  kCacheId,
  kDiskLocations,
  kTextFields
};

// Each text field's key in the file and its member in the record.
struct TextKey {
  std::string_view key;
  char* FlashCacheConfig::* member;
};
extern const std::array<TextKey, kTextFields> kTextKeys;

struct Entry {
  std::array<std::optional<std::string>, kTextFields> texts;
  FlashCacheConfig numbers{};  // the numeric words; its pointers stay NULL
};

// The entry of a record (its pNext not followed), or nothing when the record cannot be stored: no target UUID, or a
// text with a line break.
std::optional<Entry> EntryOf(const FlashCacheConfig& record);

// The entries of the file's text, or nothing when it is damaged or cut.
std::optional<std::vector<Entry>> Parse(std::string_view text);
std::string Format(const std::vector<Entry>& entries);

// What a query selects: every entry, or those whose field holds the key.
struct Selector {
  bool all = false;
  TextField field = kTargetUUID;
  const char* key = nullptr;
};
// The selector of a query; nothing for an unknown kind or a missing key. A NULL query selects all.
std::optional<Selector> SelectorOf(const FlashCacheConfigQuery* query);
bool Selects(const Selector& selector, const Entry& entry);

// Puts an entry in place of the one with its target UUID, or after the others.
void Store(std::vector<Entry>& entries, Entry entry);

}  // namespace orva::platform::flashcache
