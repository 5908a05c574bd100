#include "util/hash_pairs.h"

#include <new>

#include "base/owned.h"

namespace orva {

void ForEachPair(const OLIBCSzHash* hash, const std::function<void(const char*, const char*)>& visit) {
  Owned<OLIBCSzList> keys(OLIBCSzListAlloc(OLIBCSzHashCount(hash)));
  OLIBCSzList* raw = keys.get();
  if (!keys || OLIBCSzHashEnumKey(hash, &raw) < 0) throw std::bad_alloc();
  for (int i = 0; i < keys->count; ++i) visit(keys->items[i], OLIBCSzHashGetValue(hash, keys->items[i]));
}

}  // namespace orva
