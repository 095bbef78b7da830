#include "platform/PictureHeader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

namespace platform {
namespace {

// Bytes of the stream in order through a chunk of it at a time, so that the
// search through JPEG scan data costs a memchr per chunk, not a call a byte.
class ByteCursor {
public:
  explicit ByteCursor(BinaryStream& stream) : stream_(stream), length_(stream.Length()) {
    stream_.SetPosition(0);
  }

  bool next(std::uint8_t& byte) {
    if (at_ == chunk_.size() && !refill()) return false;
    byte = static_cast<std::uint8_t>(chunk_[at_++]);
    return true;
  }
  // Big-endian unless little.
  bool number(int width, std::uint32_t& value, bool little = false) {
    value = 0;
    for (int i = 0; i < width; ++i) {
      std::uint8_t byte = 0;
      if (!next(byte)) return false;
      value = little ? value | (std::uint32_t{byte} << (8 * i)) : (value << 8) | byte;
    }
    return true;
  }
  // False when fewer than count bytes are left.
  bool skip(std::uint64_t count) {
    const std::uint64_t left = chunk_.size() - at_;
    if (count <= left) {
      at_ += static_cast<std::size_t>(count);
      return true;
    }
    const std::uint64_t target = chunkStart_ + at_ + count;
    if (target > length_) return false;
    chunk_.clear();
    at_ = 0;
    chunkStart_ = target;
    stream_.SetPosition(target);
    return true;
  }
  // Hands the next `count` bytes to `take` a piece at a time, as they lie
  // in the chunk read; false when fewer than count bytes are left.
  template <typename Take>
  bool pieces(std::uint64_t count, Take&& take) {
    while (count > 0) {
      if (at_ == chunk_.size() && !refill()) return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk_.size() - at_));
      take(chunk_.data() + at_, piece);
      at_ += piece;
      count -= piece;
    }
    return true;
  }
  // Moves past the next 0xFF byte; false when there is none.
  bool passByte0xFF() {
    for (;;) {
      const char* from = chunk_.data() + at_;
      if (const void* found = std::memchr(from, 0xFF, chunk_.size() - at_)) {
        at_ += static_cast<std::size_t>(static_cast<const char*>(found) - from) + 1;
        return true;
      }
      at_ = chunk_.size();
      if (!refill()) return false;
    }
  }

private:
  bool refill() {
    chunkStart_ = stream_.Position();
    chunk_ = stream_.Read(kChunk);
    at_ = 0;
    return !chunk_.empty() && !stream_.ReadError();
  }

  static constexpr std::int64_t kChunk = 64 * 1024;
  BinaryStream& stream_;
  const std::uint64_t length_;
  std::string chunk_;
  std::size_t at_ = 0;
  std::uint64_t chunkStart_ = 0;
};

// The first fault found is the one a refusal names.
void noteFault(PictureHeader& header, std::string fault) {
  if (header.fault.empty()) header.fault = std::move(fault);
}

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

// zlib data unpacked only to be counted: how many bytes they stand for,
// up to a bound, and whether they end. One unpacker serves a picture's
// streams one after another (restart), so that a file of many small
// streams costs no setting up for each.
class Unpacker {
public:
  enum class State { Going, Ended, Damaged, PastBound };

  explicit Unpacker(std::uint64_t bound) : bound_(bound), out_(64 * 1024) {
    if (inflateInit(&stream_) != Z_OK) state_ = broken_ = State::Damaged;
  }
  ~Unpacker() { inflateEnd(&stream_); }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Starts on the next stream, to be counted up to `bound`.
  void restart(std::uint64_t bound) {
    if (broken_ == State::Going && inflateReset(&stream_) != Z_OK) broken_ = State::Damaged;
    bound_ = bound;
    produced_ = 0;
    state_ = broken_;
  }

  // Unpacks the next piece of the data; once they have ended, are damaged
  // or are past the bound, what follows is not looked at.
  void feed(const char* data, std::size_t size) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    while (state_ == State::Going) {
      // One byte past the bound is enough to tell it is passed.
      const std::uint64_t room = bound_ - produced_ + 1;
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out_.size(), room));
      const uInt offered = stream_.avail_out;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      produced_ += offered - stream_.avail_out;
      if (produced_ > bound_)
        state_ = State::PastBound;
      else if (result == Z_STREAM_END)
        state_ = State::Ended;
      else if (result != Z_OK && result != Z_BUF_ERROR)
        state_ = State::Damaged;
      else if (stream_.avail_out != 0 || result == Z_BUF_ERROR)
        break;  // all of this piece is in
    }
  }
  State state() const { return state_; }
  std::uint64_t produced() const { return produced_; }

