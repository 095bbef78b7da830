#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "io/IStreamWriter.h"
#include "io/ZLibStream.h"

namespace io {

// Push-mode compressor into the zlib format (2-byte header, deflate data,
// 4-byte Adler-32 trailer): every chunk of output goes at once to the callback.
//
// Use: construct, optionally EnableCRCCalculation, Write any number of times,
// Finish once, then read CRC. When Finish returns, all output including the
// trailer has reached the callback. Level -1 (zlib's default) starts the output
// with 0x78 0x9C, which the archive writer relies on.
class ZLibDeflator : public ZLibStream, public IStreamWriter {
 public:
  // Raises ZLibStreamException (-1 zlib missing, or deflateInit_'s result).
  ZLibDeflator(WriteProc writer, std::int32_t level);
  ~ZLibDeflator() override;

  // Back to a fresh stream with the same callback and level; CRC off and 0.
  void Reset() override;

  // One compression step over count bytes. False when the callback stopped
  // it; raises ZLibStreamException -2, 101 or 102.
  bool Deflate(const void* data, std::uint32_t count, FlushCode flush, std::any& context);

  void Write(const platform::MemoryBlock& block);
  // The pipeline write: compresses without flushing; the result of the
  // callback is not reported.
  void Write(const std::string& data) override;
  // Compresses the rest with zlib's finishing flush.
  void Finish();

  std::int32_t LastError() override { return 0; }

  // CRC-32 of all input since construction or Reset, the same bits as Int32.
  std::int32_t CRC() const { return static_cast<std::int32_t>(mCRC); }
  void EnableCRCCalculation() { mCalcCRC = true; }

 private:
  bool mCalcCRC = false;
  std::uint32_t mCRC = 0;
};

}  // namespace io
