// The words that name kinds of storage objects: a placeholder token for messages the notification service
// translates, with its localisation key, and the English word for logs.
#pragma once

#include <cstddef>

namespace orva::space::names {

enum class Word { kPool, kVolume, kDrive, kCache, kUnit };

struct Placeholder {
  const char* token;
  const char* l10nKey;
  const char* english;
};

// In Word order.
inline constexpr Placeholder kPlaceholders[] = {
    {"%_POOL%", "kov:volume:volume_storage_pool", "Storage Pool"},
    {"%_VOLUME%", "kov:volume:volume", "Volume"},
    {"%_DRIVE%", "kov:volume:volume_disk", "Drive"},
    {"%_SSDCACHE%", "kov:volume:ssd_cache", "SSD Cache"},
    {"%_EXPANSION_UNIT%", "kov:volume:volume_expansion", "Expansion Unit"},
};

// Which form of a name is made.
enum class Form { kL10n, kEnglish };

constexpr const char* WordOf(Form form, Word word) {
  const Placeholder& row = kPlaceholders[static_cast<std::size_t>(word)];
  return form == Form::kL10n ? row.token : row.english;
}

}  // namespace orva::space::names
