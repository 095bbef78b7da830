#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "io/IStreamReader.h"
#include "io/ZLibStream.h"
#include "platform/Readable.h"

namespace io {

// Decompressor of the zlib format in one of two modes:
// - push mode (constructed with a callback): Inflate hands compressed pieces
//   in, every piece of output goes to the callback;
// - pull mode (constructed with a source): Read asks for output and pulls
//   compressed bytes from the source in chunks (4096 bytes by default).
//
// The end of the stream and damaged data are recorded in IsFinished and
// HadDataError, never raised. In pull mode a source that runs dry after the
// deflate data's last block (the archive framing never serves zlib's Adler-32
// trailer) counts as the normal end of the stream; one that runs dry before
// it has cut the data short, which is damage.
class ZLibInflator : public ZLibStream, public IStreamReader {
 public:
  static constexpr std::uint32_t kDefaultChunkSize = 4096;
  // zlib's code for damaged data (Z_DATA_ERROR), the code of every damage
  // HadDataError reports, the data cut short included.
  static constexpr std::int32_t kDataError = -3;

  // Push mode. Raises ZLibStreamException (-1 zlib missing, or inflateInit_'s result).
  explicit ZLibInflator(WriteProc writer);
  // Pull mode over source; raises as the push-mode constructor.
  explicit ZLibInflator(std::shared_ptr<platform::Readable> source);
  ~ZLibInflator() override;

  // A new stream with the same mode, callback and source; flags and CRC cleared.
  void Reset() override;
  // A new pull-mode stream over source (null: none yet), flags and CRC
  // cleared, keeping zlib's state and window: one inflater serves member
  // after member without making them again. False when zlib refused the
  // reset; the inflater is then not to be used again.
  bool Restart(std::shared_ptr<platform::Readable> source);

  // Push-mode step over count bytes. consumed: bytes taken; ended: the
  // stream end was reached. False when the data are damaged or the callback
  // stopped the call.
  bool Inflate(const void* data, std::uint32_t count, std::uint32_t& consumed, bool& ended,
               std::any& context);

  // Pull-mode read of up to count bytes; "" once the stream has finished.
  std::string Read(std::int32_t count) override;
  // Pull-mode read into dest; answers the bytes produced.
  std::uint32_t Read(void* dest, std::uint32_t length, std::uint32_t chunkSize);

  std::int32_t LastError() override { return 0; }

  // Compressed bytes consumed so far, header bytes included.
  std::uint64_t TotalIn() const;
  bool IsFinished() const { return mFinished; }
  bool HadDataError() const { return mDataError; }
  // What the damage is: zlib's own text, or that the data end before the
  // stream's last block. "" without damage.
  std::string DataErrorText() const;
  // CRC-32 of the pull-mode output; push mode does not keep one.
  void EnableCRCCalculation() { mCalcCRC = true; }
  std::int32_t CRC() const { return static_cast<std::int32_t>(mCRC); }

 private:
  // Pull mode, zlib waiting for input that the source no longer has: true
  // when only the Adler-32 trailer is missing.
  bool onlyTrailerMissing();

  std::shared_ptr<platform::Readable> mReader;
  std::string mChunk;  // pull mode: the compressed chunk zlib reads from
  bool mFinished = false;
  bool mCalcCRC = false;
  std::uint32_t mCRC = 0;
  bool mDataError = false;
  bool mCutShort = false;  // the source ran dry before the last block
};

}  // namespace io
