// A few keys written into one scrubbing section in a single write, and the clock value that sections record.
#pragma once

#include <ctime>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/storage/data_scrubbing.h>

#include "base/owned.h"

namespace orva::scrubbing {

constexpr const char* kStatusKey = "scrubbingstatus";
constexpr const char* kProgressKey = "scrubbingprogress";
constexpr const char* kTimestampKey = "scrubbingtimestamp";
// Room for the status and position values that are read back.
constexpr std::size_t kStatusRoom = 4;
constexpr std::size_t kProgressRoom = 128;
// Room for a section hash, as the scrubbing files take it.
constexpr int kSectionHashSize = 512;

using KeyValues = std::initializer_list<std::pair<const char*, std::string>>;

inline Owned<OLIBCSzHash> HashOf(KeyValues pairs) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kSectionHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  for (const auto& [key, value] : pairs) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) throw std::bad_alloc();
  }
  return hash;
}

// True when the writer took every key.
inline bool SetKeys(const char* section, KeyValues pairs) {
  return ORVASpaceDataScrubbingSetSection(section, HashOf(pairs).get()) == 0;
}

// Seconds since the epoch as sections record them ("%ld"); nothing when the clock cannot be read (errno tells why).
inline std::optional<std::string> NowText() {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) return std::nullopt;
  return std::to_string(static_cast<long>(now));
}

}  // namespace orva::scrubbing
