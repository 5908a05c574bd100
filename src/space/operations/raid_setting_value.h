// One key of a section of raid_setting.conf, as the RAID switches and numbers keep it: its text read back, or stored.
#pragma once

#include <optional>
#include <string>

namespace orva::space {

inline constexpr const char* kSettingYes = "yes";
inline constexpr const char* kSettingNo = "no";

// What a section holds under a key. A section that cannot be read is logged.
struct RaidSettingText {
  bool read = false;
  std::optional<std::string> value;  // none when the section or the key is absent
};
RaidSettingText RaidSettingGet(const char* section, const char* key);

// Stores key = value in the section, the other keys of the section staying. 0, or -1 (logged).
int RaidSettingSet(const char* section, const char* key, const std::string& value);

}  // namespace orva::space
