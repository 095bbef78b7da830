#pragma once

#include <cstdint>

namespace platform {

// Unsigned integers of 1 to 8 bytes laid out in either byte order, shared by
// the streams, the memory blocks, the ZIP records and the Mac metadata
// records.
inline std::uint64_t LoadUnsigned(const std::uint8_t* bytes, int width, bool littleEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int index = littleEndian ? width - 1 - i : i;
    value = (value << 8) | bytes[index];
  }
  return value;
}

inline void StoreUnsigned(std::uint8_t* bytes, int width, bool littleEndian, std::uint64_t value) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (littleEndian ? i : width - 1 - i);
    bytes[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

}  // namespace platform
