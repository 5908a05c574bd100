// The key names of the scrubbing sections, the read of one value, a few keys written into one section in a single
// write, and the clock value that sections record.
#pragma once

#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/storage/data_scrubbing.h>

#include "base/log.h"
#include "base/owned.h"

namespace orva::scrubbing {

// "ScrubbingGeneral": the schedule's own keys.
inline constexpr const char* kGeneralSection = "ScrubbingGeneral";
inline constexpr const char* kQueueKey = "raid5datascrubbingschedule";
inline constexpr const char* kScheduleStatusKey = "schedulestatus";
inline constexpr const char* kNextStartKey = "schedulenextstarttime";
inline constexpr const char* kEnabledKey = "scheduleenabled";

// The keys of a space's or an array's section.
constexpr const char* kStatusKey = "scrubbingstatus";
constexpr const char* kScheduledKey = "scrubbingscheduled";
constexpr const char* kProgressKey = "scrubbingprogress";
constexpr const char* kTimestampKey = "scrubbingtimestamp";
// Room for the status and position values that are read back.
constexpr std::size_t kStatusRoom = 4;
constexpr std::size_t kProgressRoom = 128;
// Room for a section hash, as the scrubbing files take it.
constexpr int kSectionHashSize = 512;

using KeyValues = std::initializer_list<std::pair<const char*, std::string>>;

// One value of a section with at most room - 1 characters; nothing when it cannot be read (the error slot holds
// 0x2000 when the key or the section is missing). No line is logged: the caller words its own.
inline std::optional<std::string> ReadValue(const char* section, const char* key, std::size_t room) {
  std::string buffer(room, '\0');
  if (ORVASpaceDataScrubbingGetSectionValue(section, key, buffer.data(), buffer.size()) < 0) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// An empty section hash; std::bad_alloc when there is no room.
inline Owned<OLIBCSzHash> NewSectionHash() {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kSectionHashSize));
  if (!hash) throw std::bad_alloc();
  return hash;
}

// An empty section hash; empty when there is no room ("Scrubbing:Failed to allocate hash", with the error slot).
inline Owned<OLIBCSzHash> TryNewSectionHash() {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kSectionHashSize));
  if (!hash) LOG(LOG_ERR, "Scrubbing:Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
  return hash;
}

inline Owned<OLIBCSzHash> HashOf(KeyValues pairs) {
  Owned<OLIBCSzHash> hash = NewSectionHash();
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
