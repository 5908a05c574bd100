// Reading and writing the keys of the scrubbing files that the rounds use.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace orva::scrubbing {

inline constexpr const char* kSpaceStatusKey = "scrubbingstatus";
inline constexpr const char* kScheduleStatusKey = "schedulestatus";
inline constexpr const char* kNextStartKey = "schedulenextstarttime";
inline constexpr const char* kEnabledKey = "scheduleenabled";
// A space's "scrubbingstatus" is read with at most 3 characters.
inline constexpr std::size_t kSpaceStatusRoom = 4;

// One value of a section with at most room - 1 characters; nothing when it cannot be read (the error slot holds
// 0x2000 when the key or the section is missing). No line is logged: the caller words its own.
std::optional<std::string> ReadValue(const char* section, const char* key, std::size_t room);
// Writes the keys into a section in one write; false when the write failed. Out of memory throws.
bool WriteKeys(const char* section, std::initializer_list<std::pair<const char*, std::string>> keys);

}  // namespace orva::scrubbing
