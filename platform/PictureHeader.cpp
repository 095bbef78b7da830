#include "platform/PictureHeader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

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

// After the start-of-image marker: segments, each scan's entropy-coded data
// (where 0xFF is followed by 0x00 or a restart marker, so any other marker
// ends it), up to the end-of-image marker.
void readJpeg(ByteCursor& in, PictureHeader& header) {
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
    if (isStartOfFrame(marker) && payload >= 6) {
      std::uint32_t precision = 0, height = 0, width = 0, components = 0;
      if (!in.number(1, precision) || !in.number(2, height) || !in.number(2, width) ||
          !in.number(1, components))
        return;
      payload -= 6;
      if (header.width == 0 && header.height == 0) {
        header.width = width;
        header.height = height;
        header.channels = static_cast<int>(components);
      }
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

// After the signature: chunks of length, type, data and checksum.
void readPng(ByteCursor& in, PictureHeader& header) {
  for (bool first = true;; first = false) {
    std::uint32_t length = 0, type = 0;
    if (!in.number(4, length) || !in.number(4, type) || length > 0x7FFFFFFFu) return;
    if (first) {
      std::uint32_t width = 0, height = 0;
      if (type != 0x49484452u || length < 8 || !in.number(4, width) || !in.number(4, height)) return;
      header.width = width;
      header.height = height;
      length -= 8;
    }
    if (!in.skip(std::uint64_t{length} + 4)) return;
    if (type == 0x49454E44u) {  // IEND
      header.whole = true;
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
        !in.number(2, h, true) || !in.number(1, imageFlags) || !skipColourTable(in, imageFlags) ||
        !in.skip(1) || !skipSubBlocks(in))
      return;
    header.width = std::max<std::int64_t>(header.width, std::int64_t{left} + w);
    header.height = std::max<std::int64_t>(header.height, std::int64_t{top} + h);
  }
}

}  // namespace

bool PictureHeader::exceedsLimit() const {
  const std::int64_t pixels = width * height;  // each side is below 2^31
  if (pixels > kMaxPicturePixels) return true;
  return channels > 3 && pixels / 3 * channels > kMaxPicturePixels;
}

PictureHeader ReadPictureHeader(BinaryStream& stream) {
  PictureHeader header;
  stream.SetPosition(0);
  const std::string signature = stream.Read(8);
  auto startsWith = [&signature](std::string_view bytes) { return signature.starts_with(bytes); };
  ByteCursor in(stream);
  if (startsWith("\xFF\xD8")) {
    header.format = PictureHeader::Format::Jpeg;
    in.skip(2);
    readJpeg(in, header);
  } else if (startsWith(std::string_view("\x89PNG\r\n\x1A\n", 8))) {
    header.format = PictureHeader::Format::Png;
    in.skip(8);
    readPng(in, header);
  } else if (startsWith("GIF87a") || startsWith("GIF89a")) {
    header.format = PictureHeader::Format::Gif;
    in.skip(6);
    readGif(in, header);
  }
  return header;
}

}  // namespace platform
