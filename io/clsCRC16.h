#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {
class MemoryBlock;
}

namespace io {

// Table-driven CRC-16, most significant bit first. CCITT is the checksum of
// MacBinary headers: polynomial 0x1021, start 0, no reflection, no final XOR
// (the catalogued CRC-16/XMODEM; "123456789" gives 0x31C3).
class clsCRC16 {
 public:
  explicit clsCRC16(std::uint16_t polynomial);

  std::uint16_t CRC16(std::string_view data, std::uint16_t start, bool reflectInput,
                      bool reflectOutput, std::uint16_t finalXor) const;

  // Over length bytes of block from offset; a range outside the block
  // raises platform::OutOfBoundsException.
  static std::uint16_t CCITT(const platform::MemoryBlock& block, std::int32_t offset,
                             std::int32_t length);
  static std::uint16_t CCITT(std::string_view data);

 private:
  std::array<std::uint16_t, 256> crc16table{};
};

}  // namespace io
