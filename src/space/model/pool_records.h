// The records of a pool's metadata area as the pool's logical volumes use them.
#pragma once

#include <optional>
#include <string>

#include "space/model/pool_lv_names.h"

namespace orva::space::pool_lv {

// Every record of a pool's area in slot order; nothing when the area cannot be read (logged).
std::optional<Records> ReadRecords(const char* vgPath);

}  // namespace orva::space::pool_lv
