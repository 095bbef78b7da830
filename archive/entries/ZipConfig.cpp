#include "archive/entries/ZipConfig.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace archive::ZipConfig {
namespace {

// Field widths in record order; the structures are packed, so each field
// follows the previous one directly.
constexpr int kLongWidths[] = {4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4};
constexpr int kShortWidths[] = {4, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2};

void swapFields(void* image, std::span<const int> widths) {
  auto* at = static_cast<unsigned char*>(image);
  for (int width : widths) {
    std::reverse(at, at + width);
    at += width;
  }
}

template <typename Header>
std::string toBytes(Header header, bool littleEndian) {
  if (!littleEndian) header.EndianSwap();
  std::string bytes(Header::kSize, '\0');
  std::memcpy(bytes.data(), &header, Header::kSize);
  return bytes;
}

template <typename Header>
void fromBytes(Header& header, bool littleEndian, std::string_view bytes) {
  // A short string leaves zeros behind it rather than reading past its end.
  unsigned char image[Header::kSize] = {};
  std::memcpy(image, bytes.data(), std::min(bytes.size(), Header::kSize));
  std::memcpy(&header, image, Header::kSize);
  if (!littleEndian) header.EndianSwap();
}

}  // namespace

void LongFileHeader::EndianSwap() { swapFields(this, kLongWidths); }

std::string LongFileHeader::StringValue(bool littleEndian) const { return toBytes(*this, littleEndian); }

void LongFileHeader::SetStringValue(bool littleEndian, std::string_view bytes) {
  fromBytes(*this, littleEndian, bytes);
}

void ShortFileHeader::EndianSwap() { swapFields(this, kShortWidths); }

std::string ShortFileHeader::StringValue(bool littleEndian) const { return toBytes(*this, littleEndian); }

void ShortFileHeader::SetStringValue(bool littleEndian, std::string_view bytes) {
  fromBytes(*this, littleEndian, bytes);
}

}  // namespace archive::ZipConfig