private:
  z_stream stream_{};
  std::uint64_t bound_;
  std::uint64_t produced_ = 0;
  State state_ = State::Going;
  State broken_ = State::Going;  // Damaged when zlib could not be set up
  std::vector<Bytef> out_;
};

// The bytes a PNG's image data unpack to: a filter byte and the packed
// samples of every row, of every Adam7 pass when interlaced.
std::uint64_t pngDataBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel, bool interlaced) {
  struct Pass {
    std::uint64_t x, y, dx, dy;
  };
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t bytes = 0;
  for (const Pass& pass : interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    const std::uint64_t columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
    const std::uint64_t rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
    if (columns != 0) bytes += rows * (1 + (columns * bitsPerPixel + 7) / 8);
  }
  return bytes;
}

constexpr std::uint32_t chunkType(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | static_cast<std::uint8_t>(name[3]);
}

// Counts what a compressed text (zTXt, iTXt) or colour profile (iCCP)
// chunk unpacks to into `unpacked`, reading its `length` bytes through
// `unpacker`. Its fields before the data are read as the decoder reads
// them; a chunk whose fields do not parse is skipped by the decoder, and
// here.
bool countCompressedChunk(ByteCursor& in, std::uint32_t type, std::uint32_t length, Unpacker& unpacker,
                          std::uint64_t& unpacked) {
  // The NUL-ended fields before the data: keyword (then the method); or
  // keyword (then flag and method), language, translation.
  const bool international = type == chunkType("iTXt");
  const int fields = international ? 3 : 1;
  int ended = 0;
  bool compressed = true;
  std::uint8_t byte = 0;
  while (length > 0 && ended < fields) {
    if (!in.next(byte)) return false;
    --length;
    if (byte == 0) {
      ++ended;
      if (ended == 1 && international) {
        // The compression flag and method follow the keyword.
        std::uint8_t flag = 0, method = 0;
        if (length < 2 || !in.next(flag) || !in.next(method)) return in.skip(length);
        length -= 2;
        compressed = flag == 1;
      }
    }
  }
  if (ended < fields || !compressed) return in.skip(length);
  if (!international) {
    if (length == 0) return true;
    if (!in.next(byte)) return false;
    --length;
  }
  unpacker.restart(kMaxPngMetadataBytes - unpacked);
  if (!in.pieces(length, [&unpacker](const char* data, std::size_t size) { unpacker.feed(data, size); }))
    return false;
  unpacked += unpacker.produced();
  return true;
}

