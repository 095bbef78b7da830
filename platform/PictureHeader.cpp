/*
 * Turns a picture file's framing into a PictureHeader and judges it. ReadPictureHeader picks a
 * format by the first bytes and lets that format's framing reader fill the header. refusal then
 * checks the header against the limits in a fixed order and names the first limit passed.
 * pixelLimit derives each format's cap on pixels from bytesPerPixel and the limit on decoding
 * memory.
 */
#include "platform/PictureHeader.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/PictureFraming.h"
#include "platform/QuantityText.h"

namespace platform {

std::int64_t PictureHeader::bytesPerPixel() const {
  switch (format) {
    case Format::Jpeg:
      // Grey counts as three channels, so 6 bytes and a limit of 10 million pixels. CMYK costs 8
      // bytes, so 72'000'000 / 8 gives 9 million.
      return 2 * std::max(channels, 3);
    case Format::Png: {
      // 16 bits: 8 bytes a pixel, also for grey, which a transparency chunk
      // anywhere in the file makes RGBA.
      const std::int64_t decoded = depth == 16 ? 8 : channels == 1 ? 1
                                                                   : 4;
      // 16 bits: 8 + 4 = 12 bytes, a limit of 6 million. Grey or palette at 8 bits or fewer: 1 + 4
      // = 5. Anything else decodes to 4 and widens in place.
      return decoded == 4 ? 4 : decoded + 4;
    }
    case Format::Gif:
      return 8;
    case Format::Unknown:
      break;
  }
  return 0;
}

std::int64_t PictureHeader::pixels() const {
  // A PNG's sides take 32 bits: their product may pass 63.
  std::int64_t product = 0;
  return __builtin_mul_overflow(width, height, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

std::int64_t PictureHeader::pixelLimit() const {
  const std::int64_t each = bytesPerPixel();
  if (each <= 0) return 0;
  // Integer division. Unknown gives 0 bytes and so a limit of 0, which refusal treats as passed.
  return std::min(kMaxPicturePixels, kMaxPictureDecodeBytes / each);
}

namespace {

std::string formatName(const PictureHeader& header) {
  switch (header.format) {
    case PictureHeader::Format::Jpeg:
      return header.channels > 3 ? std::to_string(header.channels) + "-channel JPEG" : "JPEG";
    case PictureHeader::Format::Png:
      return header.depth == 16 ? "16-bit PNG" : "PNG";
    case PictureHeader::Format::Gif:
      return "GIF";
    case PictureHeader::Format::Unknown:
      break;
  }
  return "picture";
}

// Whole millions as "10 million", the rest in digits.
std::string countText(std::int64_t pixels) {
  // 9'000'000 reads "9 million"; 14'400'000 comes out as grouped digits.
  if (pixels % 1'000'000 == 0) return std::to_string(pixels / 1'000'000) + " million";
  return GroupedDigits(static_cast<std::uint64_t>(pixels));
}

}  // namespace

std::string PictureHeader::refusal() const {
  // The checks run in this order, so a file too large, whose framing was never read and which is
  // never whole, is refused for its size, not for being cut short.
  if (format == Format::Unknown) return kNoTakenFormat;
  if (bytes > kMaxPictureBytes)
    return "the picture's " + GroupedDigits(static_cast<std::uint64_t>(bytes)) + " bytes are more than the " +
           SizeText(static_cast<std::uint64_t>(kMaxPictureBytes)) + " a picture may have";
  if (format == Format::Jpeg && scans > kMaxJpegScans)
    return "the JPEG has more than the " + std::to_string(kMaxJpegScans) + " scans a JPEG may have";
  if (format == Format::Jpeg && scanCoefficients > kMaxJpegScanCoefficients)
    return "the JPEG's scans go through " + countText(scanCoefficients) + " coefficients, more than the " +
           countText(kMaxJpegScanCoefficients) + " a JPEG's scans may";
  if (!whole) return "the picture is cut short: it does not reach the end its format marks";
  if (!fault.empty()) return fault;
  const std::int64_t limit = pixelLimit();
  if (pixels() > limit || limit == 0)
    return "the picture's " + std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
           countText(limit) + " a " + formatName(*this) + " may have";
  return {};
}

PictureHeader ReadPictureHeader(BinaryStream& stream) {
  PictureHeader header;
  stream.SetPosition(0);
  const std::string signature = stream.Read(8);
  auto startsWith = [&signature](std::string_view bytes) { return signature.starts_with(bytes); };
  header.bytes = static_cast<std::int64_t>(stream.Length());
  // A file over the limit keeps only its format and length, so refusal reports it by its size.
  const bool framingRead = header.bytes <= kMaxPictureBytes;
  // The cursor sets the stream back to 0, so each branch skips the signature it matched.
  framing::ByteCursor in(stream);
  if (startsWith("\xFF\xD8")) {
    header.format = PictureHeader::Format::Jpeg;
    in.skip(2);
    if (framingRead) framing::readJpeg(in, header);
  } else if (startsWith(std::string_view("\x89PNG\r\n\x1A\n", 8))) {
    header.format = PictureHeader::Format::Png;
    in.skip(8);
    if (framingRead) framing::readPng(in, header);
  } else if (startsWith("GIF87a") || startsWith("GIF89a")) {
    header.format = PictureHeader::Format::Gif;
    in.skip(6);
    if (framingRead) framing::readGif(in, header);
  }
  return header;
}

}  // namespace platform
