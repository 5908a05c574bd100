// Running out of memory stops at the C border, in one way: each exported function that allocates is a
// function-try-block that ends in CATCH_NO_MEMORY(result), which records error 0x0200, logs it and returns the given
// failure result.
//
//   int ORVAThing(const char* path) try {
//     ...
//   } CATCH_NO_MEMORY(-1)
#pragma once

#include <new>

namespace orva {

// Records 0x0200 with the place and logs it.
void NoMemory(const char* file, int line) noexcept;

}  // namespace orva

#define CATCH_NO_MEMORY(...)                   \
  catch (const std::bad_alloc&) {              \
    ::orva::NoMemory(__FILE_NAME__, __LINE__); \
    return __VA_ARGS__;                        \
  }
