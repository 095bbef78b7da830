#include "platform/PictureFraming.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/AsciiText.h"

namespace platform::framing {
namespace {

// The walk follows the markers as the decoder does, so that what is
// counted is what it will decode: between segments it skips stray bytes,
// 0xFF fill and stuffed zeros; in a scan's coded data it runs on past
// stuffed zeros, restart markers and the markers below 0xC0, which the
// decoder steps over at a restart (or stops at with an error), and ends at
// any other marker, whose segment it then reads.
//
// A scan costs its decoder a pass over the band it codes in every block of
// its components, whatever few bytes it holds. The blocks are counted as the
// decoder lays them out: a scan of one component goes through that
// component's blocks; an interleaved scan goes through whole units (MCUs)
// of every component's blocks, past the picture's edge where a unit
// reaches over it. A component is the frame's component of the id the scan
// names, so a frame that names one id twice, or a scan that names an id the
// frame lacks (or one twice), is refused: the count could not say which
// component is meant.
bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool standsAlone(std::uint8_t marker) {  // RSTn and TEM carry no length
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}
// Segments the decoder reads by their length besides frames and scans:
// tables (DHT, DAC, DQT), DNL, DRI, APPn and COM.
bool isTakenSegment(std::uint8_t marker) {
  return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDC || marker == 0xDD ||
         (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}
// Within coded data: a marker that does not end the scan.
bool staysInScan(std::uint8_t marker) { return marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD7); }

// The byte after the next 0xFF run that is no stuffed zero; what lies
// before it is skipped, as decoders skip stray bytes between segments.
bool nextMarker(ByteCursor& in, std::uint8_t& marker) {
  do {
    if (!in.passByte0xFF()) return false;
    do {
      if (!in.next(marker)) return false;
    } while (marker == 0xFF);
  } while (marker == 0x00);
  return true;
}

constexpr std::array<int, 256> filledWith(int value) {
  std::array<int, 256> all{};
  all.fill(value);
  return all;
}

// The frame's components in its order, and the layout of its blocks of 8 x
// 8 coefficients: a subsampled component covers the picture with fewer.
struct JpegFrame {
  struct Component {
    std::int64_t horizontal, vertical;  // sampling factors
    std::int64_t blocks;
  };
  bool read = false;
  bool progressive = false;
  std::vector<Component> components;
  std::array<int, 256> byId = filledWith(-1);   // the first component of each id; -1 for none
  std::int64_t unitsAcross = 0, unitsDown = 0;  // of an interleaved scan
};

// The most blocks of all its components an interleaved scan's unit may hold.
constexpr std::int64_t kMaxBlocksInUnit = 10;

// The range of a component's sampling factors, across and down.
constexpr std::int64_t kMinSamplingFactor = 1, kMaxSamplingFactor = 4;

std::int64_t divideUp(std::int64_t value, std::int64_t by) { return (value + by - 1) / by; }

// Reads a frame header's components (after its size) into `frame`.
bool readFrameComponents(ByteCursor& in, PictureHeader& header, std::uint32_t count, JpegFrame& frame) {
  std::int64_t most[2] = {1, 1};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, factors = 0, table = 0;
    if (!in.number(1, id) || !in.number(1, factors) || !in.number(1, table)) return false;
    const std::int64_t across = factors >> 4, down = factors & 15;
    const auto inRange = [](std::int64_t factor) {
      return factor >= kMinSamplingFactor && factor <= kMaxSamplingFactor;
    };
    if (!inRange(across) || !inRange(down))
      noteFault(header, "the JPEG's sampling factors are out of range (" + std::to_string(kMinSamplingFactor) + " to " +
                            std::to_string(kMaxSamplingFactor) + ")");
    if (frame.byId[id] >= 0)
      noteFault(header, "the JPEG's frame names a component twice");
    else
      frame.byId[id] = static_cast<int>(i);
    const JpegFrame::Component component{std::clamp(across, kMinSamplingFactor, kMaxSamplingFactor),
                                         std::clamp(down, kMinSamplingFactor, kMaxSamplingFactor), 0};
    most[0] = std::max(most[0], component.horizontal);
    most[1] = std::max(most[1], component.vertical);
    frame.components.push_back(component);
  }
  for (JpegFrame::Component& c : frame.components)
    c.blocks = divideUp(header.width * c.horizontal, 8 * most[0]) * divideUp(header.height * c.vertical, 8 * most[1]);
  frame.unitsAcross = divideUp(header.width, 8 * most[0]);
  frame.unitsDown = divideUp(header.height, 8 * most[1]);
  return true;
}

// Whether a progressive scan's band (start to end) and bit positions
// (approximation) are ones a decoder takes: the DC band alone, for any
// components, or a band of AC coefficients of one component; a refinement
// one bit below the scan before.
bool isProgressionTaken(std::uint32_t components, std::uint32_t start, std::uint32_t end, std::uint32_t approximation) {
  const std::uint32_t high = approximation >> 4, low = approximation & 15;
  const bool band = start == 0 ? end == 0 : start <= end && end < 64 && components == 1;
  return band && (high == 0 || low + 1 == high) && low <= 13;
}

// Adds what the scan header (its payload, `length` bytes) has the decoder
// go through: the blocks of its components times the coefficients of the
// band.
bool countScanCoefficients(ByteCursor& in, std::uint32_t length, const JpegFrame& frame, PictureHeader& header) {
  std::uint32_t count = 0;
  if (length < 1 || !in.number(1, count) || length < 4 + 2 * count) return false;
  if (!frame.read) noteFault(header, "the JPEG has a scan before its frame");
  if (count < 1 || count > 4) noteFault(header, "the JPEG's scan names no component or more than four");
  std::int64_t blocks = 0, blocksInUnit = 0;
  std::array<bool, 256> named{};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, tables = 0;
    if (!in.number(1, id) || !in.number(1, tables)) return false;
    if (frame.byId[id] < 0) {
      if (frame.read) noteFault(header, "the JPEG's scan names a component its frame does not have");
      continue;
    }
    if (std::exchange(named[id], true)) noteFault(header, "the JPEG's scan names a component twice");
    const JpegFrame::Component& component = frame.components[static_cast<std::size_t>(frame.byId[id])];
    blocks += component.blocks;
    blocksInUnit += component.horizontal * component.vertical;
  }
  if (count > 1) {
    if (blocksInUnit > kMaxBlocksInUnit)
      noteFault(header, "the JPEG's scan interleaves more than " + std::to_string(kMaxBlocksInUnit) +
                            " blocks a unit");
    blocks = frame.unitsAcross * frame.unitsDown * blocksInUnit;
  }
  std::uint32_t start = 0, end = 0, approximation = 0;
  if (!in.number(1, start) || !in.number(1, end) || !in.number(1, approximation)) return false;
  // A sequential scan decodes whole blocks, whatever band it names.
  std::int64_t band = 64;
  if (frame.progressive) {
    if (isProgressionTaken(count, start, end, approximation))
      band = end - start + 1;
    else
      noteFault(header, "the JPEG's progressive scan names a band or bit position no decoder takes");
  }
  header.scanCoefficients += blocks * band;
  return in.skip(length - 4 - 2 * count);
}

}  // namespace

