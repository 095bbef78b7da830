#include "platform/PictureFraming.h"

#include <array>
#include <cstdint>
#include <vector>

namespace platform::framing {
namespace {

bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool standsAlone(std::uint8_t marker) {  // RSTn and TEM carry no length
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// The byte after the next 0xFF run; what lies before it is skipped, as
// decoders skip stray bytes between segments.
bool nextMarker(ByteCursor& in, std::uint8_t& marker) {
  if (!in.passByte0xFF()) return false;
  do {
    if (!in.next(marker)) return false;
  } while (marker == 0xFF);
  return true;
}

// The blocks of 8 x 8 coefficients each component of a frame has, by
// component id: a subsampled component covers the picture with fewer.
struct JpegFrame {
  std::array<std::int64_t, 256> blocks{};
};

// Reads a frame header's components (after its size) into `frame`.
bool readFrameComponents(ByteCursor& in, const PictureHeader& header, std::uint32_t count, JpegFrame& frame) {
  struct Sampling {
    std::uint32_t id, horizontal, vertical;
  };
  std::vector<Sampling> components;
  std::uint32_t most[2] = {1, 1};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, factors = 0, table = 0;
    if (!in.number(1, id) || !in.number(1, factors) || !in.number(1, table)) return false;
    const Sampling sampling{id, std::max(factors >> 4, 1u), std::max(factors & 15, 1u)};
    most[0] = std::max(most[0], sampling.horizontal);
    most[1] = std::max(most[1], sampling.vertical);
    components.push_back(sampling);
  }
  const auto blocksAcross = [](std::int64_t side, std::uint32_t factor, std::uint32_t largest) {
    return ((side * factor + largest - 1) / largest + 7) / 8;
  };
  for (const Sampling& c : components)
    frame.blocks[c.id] = blocksAcross(header.width, c.horizontal, most[0]) * blocksAcross(header.height, c.vertical, most[1]);
  return true;
}

// Adds what the scan header (its payload, `length` bytes) has the decoder
// go through: each component's blocks times the coefficients of the band.
bool countScanCoefficients(ByteCursor& in, std::uint32_t length, const JpegFrame& frame, PictureHeader& header) {
  std::uint32_t count = 0;
  if (length < 1 || !in.number(1, count) || length < 4 + 2 * count) return false;
  std::int64_t blocks = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, tables = 0;
    if (!in.number(1, id) || !in.number(1, tables)) return false;
    blocks += frame.blocks[id];
  }
  std::uint32_t start = 0, end = 0, approximation = 0;
  if (!in.number(1, start) || !in.number(1, end) || !in.number(1, approximation)) return false;
  const std::int64_t band = end >= start && end < 64 ? end - start + 1 : 64;
  header.scanCoefficients += blocks * band;
  return in.skip(length - 4 - 2 * count);
}

}  // namespace

// After the start-of-image marker: segments, each scan's entropy-coded data
// (where 0xFF is followed by 0x00 or a restart marker, so any other marker
// ends it), up to the end-of-image marker.
void readJpeg(ByteCursor& in, PictureHeader& header) {
  JpegFrame frame;
  std::uint8_t marker = 0;
  if (!nextMarker(in, marker)) return;
  for (;;) {
    if (marker == 0xD9) {
      header.whole = true;
      return;
    }
    if (standsAlone(marker)) {
      if (!nextMarker(in, marker)) return;
      continue;
    }
    std::uint32_t length = 0;
    if (!in.number(2, length) || length < 2) return;
    std::uint32_t payload = length - 2;
    if (isStartOfFrame(marker) && payload >= 6 && header.channels == 0) {
      // Huffman-coded baseline, extended and progressive frames: what
      // browsers show. Arithmetic coding costs its decoder about twice as
      // much a byte, and lossless and hierarchical frames are not decoded.
      if (marker > 0xC2)
        noteFault(header, "the JPEG is coded in a way not taken (only Huffman-coded baseline, extended and "
                          "progressive JPEGs are)");
      std::uint32_t precision = 0, height = 0, width = 0, components = 0;
      if (!in.number(1, precision) || !in.number(2, height) || !in.number(2, width) ||
          !in.number(1, components))
        return;
      payload -= 6;
      header.width = width;
      header.height = height;
      header.channels = static_cast<int>(components);
      if (payload < 3 * components || !readFrameComponents(in, header, components, frame)) return;
      payload -= 3 * components;
    }
    if (marker == 0xDA) {
      // Refused whatever follows.
      if (++header.scans > kMaxJpegScans || !countScanCoefficients(in, payload, frame, header)) return;
      payload = 0;
    }
    if (!in.skip(payload)) return;
    if (marker != 0xDA) {
      if (!nextMarker(in, marker)) return;
      continue;
    }
    for (;;) {
      if (!nextMarker(in, marker)) return;
      if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7)) break;
    }
  }
}

}  // namespace platform::framing
