#pragma once

// The ZIP records that the engine reads and writes, in one place: signatures,
// sizes, field offsets, flag bits, the format's limits, little-endian byte
// helpers and the MS-DOS date and time of the records.
//
// Every integer field is little-endian. The engine writes version 2.0
// archives: one disk, stored and deflated entries, 32-bit sizes and offsets,
// no ZIP64 and no encryption. Sequential output adds a data descriptor after
// each member's data, since its local header cannot be patched afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class Date;
}  // namespace platform

namespace archive::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;      // "PK\3\4"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;    // "PK\1\2"
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054B50;  // "PK\5\6"
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;   // "PK\7\8"
// The locator of a ZIP64 end record, which this engine never writes; a
// reader that honours ZIP64 looks for it right before the end record.
inline constexpr std::uint32_t kZip64EndLocatorSignature = 0x07064B50;  // "PK\6\7"

inline constexpr std::int32_t kLocalHeaderSize = 30;
inline constexpr std::int32_t kCentralHeaderSize = 46;
inline constexpr std::int32_t kEndOfCentralDirSize = 22;
inline constexpr std::int32_t kDataDescriptorSize = 16;  // with its signature
inline constexpr std::int32_t kUnsignedDataDescriptorSize = 12;
inline constexpr std::int32_t kZip64EndLocatorSize = 20;
// Every record begins with its signature (field kSignature, at 0, in each
// layout below).
inline constexpr std::int32_t kSignatureSize = 4;

// Local file header, then name, extra field and data.
namespace local {
inline constexpr std::int32_t kSignature = 0;
inline constexpr std::int32_t kVersionNeeded = 4;
inline constexpr std::int32_t kFlags = 6;
inline constexpr std::int32_t kMethod = 8;
inline constexpr std::int32_t kTime = 10;
inline constexpr std::int32_t kDate = 12;
inline constexpr std::int32_t kCrc = 14;
inline constexpr std::int32_t kCompressedSize = 18;
inline constexpr std::int32_t kSize = 22;
inline constexpr std::int32_t kNameLength = 26;
inline constexpr std::int32_t kExtraLength = 28;
}  // namespace local

// Central directory record, then name, extra field and comment.
namespace central {
inline constexpr std::int32_t kSignature = 0;
inline constexpr std::int32_t kVersionMadeBy = 4;  // low byte: format version
inline constexpr std::int32_t kHostSystem = 5;     // high byte of version made by
inline constexpr std::int32_t kVersionNeeded = 6;
inline constexpr std::int32_t kFlags = 8;
inline constexpr std::int32_t kMethod = 10;
inline constexpr std::int32_t kTime = 12;
inline constexpr std::int32_t kDate = 14;
inline constexpr std::int32_t kCrc = 16;
inline constexpr std::int32_t kCompressedSize = 20;
inline constexpr std::int32_t kSize = 24;
inline constexpr std::int32_t kNameLength = 28;
inline constexpr std::int32_t kExtraLength = 30;
inline constexpr std::int32_t kCommentLength = 32;
inline constexpr std::int32_t kDiskNumberStart = 34;
inline constexpr std::int32_t kInternalAttributes = 36;
inline constexpr std::int32_t kExternalAttributes = 38;
inline constexpr std::int32_t kLocalHeaderOffset = 42;
}  // namespace central

// Data descriptor, after a streamed member's data. Its signature is optional:
// without it, every field stands 4 bytes earlier.
namespace descriptor {
inline constexpr std::int32_t kSignature = 0;
inline constexpr std::int32_t kCrc = 4;
inline constexpr std::int32_t kCompressedSize = 8;
inline constexpr std::int32_t kSize = 12;
}  // namespace descriptor

