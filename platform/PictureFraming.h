#pragma once

// What the three framing readers share: the cursor they read a picture's
// bytes through, and how they note a fault. Each reader lives in the file
// named after its format (JpegFraming.cpp, PngFraming.cpp, GifFraming.cpp);
// ReadPictureHeader, in PictureHeader.cpp, picks one by the signature.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/BinaryStream.h"
#include "platform/PictureHeader.h"

namespace platform::framing {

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
inline void noteFault(PictureHeader& header, std::string fault) {
  if (header.fault.empty()) header.fault = std::move(fault);
}

// Each reads the framing after the format's signature into `header`.
void readJpeg(ByteCursor& in, PictureHeader& header);
void readPng(ByteCursor& in, PictureHeader& header);
void readGif(ByteCursor& in, PictureHeader& header);

}  // namespace platform::framing
