#include "platform/PictureFraming.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::framing {
namespace {

bool skipSubBlocks(ByteCursor& in) {
  for (;;) {
    std::uint8_t size = 0;
    if (!in.next(size)) return false;
    if (size == 0) return true;
    if (!in.skip(size)) return false;
  }
}

bool skipColourTable(ByteCursor& in, std::uint32_t flags) {
  return (flags & 0x80) == 0 || in.skip(3u << ((flags & 7) + 1));
}

// Reads an image's LZW data (its code size and sub-blocks) and counts the
// pixels its codes stand for, without making them: a decoder makes every
// pixel a code stands for, also past the image's end, and a code of a few
// bits can stand for thousands. Codes that no table holds are damage, and
// fewer pixels than the image has a picture cut short.
const char* countGifPixels(ByteCursor& in, std::int64_t pixels, bool& read) {
  read = false;
  std::uint8_t least = 0;
  if (!in.next(least)) return nullptr;
  const char* fault = least < 1 || least > 11 ? "the GIF's image data are damaged" : nullptr;
  const std::uint32_t clear = 1u << (least & 15), end = clear + 1;
  std::array<std::uint32_t, 4096> lengths{};  // of each code's string
  std::fill_n(lengths.begin(), std::min<std::uint32_t>(clear, 4096), 1u);
  std::uint32_t next = clear + 2, size = least + 1u, previous = 0;
  bool after = false;  // a code has been read since the last clear code
  bool ended = fault != nullptr;
  std::uint64_t bits = 0;
  std::uint32_t count = 0;
  std::int64_t made = 0;
  const auto code = [&](std::uint32_t value) {
    if (value == clear) {
      next = clear + 2;
      size = least + 1u;
      after = false;
      return;
    }
    if (value == end) {
      ended = true;
      return;
    }
    std::uint32_t length = 0;
    if (value < clear)
      length = 1;
    else if (after && value < next)
      length = lengths[value];
    else if (after && value == next && next < 4096)
      length = lengths[previous] + 1;
    if (length == 0) {
      fault = "the GIF's image data are damaged";
      ended = true;
      return;
    }
    if (after && next < 4096) {
      lengths[next] = lengths[previous] + 1;
      if (++next == (1u << size) && size < 12) ++size;
    }
    previous = value;
    after = true;
    if ((made += length) > pixels) {
      fault = "the GIF's image data stand for more pixels than its image has";
      ended = true;
    }
  };
  for (;;) {
    std::uint8_t blockSize = 0;
    if (!in.next(blockSize)) return fault;
    if (blockSize == 0) break;
    if (ended) {
      if (!in.skip(blockSize)) return fault;
      continue;
    }
    const bool whole = in.pieces(blockSize, [&](const char* data, std::size_t piece) {
      for (std::size_t i = 0; i < piece && !ended; ++i) {
        bits |= std::uint64_t{static_cast<std::uint8_t>(data[i])} << count;
        for (count += 8; count >= size && !ended;) {
          // Taken off before it is read: reading it may widen the codes.
          const auto value = static_cast<std::uint32_t>(bits & ((1u << size) - 1));
          bits >>= size;
          count -= size;
          code(value);
        }
      }
    });
    if (!whole) return fault;
  }
  read = true;
  // Cut short and ended again: a decoder shows the rest blank.
  if (fault == nullptr && made < pixels) fault = "the GIF's image data end before its pixels do";
  return fault;
}

}  // namespace

// After the signature: the screen, then extensions and images up to the
// trailer. The declared size covers every image, as a decoder's canvas
// grows to an image that reaches past the screen. A byte between blocks that
// starts none ends the picture there, as browsers and Qt end it and show the
// images before it; what follows is not read, by them or here. Only a file
// that stops (its trailer missing) is taken for one cut short: a stray byte
// was sent.
void readGif(ByteCursor& in, PictureHeader& header) {
  std::uint32_t width = 0, height = 0, flags = 0;
  if (!in.number(2, width, true) || !in.number(2, height, true) || !in.number(1, flags) ||
      !in.skip(2) || !skipColourTable(in, flags))
    return;
  header.width = width;
  header.height = height;
  bool imageRead = false;
  for (;;) {
    std::uint8_t block = 0;
    if (!in.next(block)) return;
    if (block == 0x3B) {
      header.whole = true;
      return;
    }
    if (block == 0x21) {
      if (!in.skip(1) || !skipSubBlocks(in)) return;
      continue;
    }
    if (block != 0x2C) {
      if (!imageRead) noteFault(header, "the GIF holds bytes that start no block before its first image");
      header.whole = true;
      return;
    }
    std::uint32_t left = 0, top = 0, w = 0, h = 0, imageFlags = 0;
    if (!in.number(2, left, true) || !in.number(2, top, true) || !in.number(2, w, true) ||
        !in.number(2, h, true) || !in.number(1, imageFlags) || !skipColourTable(in, imageFlags))
      return;
    bool read = false;
    if (const char* fault = countGifPixels(in, std::int64_t{w} * h, read)) noteFault(header, fault);
    if (!read) return;
    imageRead = true;
    header.width = std::max<std::int64_t>(header.width, std::int64_t{left} + w);
    header.height = std::max<std::int64_t>(header.height, std::int64_t{top} + h);
  }
}

}  // namespace platform::framing
