// The platform's string lists and standard strings, each way.
#pragma once

#include <new>
#include <string>
#include <vector>

#include <orva/platform/containers.h>

#include "base/owned.h"

namespace orva {

// The entries in their order; none for no list. Out of memory throws.
inline std::vector<std::string> ItemsOf(const OLIBCSzList* list) {
  if (!list) return {};
  return std::vector<std::string>(list->items, list->items + list->count);
}

// A platform list of the texts in their order. Out of memory throws. A push onto the list keeps it where it is.
inline Owned<OLIBCSzList> ListOf(const std::vector<std::string>& items) {
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(static_cast<int>(items.size()) + 1));
  if (!list) throw std::bad_alloc();
  OLIBCSzList* raw = list.get();
  for (const std::string& item : items) {
    if (OLIBCSzListPush(&raw, item.c_str()) < 0) throw std::bad_alloc();
  }
  return list;
}

}  // namespace orva
