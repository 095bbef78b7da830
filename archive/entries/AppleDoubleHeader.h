#pragma once

// An AppleDouble companion's header: a big-endian magic number, version and
// filler, an entry count, then one descriptor (ID, offset, length) per entry.
// Pairing and extraction judge a "._" member by the one rule below, so that
// what pairing takes for Mac data is exactly what extraction delivers whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive::appledouble {

inline constexpr std::uint32_t kMagic = 0x00051607;
inline constexpr std::uint32_t kVersion1 = 0x00010000;
inline constexpr std::uint32_t kVersion2 = 0x00020000;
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
// How much of a companion is read for its header: its descriptors and its
// Finder information must lie within these first bytes.
inline constexpr std::int32_t kHeaderRead = 256;

// Where a companion keeps what extraction takes from it. Offsets count from
// the member's first byte.
struct Layout {
  std::optional<std::uint32_t> finderInfoAt;  // kFinderInfoSize bytes within the header read
  std::uint32_t forkAt = 0;                   // 0 when there is no fork entry
  std::uint32_t forkLength = 0;
};

// The layout of a member of memberSize bytes whose first bytes (the
// smaller of memberSize and kHeaderRead) are firstBytes; nullopt, with the
// reason in why, when the member is no companion: a header that is not whole
// or not AppleDouble, an entry that holds bytes of the header's own
// (descriptors included) or ends past the member, two entries that share bytes or an ID, or Finder
// information that is short or past the header read. Every entry then has
// bytes of its own, so a fork is read from where it lies and arrives whole.
std::optional<Layout> ReadLayout(std::string_view firstBytes, std::uint64_t memberSize,
                                 std::string& why);

}  // namespace archive::appledouble
