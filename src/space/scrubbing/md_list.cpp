#include "space/scrubbing/md_list.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace orva::scrubbing {
namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ' ';
    list += name;
  }
  return list;
}

}  // namespace

std::string MdListWith(std::string_view list, std::string_view name) {
  auto names = Fields(list);
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  return Joined(names);
}

std::string MdListWithout(std::string_view list, std::string_view name) {
  auto names = Fields(list);
  std::erase(names, std::string(name));
  return Joined(names);
}

}  // namespace orva::scrubbing
