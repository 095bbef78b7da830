#pragma once

#include <cstdint>
#include <string>

#include "platform/BinaryStream.h"

namespace platform {

// What a picture may cost, so that the dearest one these limits allow
// decodes in well under a second and within some hundred MB: its decoding
// is done on the interface thread, and its time follows its bytes (a JPEG's
// entropy-coded data), its pixels (a PNG's and a GIF's rows, a JPEG's
// blocks) and a JPEG's scans. bench/picture_decode measures the dearest
// shape of each format. The services send pages of some hundred KB and a
// few million pixels.
//
// The largest picture file taken, in bytes; it is also the limit on a
// picture's download (HttpSocket::Limits::fileBytes).
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{4} << 20;

// The largest picture opened, in pixels, whatever its format.
inline constexpr std::int64_t kMaxPicturePixels = 10'000'000;

// The most memory a picture's decoding may hold, in bytes; a format whose
// pixels cost more to decode has a lower limit on pixels (see
// PictureHeader::pixelLimit).
inline constexpr std::int64_t kMaxPictureDecodeBytes = 72'000'000;

// The most a PNG's compressed texts and colour profile may unpack to
// together; a decoder unpacks each of them.
inline constexpr std::uint64_t kMaxPngMetadataBytes = std::uint64_t{4} << 20;

// The most scans a JPEG may have, and the most coefficients its scans may
// go through together (a scan goes through the band of coefficients it
// codes in every block of its components, whatever few bytes it has; a
// file that repeats scans would cost time without end). Encoders write
// about ten scans (libjpeg's progressive script: 10 for colour, 6 for grey,
// 18 for CMYK) that go through each coefficient about twice: a colour
// picture at the pixel limit without subsampling, some 60 million.
inline constexpr int kMaxJpegScans = 100;
inline constexpr std::int64_t kMaxJpegScanCoefficients = 16 * kMaxPicturePixels;

// PictureHeader::refusal's text for a picture in no format taken.
inline constexpr const char* kNoTakenFormat = "the picture is no JPEG, PNG or GIF";

// What a picture file's framing says, read without decoding a pixel: its
// format, the size it declares, and whether its data reaches the format's
// end. A decoder takes a cut file for a picture (it fills the rest grey and
// only warns), so only the end marker tells a whole download from half of
// one.
struct PictureHeader {
  enum class Format { Unknown,
                      Jpeg,
                      Png,
                      Gif };

  Format format = Format::Unknown;
  // The file's length.
  std::int64_t bytes = 0;
  // The declared size; 0 when the framing names none (or for Unknown).
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Colour channels: JPEG components, PNG channels (a palette counts 1);
  // 0 for GIF.
  int channels = 0;
  // Bits a PNG channel (or palette index); 0 for other formats.
  int depth = 0;
  // JPEG: the scans read, and the coefficients they go through; 0 for
  // other formats.
  int scans = 0;
  std::int64_t scanCoefficients = 0;
  // JPEG: the end-of-image marker follows the scans; PNG: the IEND chunk
  // is there with its checksum; GIF: the trailer follows the last block, or
  // a byte that starts no block does (browsers end the picture there).
  // Bytes after that end are allowed, as decoders ignore them.
  bool whole = false;
  // A JPEG coded in a way not taken (arithmetic, lossless, hierarchical) or
  // framed in a way its decoder does not read (a marker it does not know, a
  // second frame, a component id named twice or not at all, sampling or
  // progression out of range), or data a decoder would spend time on far
  // beyond the picture's pixels: a
  // PNG's image data that unpack to more than its rows (or are damaged or
  // end early), compressed texts past their bound, a GIF's codes that stand
  // for more pixels than its image has (or fewer, or that no table holds);
  // or a GIF whose bytes start no block before its first image. Empty when
  // none; the reason otherwise.
  std::string fault;

  // width x height, or the largest int64 where that passes it.
  std::int64_t pixels() const;
  // The bytes a pixel of this picture costs to decode, in the decoder's
  // tables and the picture it makes: a progressive JPEG keeps 2 bytes a
  // coefficient for every channel (counted as three at least, as colour is
  // what the limit is stated for), whatever size it is shown at; a PNG
  // decodes to 1, 4 or (16 bits a channel) 8 bytes a pixel and then
  // widens to 4 (in place when it is 4 already); a GIF decodes to 4 and keeps as much again for
  // the frames that follow.
  std::int64_t bytesPerPixel() const;
  // The most pixels a picture of this format, channels and depth may have:
  // kMaxPicturePixels, or fewer where its pixels cost more than
  // kMaxPictureDecodeBytes allows.
  std::int64_t pixelLimit() const;
  // Why the picture is not opened, naming the limit it passes; empty when
  // it is whole, in a format taken and within every limit.
  std::string refusal() const;
};

// Reads the framing of the picture in `stream` from its start. Linear in the
// file's length and in constant memory: JPEG scan data is searched for the
// next marker, PNG chunks and GIF blocks are skipped by their lengths. A
// file longer than kMaxPictureBytes has only its format read.
PictureHeader ReadPictureHeader(BinaryStream& stream);

}  // namespace platform
