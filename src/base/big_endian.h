// Integers stored most significant byte first, as they are in the on-disk blocks.
#pragma once

#include <cstdint>

namespace orva {

template <class Int>
constexpr Int ReadBigEndian(const uint8_t* bytes) {
  Int value = 0;
  for (unsigned i = 0; i < sizeof(Int); ++i) value = static_cast<Int>((value << 8) | bytes[i]);
  return value;
}

template <class Int>
constexpr void WriteBigEndian(uint8_t* bytes, Int value) {
  for (unsigned i = sizeof(Int); i-- > 0;) {
    bytes[i] = static_cast<uint8_t>(value & 0xFF);
    value = static_cast<Int>(value >> 8);
  }
}

}  // namespace orva