// After the start-of-image marker: segments, each scan's entropy-coded data,
// up to the end-of-image marker.
void readJpeg(ByteCursor& in, PictureHeader& header) {
  JpegFrame frame;
  std::uint8_t marker = 0;
  if (!nextMarker(in, marker)) return;
  for (;;) {
    if (marker == 0xD9) {
      header.whole = true;
      return;
    }
    if (!standsAlone(marker) && !isStartOfFrame(marker) && !isTakenSegment(marker) && marker != 0xDA) {
      noteFault(header, "the JPEG holds a marker no decoder reads (0xFF" + AsciiHexByte(marker) + ")");
    }
    // A second start of image carries no length either; the decoder stops
    // at it.
    if (standsAlone(marker) || marker == 0xD8) {
      if (!nextMarker(in, marker)) return;
      continue;
    }
    std::uint32_t length = 0;
    if (!in.number(2, length) || length < 2) return;
    std::uint32_t payload = length - 2;
    if (isStartOfFrame(marker) && frame.read) noteFault(header, "the JPEG has more than one frame");
    if (isStartOfFrame(marker) && payload >= 6 && !frame.read) {
      // Huffman-coded baseline, extended and progressive frames: what
      // browsers show. Arithmetic coding costs its decoder about twice as
      // much a byte, and lossless and hierarchical frames are not decoded.
      if (marker > 0xC2)
        noteFault(header,
                  "the JPEG is coded in a way not taken (only Huffman-coded baseline, extended and "
                  "progressive JPEGs are)");
      std::uint32_t precision = 0, height = 0, width = 0, components = 0;
      if (!in.number(1, precision) || !in.number(2, height) || !in.number(2, width) ||
          !in.number(1, components))
        return;
      payload -= 6;
      header.width = width;
      header.height = height;
      header.channels = static_cast<int>(components);
      frame.read = true;
      frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (width == 0 || height == 0 || components == 0)
        noteFault(header,
                  "the JPEG's frame gives no width, height or component (a height given later, in a DNL "
                  "segment, is not taken)");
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
    do {
      if (!nextMarker(in, marker)) return;
    } while (staysInScan(marker));
  }
}

}  // namespace platform::framing
