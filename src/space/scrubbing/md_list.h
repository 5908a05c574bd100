// The md list of the scrubbing files: the names of the arrays that have a section, separated by single blanks.
#pragma once

#include <string>
#include <string_view>

namespace orva::scrubbing {

// The list with the name added at its end, unless it holds it as a whole word already.
std::string MdListWith(std::string_view list, std::string_view name);
// The list without the name.
std::string MdListWithout(std::string_view list, std::string_view name);

}  // namespace orva::scrubbing
