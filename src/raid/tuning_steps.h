// The tunables of one array that has been read already; the exported functions read the array and call these.
#pragma once

#include <optional>
#include <string>

#include <orva/storage/raid.h>

namespace orva::raid {

// A key of the model's defaults (/etc.defaults/orvainfo.conf); nothing when absent or unreadable.
std::optional<std::string> ModelValue(const char* key);

int AllowRMW(const RAIDInfo& info);
int AllowRMWSet(const RAIDInfo& info);
int NeedRMW(const RAIDInfo& info);
int EnableRMW(const RAIDInfo& info, bool on);
int EnableMultithread(const RAIDInfo& info);
int SetDummyRead(const RAIDInfo& info);

// Steps of the policy for a parity array before the stripe cache is re-divided.
void ApplyParityTunables(const RAIDInfo& info);

}  // namespace orva::raid
