#include "io/ZipBinaryStreamWriter.h"

#include "platform/Exceptions.h"

namespace io {

namespace {
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};
}

ZipBinaryStreamWriter::ZipBinaryStreamWriter(platform::BinaryStreamPtr stream,
                                             std::int32_t discard)
    : binstream(std::move(stream)), discardLeadingBytes(discard) {}

void ZipBinaryStreamWriter::Write(const std::string& data) {
  writeBytes(data);
}

void ZipBinaryStreamWriter::writeBytes(std::string_view data) {
  if (calcCRC) {
    crc_ = static_cast<std::int32_t>(
        ZLibStream::CRC32(static_cast<std::uint32_t>(crc_), data.data(), data.size()));
  }
  const auto n = static_cast<std::int64_t>(data.size());
  if (discardLeadingBytes <= 0) {
    binstream->Write(data);
    written += n;
  } else if (n < discardLeadingBytes) {
    discardLeadingBytes -= static_cast<std::int32_t>(n);
  } else {
    binstream->Write(data.substr(static_cast<std::size_t>(discardLeadingBytes)));
    written += n - discardLeadingBytes;
    discardLeadingBytes = 0;
  }
}

// The archive keeps raw deflate data, so the deflater's zlib header is
// dropped; any other header means the stream is not what the archive's
// method 8 claims, and nothing of it may reach the archive.
bool ZipBinaryStreamWriter::WriteFromZLib(const std::uint8_t* data, std::uint32_t length,
                                          std::any& /*context*/) {
  if (written == 0 && discardLeadingBytes == 2) {
    if (length < 2 || data[0] != kZlibHeader[0] || data[1] != kZlibHeader[1]) {
      throw platform::UnsupportedFormatException();
    }
  }
  writeBytes(std::string_view(reinterpret_cast<const char*>(data), length));
  return true;
}

ZLibStream::WriteProc ZipBinaryStreamWriter::AsWriteProc() {
  return [this](const std::uint8_t* data, std::uint32_t length, std::any& context) {
    return WriteFromZLib(data, length, context);
  };
}

}  // namespace io
