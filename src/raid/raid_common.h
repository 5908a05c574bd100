// Sizes and paths that several parts of the RAID layer share.
#pragma once

#include <cstddef>

namespace orva::raid {

// An array UUID in text, with its terminating NUL.
constexpr std::size_t kUUIDSize = 64;

// The model's fixed settings.
constexpr const char* kModelDefaults = "/etc.defaults/orvainfo.conf";

}  // namespace orva::raid
