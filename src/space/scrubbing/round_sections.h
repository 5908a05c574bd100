// The keys of "ScrubbingGeneral" that the rounds weigh, and the read of one value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orva::scrubbing {

inline constexpr const char* kScheduleStatusKey = "schedulestatus";
inline constexpr const char* kNextStartKey = "schedulenextstarttime";
inline constexpr const char* kEnabledKey = "scheduleenabled";

// One value of a section with at most room - 1 characters; nothing when it cannot be read (the error slot holds
// 0x2000 when the key or the section is missing). No line is logged: the caller words its own.
std::optional<std::string> ReadValue(const char* section, const char* key, std::size_t room);

}  // namespace orva::scrubbing
