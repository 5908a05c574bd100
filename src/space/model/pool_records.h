// The records of a pool's metadata area as the pool's logical volumes use them.
#pragma once

#include <optional>
#include <string>

#include "space/model/pool_lv_names.h"

namespace orva::space::pool_lv {

// Every record of a pool's area in slot order; nothing when the area cannot be read (logged).
std::optional<Records> ReadRecords(const char* vgPath);

// Sets a record, replacing the value of a key that exists already. 0, or -1 (logged).
int PutRecord(const char* vgPath, const std::string& key, const std::string& value);

}  // namespace orva::space::pool_lv
