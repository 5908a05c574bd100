// The text fields of the volume records that the hooks read, which a full field leaves without a NUL.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace orva::volume {

// A field up to its NUL or its end.
template <std::size_t N>
std::string FieldOf(const char (&field)[N]) {
  return {field, ::strnlen(field, N)};
}

}  // namespace orva::volume
