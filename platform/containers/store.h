// What stands behind the platform's string lists, hashes and sets; shared by the services that build them.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>

// A list owns its entries; items points at a vector of their addresses that always ends in NULL, so that items can
// also serve as an argument vector.
struct OLIBCSzListStore final : OLIBCSzList {
  std::vector<std::unique_ptr<char[]>> entries;
  std::vector<char*> pointers{nullptr};

  // Brings the C fields in line with the entries after any change.
  void Publish();
  void Append(std::string_view text);
};

struct OLIBCSzHash {
  // Nodes of a std::list never move, which keeps the values' addresses and the index's keys valid.
  std::list<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string_view, decltype(entries)::iterator> index;

  void Set(std::string_view key, std::string_view value);
};

struct OLIBCSzHashSet {
  std::set<std::string> members;  // std::string orders by unsigned bytes
};

namespace orva::platform {

OLIBCSzListStore& StoreOf(OLIBCSzList& list);

// The list at *list, made when it is NULL (std::bad_alloc when it cannot be).
OLIBCSzListStore* ListToFill(OLIBCSzList** list);
// The hash at *hash, made when it is NULL (std::bad_alloc when it cannot be).
OLIBCSzHash* HashToFill(OLIBCSzHash** hash);

}  // namespace orva::platform
