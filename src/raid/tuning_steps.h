// The tunables of one array that has been read already; the exported functions read the array and call these.
#pragma once

#include <optional>
#include <string>

#include <orva/platform/model.h>
#include <orva/storage/raid.h>

namespace orva::raid {

inline constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;
// The RAID settings file: per-array sections and the resync speed limits.
inline constexpr const char* kRaidSettingsFile = "/usr/orva/etc/raid_setting.conf";

// A key of the model's defaults; nothing when absent or unreadable.
std::optional<std::string> ModelValue(const char* key);

int AllowRMW(const RAIDInfo& info);
int AllowRMWSet(const RAIDInfo& info);
int NeedRMW(const RAIDInfo& info);
int EnableRMW(const RAIDInfo& info, bool on);
int EnableMultithread(const RAIDInfo& info);
int SetDummyRead(const RAIDInfo& info);
// Writes "1" to "skip_copy" whether or not the model supports it: 1, 0 without the attribute, -1.
int EnableSkipCopy(const RAIDInfo& info);

// Steps of the policy for a parity array before the stripe cache is re-divided.
void ApplyParityTunables(const RAIDInfo& info);

}  // namespace orva::raid
