// The tool's tree information ("inspect-internal tree-info"), taken from its output.
#pragma once

#include <string_view>

#include <orva/storage/btrfs.h>

namespace orva::btrfs {

// Sets the fields whose keys ("root_id:", "bytes_used:", "level:") the text holds, each followed by a decimal number;
// a missing key leaves its field alone. False, logged, when a key is there and its number is not.
bool ParseTreeInfo(std::string_view text, BtrfsTreeInfo& info);

}  // namespace orva::btrfs
