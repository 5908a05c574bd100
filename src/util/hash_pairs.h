// Walking the pairs of a string hash.
#pragma once

#include <functional>

#include <orva/platform/containers.h>

namespace orva {

// Calls the visitor with every key and value of a hash, in its order; std::bad_alloc when its keys cannot be listed.
void ForEachPair(const OLIBCSzHash* hash, const std::function<void(const char*, const char*)>& visit);

}  // namespace orva
