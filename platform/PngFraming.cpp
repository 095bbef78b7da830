#include "platform/PictureFraming.h"
#include "platform/QuantityText.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

namespace platform::framing {
namespace {

// zlib data unpacked only to be counted: how many bytes they stand for,
// up to a bound, and whether they end. One unpacker serves a picture's
// streams one after another (restart), so that a file of many small
// streams costs no setting up for each.
class Unpacker {
 public:
  enum class State { Going,
                     Ended,
                     Damaged,
                     PastBound };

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
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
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

}  // namespace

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
                              SizeText(kMaxPngMetadataBytes));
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

}  // namespace platform::framing
