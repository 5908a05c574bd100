// The ids the user interface shows of pools and SSD caches: a prefix and a decimal number.
#pragma once

#include <string_view>

namespace orva::space {

// A pool's reuse id, "reuse_<N>".
inline constexpr std::string_view kReuseIdPrefix = "reuse_";
// An SSD cache's id, "ssd_<N>".
inline constexpr std::string_view kSsdCacheIdPrefix = "ssd_";

}  // namespace orva::space
