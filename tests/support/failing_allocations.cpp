#include "support/failing_allocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

bool gAllocationsFail = false;
bool gNextAllocationFails = false;

namespace {
void* Allocate(std::size_t size) noexcept {
  if (gNextAllocationFails) {
    gNextAllocationFails = false;
    return nullptr;
  }
  return gAllocationsFail ? nullptr : std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
