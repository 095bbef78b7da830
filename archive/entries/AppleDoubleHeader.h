#pragma once

// Offsets of an AppleDouble companion's header, as extraction reads it: a
// big-endian magic number, version and filler, an entry count, then one
// descriptor (ID, offset, length) per entry.

#include <cstdint>

namespace archive::appledouble {

inline constexpr std::uint32_t kMagic = 0x00051607;
inline constexpr std::int32_t kEntryCount = 24;
// Where the descriptors begin: no companion is shorter.
inline constexpr std::int32_t kDescriptors = 26;
inline constexpr std::int32_t kDescriptorSize = 12;
inline constexpr std::uint32_t kEntryResourceFork = 2;
inline constexpr std::uint32_t kEntryFinderInfo = 9;
inline constexpr std::int32_t kFinderInfoSize = 32;
inline constexpr std::int32_t kFileInfoSize = 16;  // type, creator, flags, location, folder
inline constexpr std::int32_t kFinderInfoScript = 24;
inline constexpr std::int32_t kFinderInfoExtendedFlags = 25;

}  // namespace archive::appledouble
