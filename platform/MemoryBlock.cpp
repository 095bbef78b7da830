/*
 * Keeps the block's bytes in a std::vector, and turns allocation failures from the constructors
 * and SetSize into OutOfMemoryException. Every typed read or write first passes Check, then goes
 * through ReadUnsigned or WriteUnsigned, which load or store width bytes in the block's byte
 * order. Signed accessors reuse the unsigned ones by casting, so they share the same bounds checks
 * and byte layout. Strings are copied out whole, or written in with cutting and zero padding.
 */
#include "platform/MemoryBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/QuantityText.h"

namespace platform {

namespace {
// Each caller rules out a negative value before this cast (SetSize throws on it, Check refuses a
// negative length), so the cast never wraps.
std::size_t Unsigned(std::int32_t value) { return static_cast<std::size_t>(value); }
}  // namespace

MemoryBlock::MemoryBlock(std::int32_t size) { SetSize(size); }

MemoryBlock::MemoryBlock(std::string_view bytes) {
  // Keeping the size within kMaxSize lets Size() cast the vector's size back to 32 bits without
  // overflow.
  if (bytes.size() > static_cast<std::size_t>(kMaxSize)) {
    throw OutOfMemoryException(TooLargeText());
  }
  bytes_.assign(bytes.begin(), bytes.end());
}

std::string MemoryBlock::TooLargeText() {
  return "A memory block holds at most " + GroupedDigits(static_cast<std::uint64_t>(kMaxSize)) + " bytes";
}

std::shared_ptr<MemoryBlock> MemoryBlock::Create(std::int32_t size) {
  return std::make_shared<MemoryBlock>(size);
}

std::int32_t MemoryBlock::Size() const noexcept { return static_cast<std::int32_t>(bytes_.size()); }

void MemoryBlock::SetSize(std::int32_t size) {
  if (size < 0) throw OutOfBoundsException("negative memory block size");
  // Resizing keeps the existing bytes and pads with zeros; both failures std::vector may raise
  // become one exception type for callers.
  try {
    bytes_.resize(Unsigned(size), 0);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException("cannot allocate " + std::to_string(size) + " bytes");
  } catch (const std::length_error&) {
    throw OutOfMemoryException("cannot allocate " + std::to_string(size) + " bytes");
  }
}

void MemoryBlock::Check(std::int32_t offset, std::int32_t length) const {
  // The sum is taken in 64 bits so it cannot wrap: offset 2147483647 with length 4 gives
  // 2147483651, which exceeds any size and throws.
  if (offset < 0 || length < 0 ||
      static_cast<std::int64_t>(offset) + length > static_cast<std::int64_t>(bytes_.size())) {
    throw OutOfBoundsException("offset " + std::to_string(offset) + " length " +
                               std::to_string(length) + " outside a block of " +
                               std::to_string(bytes_.size()) + " bytes");
  }
}

std::uint64_t MemoryBlock::ReadUnsigned(std::int32_t offset, int width) const {
  Check(offset, width);
  // Check has shown that all width bytes from offset lie inside the block, so the load stays in
  // range.
  return LoadUnsigned(bytes_.data() + offset, width, littleEndian_);
}

void MemoryBlock::WriteUnsigned(std::int32_t offset, int width, std::uint64_t value) {
  Check(offset, width);
  StoreUnsigned(bytes_.data() + offset, width, littleEndian_, value);
}

std::uint8_t MemoryBlock::Byte(std::int32_t offset) const {
  return static_cast<std::uint8_t>(ReadUnsigned(offset, 1));
}
void MemoryBlock::SetByte(std::int32_t offset, std::uint8_t value) { WriteUnsigned(offset, 1, value); }
std::int8_t MemoryBlock::Int8Value(std::int32_t offset) const {
  return static_cast<std::int8_t>(ReadUnsigned(offset, 1));
}
void MemoryBlock::SetInt8Value(std::int32_t offset, std::int8_t value) {
  WriteUnsigned(offset, 1, static_cast<std::uint8_t>(value));
}
std::uint16_t MemoryBlock::UInt16Value(std::int32_t offset) const {
  return static_cast<std::uint16_t>(ReadUnsigned(offset, 2));
}
void MemoryBlock::SetUInt16Value(std::int32_t offset, std::uint16_t value) {
  WriteUnsigned(offset, 2, value);
}
// The cast back to signed restores negatives: stored bytes reading 0xFFFE give -2.
std::int16_t MemoryBlock::Int16Value(std::int32_t offset) const {
  return static_cast<std::int16_t>(ReadUnsigned(offset, 2));
}
void MemoryBlock::SetInt16Value(std::int32_t offset, std::int16_t value) {
  WriteUnsigned(offset, 2, static_cast<std::uint16_t>(value));
}
std::uint32_t MemoryBlock::UInt32Value(std::int32_t offset) const {
  return static_cast<std::uint32_t>(ReadUnsigned(offset, 4));
}
void MemoryBlock::SetUInt32Value(std::int32_t offset, std::uint32_t value) {
  WriteUnsigned(offset, 4, value);
}
std::int32_t MemoryBlock::Int32Value(std::int32_t offset) const {
  return static_cast<std::int32_t>(ReadUnsigned(offset, 4));
}
void MemoryBlock::SetInt32Value(std::int32_t offset, std::int32_t value) {
  WriteUnsigned(offset, 4, static_cast<std::uint32_t>(value));
}
std::uint64_t MemoryBlock::UInt64Value(std::int32_t offset) const { return ReadUnsigned(offset, 8); }
void MemoryBlock::SetUInt64Value(std::int32_t offset, std::uint64_t value) {
  WriteUnsigned(offset, 8, value);
}

std::string MemoryBlock::StringValue(std::int32_t offset, std::int32_t length) const {
  Check(offset, length);
  return std::string(reinterpret_cast<const char*>(bytes_.data()) + offset, Unsigned(length));
}

void MemoryBlock::SetStringValue(std::int32_t offset, std::int32_t length, std::string_view value) {
  Check(offset, length);
  // With length 5, "abc" copies 3 bytes and zeroes 2, while "abcdefg" copies only its first 5
  // bytes.
  const std::size_t copied = std::min(value.size(), Unsigned(length));
  std::memcpy(bytes_.data() + offset, value.data(), copied);
  std::memset(bytes_.data() + offset + copied, 0, Unsigned(length) - copied);
}

// Zero bytes are kept, so the string always has Size() characters.
std::string MemoryBlock::ToString() const {
  return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

}  // namespace platform
