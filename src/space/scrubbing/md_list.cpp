/*
 * Splits the list into words, changes the words and joins them again with single blanks, so names
 * match whole: taking "md1" out of "md1 md10" leaves "md10".
 */
#include "space/scrubbing/md_list.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace orva::scrubbing {
std::string MdListWith(std::string_view list, std::string_view name) {
  auto names = Fields(list);
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  return Join(names, ' ');
}

std::string MdListWithout(std::string_view list, std::string_view name) {
  auto names = Fields(list);
  std::erase(names, std::string(name));
  return Join(names, ' ');
}

}  // namespace orva::scrubbing