// After the signature: chunks of length, type, data and checksum. A
// decoder unpacks the image data to their end, however far past the rows
// they go, and every compressed text and colour profile: both are unpacked
// here too, but only counted, and only up to what the picture may have.
void readPng(ByteCursor& in, PictureHeader& header) {
  std::unique_ptr<Unpacker> image, texts;
  std::uint64_t rowBytes = 0;
  std::uint64_t metadata = 0;
  for (bool first = true;; first = false) {
    std::uint32_t length = 0, type = 0;
    if (!in.number(4, length) || !in.number(4, type) || length > 0x7FFFFFFFu) return;
    if (first) {
      std::uint32_t width = 0, height = 0, depth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
      if (type != chunkType("IHDR") || length < 13 || !in.number(4, width) || !in.number(4, height) ||
          !in.number(1, depth) || !in.number(1, colourType) || !in.number(1, compression) ||
          !in.number(1, filter) || !in.number(1, interlace))
        return;
      header.width = width;
      header.height = height;
      header.depth = static_cast<int>(depth);
      // Grey, -, RGB, palette, grey and alpha, -, RGBA.
      constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
      header.channels = colourType < 7 ? kChannels[colourType] : 0;
      length -= 13;
      // Past the limit on pixels the picture is refused whatever its data.
      const std::int64_t pixels = header.pixels();
      if (header.channels > 0 && pixels > 0 && pixels <= header.pixelLimit()) {
        rowBytes = pngDataBytes(width, height, std::uint64_t{depth} * static_cast<std::uint64_t>(header.channels),
                                interlace == 1);
        image = std::make_unique<Unpacker>(rowBytes);
      }
    }
    if (type == chunkType("IDAT") && image) {
      if (!in.pieces(length, [&image](const char* data, std::size_t size) { image->feed(data, size); })) return;
      length = 0;
    } else if ((type == chunkType("zTXt") || type == chunkType("iTXt") || type == chunkType("iCCP")) &&
               metadata <= kMaxPngMetadataBytes) {
      if (!texts) texts = std::make_unique<Unpacker>(0);
      if (!countCompressedChunk(in, type, length, *texts, metadata)) return;
      length = 0;
      if (metadata > kMaxPngMetadataBytes)
        noteFault(header, "the PNG's texts and colour profile unpack to more than " +
                              std::to_string(kMaxPngMetadataBytes >> 20) + " MiB");
    }
    if (!in.skip(std::uint64_t{length} + 4)) return;
    if (type == chunkType("IEND")) {
      header.whole = true;
      if (image) {
        if (image->state() == Unpacker::State::PastBound)
          noteFault(header, "the PNG's image data unpack to more than its rows");
        else if (image->state() == Unpacker::State::Damaged)
          noteFault(header, "the PNG's image data are damaged");
        else if (image->state() != Unpacker::State::Ended || image->produced() != rowBytes)
          noteFault(header, "the PNG's image data end before its rows do");
      }
      return;
    }
  }
}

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

// After the signature: the screen, then extensions and images up to the
// trailer. The declared size covers every image, as a decoder's canvas
// grows to an image that reaches past the screen.
void readGif(ByteCursor& in, PictureHeader& header) {
  std::uint32_t width = 0, height = 0, flags = 0;
  if (!in.number(2, width, true) || !in.number(2, height, true) || !in.number(1, flags) ||
      !in.skip(2) || !skipColourTable(in, flags))
    return;
  header.width = width;
  header.height = height;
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
    if (block != 0x2C) return;
    std::uint32_t left = 0, top = 0, w = 0, h = 0, imageFlags = 0;
    if (!in.number(2, left, true) || !in.number(2, top, true) || !in.number(2, w, true) ||
        !in.number(2, h, true) || !in.number(1, imageFlags) || !skipColourTable(in, imageFlags))
      return;
    bool read = false;
    if (const char* fault = countGifPixels(in, std::int64_t{w} * h, read)) noteFault(header, fault);
    if (!read) return;
    header.width = std::max<std::int64_t>(header.width, std::int64_t{left} + w);
    header.height = std::max<std::int64_t>(header.height, std::int64_t{top} + h);
  }
}

}  // namespace

std::int64_t PictureHeader::bytesPerPixel() const {
  switch (format) {
  case Format::Jpeg:
    return 2 * std::max(channels, 3);
  case Format::Png: {
    // 16 bits: 8 bytes a pixel, also for grey, which a transparency chunk
    // anywhere in the file makes RGBA.
    const std::int64_t decoded = depth == 16 ? 8 : channels == 1 ? 1 : 4;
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
  if (pixels % 1'000'000 == 0) return std::to_string(pixels / 1'000'000) + " million";
  return std::to_string(pixels);
}

}  // namespace

std::string PictureHeader::refusal() const {
  if (format == Format::Unknown) return kNoTakenFormat;
  if (bytes > kMaxPictureBytes)
    return "the picture's " + std::to_string(bytes) + " bytes are more than the " +
           std::to_string(kMaxPictureBytes >> 20) + " MiB a picture may have";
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
  const bool framingRead = header.bytes <= kMaxPictureBytes;
  ByteCursor in(stream);
  if (startsWith("\xFF\xD8")) {
    header.format = PictureHeader::Format::Jpeg;
    in.skip(2);
    if (framingRead) readJpeg(in, header);
  } else if (startsWith(std::string_view("\x89PNG\r\n\x1A\n", 8))) {
    header.format = PictureHeader::Format::Png;
    in.skip(8);
    if (framingRead) readPng(in, header);
  } else if (startsWith("GIF87a") || startsWith("GIF89a")) {
    header.format = PictureHeader::Format::Gif;
    in.skip(6);
    if (framingRead) readGif(in, header);
  }
  return header;
}

}  // namespace platform
