/*
 * Builds a 256-entry table for a given polynomial and uses it to run a CRC-16 one byte at a time,
 * most significant bit first. Optional bit reflection and a final XOR let it follow other CRC-16
 * variants. CCITT keeps one shared instance for polynomial 0x1021.
 */
#include "io/clsCRC16.h"

#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace io {

namespace {

// Reverses the lowest width bits; for example 0x01 with width 8 gives 0x80.
template <typename T>
T reflected(T value, int width) {
  T result = 0;
  for (int bit = 0; bit < width; ++bit) {
    if (value & (T{1} << bit)) {
      result = static_cast<T>(result | (T{1} << (width - 1 - bit)));
    }
  }
  return result;
}

}  // namespace

// For i = 1 with 0x1021: v = 0x0100 reaches 0x8000 after seven shifts, and the eighth gives
// 0x10000 ^ 0x1021, masked to 0x1021.
clsCRC16::clsCRC16(std::uint16_t polynomial) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i << 8;
    for (int k = 0; k < 8; ++k) {
      v = (v & 0x8000u) ? (v << 1) ^ polynomial : v << 1;
    }
    crc16table[i] = static_cast<std::uint16_t>(v & 0xFFFFu);
  }
}

std::uint16_t clsCRC16::CRC16(std::string_view data, std::uint16_t start, bool reflectInput,
                              bool reflectOutput, std::uint16_t finalXor) const {
  unsigned c = start;
  for (const char ch : data) {
    auto b = static_cast<std::uint8_t>(ch);
    if (reflectInput) {
      b = reflected<std::uint8_t>(b, 8);
    }
    // The index is the CRC's high byte XOR the input byte; c << 8 grows past 16 bits, so the
    // result is masked.
    c = (crc16table[((c >> 8) ^ b) & 0xFFu] ^ (c << 8)) & 0xFFFFu;
  }
  auto result = static_cast<std::uint16_t>(c);
  if (reflectOutput) {
    result = reflected<std::uint16_t>(result, 16);
  }
  // The final XOR is applied after any output reflection.
  return static_cast<std::uint16_t>(result ^ finalXor);
}

std::uint16_t clsCRC16::CCITT(std::string_view data) {
  // A function-local static, so the table is built once, at the first call.
  static const clsCRC16 mCCITT(0x1021);
  return mCCITT.CRC16(data, 0, false, false, 0);
}

std::uint16_t clsCRC16::CCITT(const platform::MemoryBlock& block, std::int32_t offset,
                              std::int32_t length) {
  // A length of 0 returns 0 without checking offset, the same value an empty range would give.
  if (length == 0) {
    return 0;
  }
  // StringValue checks the range and raises OutOfBoundsException outside it.
  return CCITT(block.StringValue(offset, length));
}

}  // namespace io
