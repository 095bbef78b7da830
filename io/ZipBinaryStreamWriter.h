#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/IStreamWriter.h"
#include "io/ZLibStream.h"
#include "platform/BinaryStream.h"

namespace io {

// Writes one member's data to the archive stream at its current position.
// Deflated members: the deflater's output arrives through WriteFromZLib with
// 2 leading bytes to drop, which must be the zlib header 0x78 0x9C, so the
// archive holds raw deflate data (the 4-byte Adler-32 trailer is written like
// the rest; the engine counts it outside the member). Stored members: discard
// 0 and EnableCRCCalculation, and the data pass through unchanged.
// The stream stays open and belongs to the caller.
class ZipBinaryStreamWriter : public IStreamWriter {
 public:
  ZipBinaryStreamWriter(platform::BinaryStreamPtr stream,
                        std::int32_t discardLeadingBytes);

  // Bytes handed to the stream; dropped leading bytes are not counted.
  std::int64_t BytesWritten() const { return written; }
  void Close() {}
  // CRC-32 of every byte given to Write since EnableCRCCalculation.
  std::int32_t CRC() const { return crc_; }
  void EnableCRCCalculation() { calcCRC = true; }
  std::int32_t ErrorValue() { return LastError(); }
  std::int32_t LastError() override { return 0; }

  void Write(const std::string& data) override;

  // The deflater's output callback. While the header test is armed, a first
  // chunk that does not begin 0x78 0x9C raises platform::UnsupportedFormatException
  // and nothing of it is written. Never answers false.
  bool WriteFromZLib(const std::uint8_t* data, std::uint32_t length, std::any& context);

  // WriteFromZLib bound to this writer, for the ZLibDeflator constructor.
  // The writer must outlive the deflater's use of it.
  ZLibStream::WriteProc AsWriteProc();

 protected:
  // Write without the copy the pipeline interface's string would cost.
  void writeBytes(std::string_view data);

  platform::BinaryStreamPtr binstream;
  bool calcCRC = false;
  std::int32_t crc_ = 0;
  std::int32_t discardLeadingBytes;
  std::int64_t written = 0;
};

}  // namespace io
