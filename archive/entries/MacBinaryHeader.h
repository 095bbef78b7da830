#pragma once

// Offsets of the 128-byte MacBinary header that describes a member's Mac
// metadata, and big-endian access to it. Adding builds headers for items
// from disk; extraction reads headers that come from an archive (MacBinary
// data) or builds one from an AppleDouble companion; either way every
// multi-byte field is big-endian, whatever byte order the block itself is
// set to.

#include <cstdint>
#include <string_view>

#include "platform/MemoryBlock.h"

namespace archive::macbinary {

inline constexpr std::int32_t kSize = 128;
inline constexpr std::int32_t kVersion = 0;  // always 0
inline constexpr std::int32_t kNameLength = 1;
inline constexpr std::int32_t kName = 2;      // kNameLength bytes of it
inline constexpr std::int32_t kMaxName = 63;  // longest name the header holds
inline constexpr std::int32_t kType = 65;
inline constexpr std::int32_t kCreator = 69;
inline constexpr std::int32_t kFinderFlagsHigh = 73;
inline constexpr std::int32_t kFinderFlagsLowOld = 74;  // MacBinary I place, 0 since II
inline constexpr std::int32_t kProtected = 81;
inline constexpr std::int32_t kZero = 82;  // always 0
inline constexpr std::int32_t kDataForkLength = 83;
inline constexpr std::int32_t kRsrcForkLength = 87;
inline constexpr std::int32_t kCreationDate = 91;
inline constexpr std::int32_t kModificationDate = 95;
inline constexpr std::int32_t kFinderFlagsLow = 101;
inline constexpr std::int32_t kSignature = 102;  // "mBIN" from MacBinary III on
inline constexpr std::int32_t kScript = 106;
inline constexpr std::int32_t kExtendedFlags = 107;
inline constexpr std::int32_t kWriterVersion = 122;
inline constexpr std::int32_t kMinVersion = 123;
inline constexpr std::int32_t kCrc = 124;
inline constexpr std::int32_t kTrailingZero = 126;
inline constexpr std::uint8_t kNewestReadableVersion = 130;
inline constexpr std::string_view kSignatureText = "mBIN";

// The Finder flag that hides an item, as Finder information holds the flags
// (the header keeps their high byte at kFinderFlagsHigh).
inline constexpr std::uint16_t kFinderInvisible = 0x4000;

// A fork's length rounded up to the 128-byte blocks a MacBinary stream keeps
// each fork in.
inline constexpr std::int64_t PaddedForkLength(std::int64_t length) {
  return (length + 127) & ~std::int64_t{127};
}

// The length of a MacBinary stream: the header, then both forks padded.
inline constexpr std::int64_t StreamLength(std::int64_t dataLength, std::int64_t rsrcLength) {
  return kSize + PaddedForkLength(dataLength) + PaddedForkLength(rsrcLength);
}

inline std::uint32_t BigEndian32(const platform::MemoryBlock& block, std::int32_t offset) {
  std::uint32_t value = 0;
  for (std::int32_t i = 0; i < 4; ++i) value = (value << 8) | block.Byte(offset + i);
  return value;
}

inline std::uint16_t BigEndian16(const platform::MemoryBlock& block, std::int32_t offset) {
  return static_cast<std::uint16_t>((block.Byte(offset) << 8) | block.Byte(offset + 1));
}

inline void SetBigEndian32(platform::MemoryBlock& block, std::int32_t offset,
                           std::uint32_t value) {
  for (std::int32_t i = 3; i >= 0; --i, value >>= 8) {
    block.SetByte(offset + i, static_cast<std::uint8_t>(value & 0xFF));
  }
}

}  // namespace archive::macbinary
