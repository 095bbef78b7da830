/*
 * Implements the little-endian field helpers and the record checks declared with the ZIP layouts.
 * The Put and Get helpers read or write a 2- or 4-byte field at an offset inside a byte string.
 * The Append helpers first grow the string, then write in place. The remaining functions test
 * bytes against what a record must hold: a data descriptor in either form, clamped MS-DOS dates,
 * and end-of-directory tails that could make other readers find a second end record or a ZIP64
 * locator.
 */
#include "archive/entries/ZipRecords.h"

#include "platform/ByteOrder.h"
#include "platform/Date.h"

namespace archive::zip {

namespace {

// kEndOfCentralDirSignature as it stands in a file.
constexpr std::string_view kEndRecordSignatureBytes("PK\x05\x06", 4);

// The caller keeps the offset plus the field's width within the string; the pointer is taken
// without looking at its size.
std::uint8_t* at(std::string& bytes, std::size_t offset) {
  return reinterpret_cast<std::uint8_t*>(bytes.data() + offset);
}

const std::uint8_t* at(std::string_view bytes, std::size_t offset) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
}

}  // namespace

void PutUInt16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  platform::StoreUnsigned(at(bytes, offset), 2, true, value);
}

void PutUInt32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  platform::StoreUnsigned(at(bytes, offset), 4, true, value);
}

std::uint16_t GetUInt16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(platform::LoadUnsigned(at(bytes, offset), 2, true));
}

std::uint32_t GetUInt32(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(platform::LoadUnsigned(at(bytes, offset), 4, true));
}

void AppendUInt16(std::string& bytes, std::uint16_t value) {
  // The two zero bytes come first so the write lands inside the string: a string of 10 bytes grows
  // to 12 and the value is stored at 10.
  bytes.append(2, '\0');
  PutUInt16(bytes, bytes.size() - 2, value);
}

void AppendUInt32(std::string& bytes, std::uint32_t value) {
  bytes.append(4, '\0');
  PutUInt32(bytes, bytes.size() - 4, value);
}

std::int64_t MemberLength(std::string_view localHeader, std::uint32_t compressedSize) {
  // The sum is widened to 64 bits because the largest case, 30 + 65535 + 65535 + 0xFFFFFFFF,
  // overflows 32 bits. For example, a name of 8 bytes, no extra field and 100 data bytes give 138.
  return std::int64_t{kLocalHeaderSize} + GetUInt16(localHeader, local::kNameLength) +
         GetUInt16(localHeader, local::kExtraLength) + compressedSize;
}

// Every record's signature stands first, where BeginsWithSignature reads it.
static_assert(local::kSignature == 0 && central::kSignature == 0 && descriptor::kSignature == 0 &&
              eocd::kSignature == 0);

bool BeginsWithSignature(std::string_view bytes, std::uint32_t signature) {
  return bytes.size() >= static_cast<std::size_t>(kSignatureSize) && GetUInt32(bytes, 0) == signature;
}

std::int32_t DataDescriptorLength(std::string_view bytes, std::uint32_t crc,
                                  std::uint32_t compressedSize, std::uint32_t size) {
  // Whether a descriptor of `length` bytes, the one form or the other, holds
  // the three values: the bytes it lacks are those of the signature.
  auto records = [&](std::int32_t length) {
    // The shift is 0 for the 16-byte form and 4 for the 12-byte form. In the shorter form,
    // descriptor::kCrc (4) is read at 0. The size test stands before the field reads, so && keeps
    // them from reading past the end.
    const std::size_t shift = static_cast<std::size_t>(kDataDescriptorSize - length);
    auto field = [&](std::int32_t offset) { return GetUInt32(bytes, static_cast<std::size_t>(offset) - shift); };
    return bytes.size() >= static_cast<std::size_t>(length) && field(descriptor::kCrc) == crc &&
           field(descriptor::kCompressedSize) == compressedSize && field(descriptor::kSize) == size;
  };
  // The signed form is tried first. Without a matching signature, the same bytes are tried as the
  // 12-byte form.
  if (BeginsWithSignature(bytes, kDataDescriptorSignature) && records(kDataDescriptorSize))
    return kDataDescriptorSize;
  if (records(kUnsignedDataDescriptorSize)) return kUnsignedDataDescriptorSize;
  return 0;
}

DosDateTime ToDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The year field counts 0..127 from 1980; anything else would wrap into a
  // wrong but plausible date, so it is held at the nearest end of the range.
  if (year < 1980) return {0, (0 << 9) | (1 << 5) | 1};
  // Seconds are stored halved, so the latest time is 23:59:58, and year field 127 stands for 2107.
  if (year > 2107) return {(23 << 11) | (59 << 5) | (58 / 2), (127 << 9) | (12 << 5) | 31};
  DosDateTime result;
  result.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  // For example, 2024-03-05 gives ((2024 - 1980) << 9) | (3 << 5) | 5 = 44 << 9 | 96 | 5.
  result.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return result;
}

DosDateTime ToDosDateTime(const platform::Date* date) {
  // A missing date gives zero words rather than the 1980 clamp.
  if (date == nullptr) return {};
  return ToDosDateTime(date->Year(), date->Month(), date->Day(), date->Hour(), date->Minute(),
                       date->Second());
}

bool EndRecordReadsBack(std::string_view endRecordAndComment) {
  // With 22 bytes or fewer there is no comment, so nothing can follow the record.
  if (endRecordAndComment.size() <= static_cast<std::size_t>(kEndOfCentralDirSize)) return true;
  // The search starts at 1 to skip the record's own signature. A match that straddles the record's
  // last fields and the comment's first bytes counts too.
  return endRecordAndComment.find(kEndRecordSignatureBytes, 1) == std::string_view::npos;
}

bool HoldsEndRecordSignature(std::string_view bytes) {
  return bytes.find(kEndRecordSignatureBytes) != std::string_view::npos;
}

bool EndsLikeZip64Locator(std::string_view directoryEnd) {
  return directoryEnd.size() >= static_cast<std::size_t>(kZip64EndLocatorSize) &&
         GetUInt32(directoryEnd, directoryEnd.size() - kZip64EndLocatorSize) == kZip64EndLocatorSignature;
}

bool RecordEndsLikeZip64Locator(std::uint32_t localHeaderOffset, std::string_view name,
                                std::string_view extra, std::string_view comment) {
  // With fewer than 20 bytes in all, the check below returns false.
  std::string recordEnd;
  AppendUInt32(recordEnd, localHeaderOffset);
  recordEnd.append(name).append(extra).append(comment);
  return EndsLikeZip64Locator(recordEnd);
}

bool HasNonASCII(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace archive::zip
