#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The AppleDouble layout (version 2): a file's Finder information and
// resource fork kept apart from its data, in an archive's companion member
// or in a file "._name" beside the file on a disk whose file system refuses
// them as extended attributes. Big-endian: magic, version, 16 filler bytes,
// an entry count, then one descriptor (id, offset, length) per entry.
namespace platform::appledouble {

inline constexpr std::uint32_t kMagic = 0x00051607;
inline constexpr std::uint32_t kVersion = 0x00020000;
inline constexpr std::int32_t kCountOffset = 24;
inline constexpr std::int32_t kDescriptorsOffset = 26;
inline constexpr std::int32_t kDescriptorSize = 12;
inline constexpr std::uint32_t kResourceForkId = 2;
inline constexpr std::uint32_t kFinderInfoId = 9;
inline constexpr std::size_t kFinderInfoSize = 32;

// The largest resource fork kept anywhere (the Resource Manager's own limit);
// a companion file is never larger than this and its header.
inline constexpr std::size_t kMaxResourceForkSize = 16 * 1024 * 1024;

struct Contents {
  std::string finderInfo;    // 32 bytes, or empty for none
  std::string resourceFork;  // empty for none
  bool Empty() const { return finderInfo.empty() && resourceFork.empty(); }
};

// The companion of a file: "._" + its name, in the same folder.
std::string CompanionPath(const std::string& path);

// The bytes of an AppleDouble file holding contents.
std::string Build(const Contents& contents);
// Reads the Finder information and the resource fork out of AppleDouble
// bytes; false when they are no AppleDouble data or an entry lies outside them.
bool Parse(std::string_view bytes, Contents& contents);

// Reads the companion of the file at path: 0 with empty contents when there
// is none, else 0 or an errno value (EINVAL for a "._name" that is no
// AppleDouble file, EFBIG for one too large to be a companion). A symbolic
// link in its place is never followed.
int ReadCompanion(const std::string& path, Contents& contents);
// Replaces the companion of the file at path in one step (a new file renamed
// over it), or removes it when contents are empty. A "._name" that is not an
// AppleDouble file is someone's own file and is left alone: EEXIST.
int WriteCompanion(const std::string& path, const Contents& contents);

}  // namespace platform::appledouble
