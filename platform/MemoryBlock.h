#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A resizable byte buffer read and written at byte offsets. Multi-byte
// integers use the block's byte order, little-endian by default as on the
// Intel machines. Every access is bounds-checked and
// raises OutOfBoundsException when any byte lies outside the block; a size
// that cannot be allocated raises OutOfMemoryException. Sizes and offsets
// are signed 32-bit, as stored files and callers expect.
class MemoryBlock {
 public:
  // Sizes are signed 32-bit numbers: the most bytes a block holds.
  static constexpr std::int32_t kMaxSize = INT32_MAX;
  // Why more bytes than kMaxSize cannot be held, wherever that is found.
  static std::string TooLargeText();

  explicit MemoryBlock(std::int32_t size = 0);   // zero-filled
  explicit MemoryBlock(std::string_view bytes);  // a copy of the bytes
  static std::shared_ptr<MemoryBlock> Create(std::int32_t size);

  std::int32_t Size() const noexcept;
  // Grows with zero bytes or cuts at the end; a negative size is out of bounds.
  void SetSize(std::int32_t size);

  bool LittleEndian() const noexcept { return littleEndian_; }
  void SetLittleEndian(bool value) noexcept { littleEndian_ = value; }

  std::uint8_t Byte(std::int32_t offset) const;
  void SetByte(std::int32_t offset, std::uint8_t value);
  std::uint8_t UInt8Value(std::int32_t offset) const { return Byte(offset); }
  void SetUInt8Value(std::int32_t offset, std::uint8_t value) { SetByte(offset, value); }
  std::int8_t Int8Value(std::int32_t offset) const;
  void SetInt8Value(std::int32_t offset, std::int8_t value);
  std::uint16_t UInt16Value(std::int32_t offset) const;
  void SetUInt16Value(std::int32_t offset, std::uint16_t value);
  std::int16_t Int16Value(std::int32_t offset) const;
  void SetInt16Value(std::int32_t offset, std::int16_t value);
  std::uint32_t UInt32Value(std::int32_t offset) const;
  void SetUInt32Value(std::int32_t offset, std::uint32_t value);
  std::int32_t Int32Value(std::int32_t offset) const;
  void SetInt32Value(std::int32_t offset, std::int32_t value);
  std::uint64_t UInt64Value(std::int32_t offset) const;
  void SetUInt64Value(std::int32_t offset, std::uint64_t value);

  // The length bytes at offset, as a byte string.
  std::string StringValue(std::int32_t offset, std::int32_t length) const;
  // Writes value into the length bytes at offset: a longer value is cut, a
  // shorter one is followed by zero bytes up to length.
  void SetStringValue(std::int32_t offset, std::int32_t length, std::string_view value);

  // The whole block as a byte string.
  std::string ToString() const;
  std::uint8_t* Data() noexcept { return bytes_.data(); }
  const std::uint8_t* Data() const noexcept { return bytes_.data(); }

 private:
  void Check(std::int32_t offset, std::int32_t length) const;
  std::uint64_t ReadUnsigned(std::int32_t offset, int width) const;
  void WriteUnsigned(std::int32_t offset, int width, std::uint64_t value);

  std::vector<std::uint8_t> bytes_;
  bool littleEndian_ = true;
};

using MemoryBlockPtr = std::shared_ptr<MemoryBlock>;

}  // namespace platform
