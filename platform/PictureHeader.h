#pragma once

#include <cstdint>

#include "platform/BinaryStream.h"

namespace platform {

// The largest picture opened, in pixels. A progressive JPEG is decoded into
// a table of all its coefficients, about 6 bytes a pixel for three channels
// without subsampling, whatever size it is shown at: 40 megapixels keep that
// near 250 MB. A picture declaring more is refused from its header alone.
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;

// What a picture file's framing says, read without decoding a pixel: its
// format, the size it declares, and whether its data reaches the format's
// end. A decoder takes a cut file for a picture (it fills the rest grey and
// only warns), so only the end marker tells a whole download from half of
// one.
struct PictureHeader {
  enum class Format { Unknown, Jpeg, Png, Gif };

  Format format = Format::Unknown;
  // The declared size; 0 when the framing names none (or for Unknown).
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Colour channels (JPEG components; 0 for other formats).
  int channels = 0;
  // JPEG: the end-of-image marker follows the scans; PNG: the IEND chunk
  // is there with its checksum; GIF: the trailer follows the last block.
  // Bytes after that end are allowed, as decoders ignore them.
  bool whole = false;

  // Counted as pixels of three channels, so a four-channel JPEG (CMYK),
  // dearer a pixel, meets the limit at three quarters of the size.
  bool exceedsLimit() const;
};

// Reads the framing of the picture in `stream` from its start. Linear in the
// file's length and in constant memory: JPEG scan data is searched for the
// next marker, PNG chunks and GIF blocks are skipped by their lengths.
PictureHeader ReadPictureHeader(BinaryStream& stream);

}  // namespace platform