// End of central directory record, then the archive comment.
namespace eocd {
inline constexpr std::int32_t kSignature = 0;
inline constexpr std::int32_t kDiskNumber = 4;
inline constexpr std::int32_t kDirectoryDisk = 6;
inline constexpr std::int32_t kEntriesOnDisk = 8;
inline constexpr std::int32_t kTotalEntries = 10;
inline constexpr std::int32_t kDirectorySize = 12;
inline constexpr std::int32_t kDirectoryOffset = 16;
inline constexpr std::int32_t kCommentLength = 20;
// The record may stand this far before the last place it could start: the
// longest comment (65,535 bytes) and 25 bytes more.
inline constexpr std::int64_t kMaxTrailingBytes = 65560;
}  // namespace eocd

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Strong encryption, and a local header whose fields are masked (their
// values stand in the encrypted directory): both come with bit 0 from the
// tools that write them.
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagMaskedLocalHeader = 0x2000;
inline constexpr std::uint16_t kFlagsOfEncryption =
    kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedLocalHeader;
// Local header: CRC and sizes follow the data in a data descriptor. Central
// record whose local header lacks it: a duplicate record.
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
// Flags as a header reads once its CRC and sizes stand in it, not behind the data.
constexpr std::uint16_t WithoutDataDescriptor(std::uint16_t flags) {
  return static_cast<std::uint16_t>(flags & ~kFlagDataDescriptor);
}
// Name and comment are UTF-8 (set for non-ASCII UTF-8 names so that other
// readers show them right; the engine's own reading does not depend on it).
inline constexpr std::uint16_t kFlagUTF8 = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

inline constexpr std::uint8_t kVersion20 = 20;  // made by and needed to extract
// The newest "version needed to extract" the reader takes, from the
// directory and from local headers alike.
inline constexpr std::uint16_t kMaxVersionNeeded = kVersion20;

inline constexpr std::uint8_t kHostMSDOS = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint8_t kHostMacintosh = 7;
inline constexpr std::uint8_t kHostNTFS = 11;

inline constexpr std::uint32_t kDOSAttrReadOnly = 0x01;  // also ZipIt's Unicode-name mark
inline constexpr std::uint32_t kDOSAttrHidden = 0x02;
inline constexpr std::uint32_t kDOSAttrDirectory = 0x10;
inline constexpr std::uint32_t kUnixFolderMode = 0040755;
inline constexpr std::uint32_t kUnixFileMode = 0100644;

// Field widths bound what an archive without ZIP64 can hold.
inline constexpr std::int64_t kMaxUInt32 = 0xFFFFFFFFLL;
inline constexpr std::size_t kMaxFieldLength = 65535;  // name, extra field, comment
// The size a record rebuilt from local headers gets while no data descriptor
// confirmed where its data ends; reading the member writes the size it found.
inline constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFF;

// Little-endian fields inside a byte string (records built before writing).
void PutUInt16(std::string& bytes, std::size_t offset, std::uint16_t value);
void PutUInt32(std::string& bytes, std::size_t offset, std::uint32_t value);
std::uint16_t GetUInt16(std::string_view bytes, std::size_t offset);
std::uint32_t GetUInt32(std::string_view bytes, std::size_t offset);
void AppendUInt16(std::string& bytes, std::uint16_t value);
void AppendUInt32(std::string& bytes, std::uint32_t value);

// True when bytes begin with the whole of `signature`: where a record that
// begins there would have it.
bool BeginsWithSignature(std::string_view bytes, std::uint32_t signature);

// The bytes a member covers from its local header on: the header, its name
// and extra field (lengths from the local header) and as many data bytes as
// the directory record's compressed size. Reading, the write point of an
// archive opened for writing and compaction all take a member's data to end
// there; a stored member whose other size differs is damaged, never read
// further. A streamed member's data descriptor follows and is not counted.
std::int64_t MemberLength(std::string_view localHeader, std::uint32_t compressedSize);

// The length of the data descriptor at the start of bytes when it records
// exactly crc and the two sizes: 16 with its signature, 12 without; 0 when
// bytes begin with no such descriptor.
std::int32_t DataDescriptorLength(std::string_view bytes, std::uint32_t crc,
                                  std::uint32_t compressedSize, std::uint32_t size);

// MS-DOS time and date words. Dates outside the range the format can hold
// are clamped to 1980-01-01 00:00:00 and 2107-12-31 23:59:58; no date gives 0, 0.
struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DosDateTime ToDosDateTime(int year, int month, int day, int hour, int minute, int second);
DosDateTime ToDosDateTime(const platform::Date* date);

// True when an end record followed by its comment is the only end record a
// reader finds in them. Readers search the file's tail from its end and
// take the last signature they meet (some without looking at its fields), so
// a second one in the comment, or made by the record's last fields with the
// comment's first bytes, would be taken for the archive's end. A record
// without a comment ends the file and is tried first.
bool EndRecordReadsBack(std::string_view endRecordAndComment);
// True when bytes (an archive comment, a stretch of the tail) hold the end
// record's signature.
bool HoldsEndRecordSignature(std::string_view bytes);
inline constexpr const char* kCommentFakesEndRecord =
    "The archive comment holds \"PK\\5\\6\", which other readers take for the archive's end";
inline constexpr const char* kEndRecordFakesEndRecord =
    "The archive comment cannot follow this directory: with the end record's last fields it "
    "makes \"PK\\5\\6\" a second time, which other readers take for the archive's end";

// The directory's last kZip64EndLocatorSize bytes, right before the end
// record, begin with a ZIP64 end locator's signature: readers that honour
// ZIP64 would go by the record it names. The message names that size from
// the constant, so the two cannot drift apart.
namespace detail {
constexpr std::string_view kFakesZip64LocatorHead =
    "The last entry's name, extra field or comment holds \"PK\\6\\7\" ";
constexpr std::string_view kFakesZip64LocatorTail =
    " bytes before its end, which other readers take for a ZIP64 end locator";
constexpr std::size_t DecimalDigits(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}
constexpr std::size_t kLocatorSizeDigits = DecimalDigits(kZip64EndLocatorSize);
constexpr auto FakesZip64LocatorText() {
  std::array<char, kFakesZip64LocatorHead.size() + kLocatorSizeDigits +
                       kFakesZip64LocatorTail.size() + 1>
      text{};
  std::size_t at = 0;
  for (const char c : kFakesZip64LocatorHead) text[at++] = c;
  std::uint64_t size = kZip64EndLocatorSize;
  for (std::size_t digit = kLocatorSizeDigits; digit > 0; --digit, size /= 10)
    text[at + digit - 1] = static_cast<char>('0' + size % 10);
  at += kLocatorSizeDigits;
  for (const char c : kFakesZip64LocatorTail) text[at++] = c;
  return text;  // the last byte stays NUL
}
inline constexpr auto kFakesZip64LocatorText = FakesZip64LocatorText();
}  // namespace detail
inline constexpr const char* kDirectoryFakesZip64Locator = detail::kFakesZip64LocatorText.data();

// True when the last kZip64EndLocatorSize bytes of a directory's end begin
// with that signature.
bool EndsLikeZip64Locator(std::string_view directoryEnd);
// The same for a record that would end the directory: its last fields (the
// local header's offset, then name, extra field and comment) are its end.
bool RecordEndsLikeZip64Locator(std::uint32_t localHeaderOffset, std::string_view name,
                                std::string_view extra, std::string_view comment);

// No local header stands where a member's directory record says.
inline constexpr const char* kBadLocalHeaderSignature =
    "Invalid Local File Header signature (archive appears to be severely corrupted)";

// True when bytes hold a character outside ASCII.
bool HasNonASCII(std::string_view bytes);

}  // namespace archive::zip
