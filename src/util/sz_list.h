// The entries of the platform's string lists as standard strings.
#pragma once

#include <string>
#include <vector>

#include <orva/platform/containers.h>

namespace orva {

// The entries in their order; none for no list. Out of memory throws.
inline std::vector<std::string> ItemsOf(const OLIBCSzList* list) {
  if (!list) return {};
  return std::vector<std::string>(list->items, list->items + list->count);
}

}  // namespace orva
