#pragma once

// Process-wide switches of the archive package and the fixed-size images of
// the two ZIP header records (local file header, central directory record).

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/entries/ZipRecords.h"

namespace archive::ZipConfig {

// Maps ":" and "/" the way the Mac Finder shows them: a ":" in a stored name
// becomes "/" in a path component, and a "/" in a file name is stored as ":".
// Off: both become "-" (and "\" too when a file name is stored).
inline bool EmulateOSXRenaming = false;

// New members whose stored name is UTF-8 get external attributes 1, the mark
// that ZipIt 2.2.2 reads to show such names as Unicode.
inline bool EnableZipIt2_2_2_UnicodeSupport = true;

static_assert(std::endian::native == std::endian::little,
              "the header structures are little-endian images of the records");

#pragma pack(push, 1)

// Central directory record: 46 bytes, then name, extra field and comment.
struct LongFileHeader {
  static constexpr std::size_t kSize = zip::kCentralHeaderSize;
  static constexpr std::uint32_t kSignature = zip::kCentralHeaderSignature;

  std::uint32_t signature = 0;
  std::uint16_t versionMadeBy = 0;  // low byte: version; high byte: host system
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;  // MS-DOS time
  std::uint16_t modDate = 0;  // MS-DOS date
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t fileNameLength = 0;
  std::uint16_t extraFieldLength = 0;
  std::uint16_t fileCommentLength = 0;
  std::uint16_t diskNumberStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;

  // Reverses the byte order of every multi-byte field by itself.
  void EndianSwap();
  // The 46 record bytes; byte-swapped field by field when littleEndian is false.
  std::string StringValue(bool littleEndian) const;
  // Takes the first 46 bytes (missing ones read as zero), then swaps when
  // littleEndian is false.
  void SetStringValue(bool littleEndian, std::string_view bytes);
};

// Local file header: 30 bytes, then name, extra field and the member's data.
struct ShortFileHeader {
  static constexpr std::size_t kSize = zip::kLocalHeaderSize;
  static constexpr std::uint32_t kSignature = zip::kLocalHeaderSignature;

  std::uint32_t signature = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t fileNameLength = 0;
  std::uint16_t extraFieldLength = 0;

  void EndianSwap();
  std::string StringValue(bool littleEndian) const;
  void SetStringValue(bool littleEndian, std::string_view bytes);
};

#pragma pack(pop)

static_assert(sizeof(LongFileHeader) == LongFileHeader::kSize);
static_assert(sizeof(ShortFileHeader) == ShortFileHeader::kSize);

}  // namespace archive::ZipConfig
