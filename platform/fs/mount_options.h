// The mount options of the appliance that the stock kernel refuses, taken out of an option list: one filter for the
// mount command line and for the options field of an /etc/fstab line, which `mount -o remount` reads back.
#pragma once

#include <string>
#include <string_view>

namespace orva::platform::fs {

// The list ("a,b,c") without the options that the stock kernel lacks and without empty items, in the given order.
// Empty when nothing is left.
std::string StockMountOptions(std::string_view options);

// An /etc/fstab line with its fourth field (the options) filtered, every other character kept; "defaults" when
// nothing is left of it. A line with fewer fields, a comment or a blank line is handed back as it is.
std::string StockFstabLine(std::string_view line);

}  // namespace orva::platform::fs
