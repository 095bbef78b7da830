#include "io/ZLibDeflator.h"

#include <algorithm>

#include "io/ZLibBinding.h"
#include "io/ZLibStreamException.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace io {

namespace zb = zlib_binding;

ZLibDeflator::ZLibDeflator(WriteProc writer, std::int32_t level) : ZLibStream(std::move(writer)) {
  const std::string version = Version();
  const int rc = zb::Lookup<zb::DeflateInitFn>(zb::kDeflateInit)(
      mStream.get(), level, version.c_str(), static_cast<int>(sizeof(z_stream)));
  if (rc != Z_OK) {
    throw ZLibStreamException(this, rc);
  }
}

ZLibDeflator::~ZLibDeflator() {
  if (IsZLibAvailable(false)) {
    zb::Lookup<zb::StreamFn>(zb::kDeflateEnd)(mStream.get());
  }
}

void ZLibDeflator::Reset() {
  zb::Lookup<zb::StreamFn>(zb::kDeflateReset)(mStream.get());
  ZLibStream::Reset();
  mCRC = 0;
  mCalcCRC = false;
}

// One step: hand all input to zlib and pass every filled piece of the buffer
// to the callback until zlib leaves room in it, which means it has taken all
// input it can for this flush mode.
bool ZLibDeflator::Deflate(const void* data, std::uint32_t count, FlushCode flush,
                           std::any& context) {
  if (mCalcCRC && count > 0) {
    mCRC = CRC32(mCRC, data, count);
  }
  int rc = Z_OK;
  if (!push(zb::kDeflate, data, count, flush, false, rc, context)) {
    return false;
  }
  if (mStream->avail_in != 0) {
    throw ZLibStreamException(this, ZLibStreamException::kInputLeft);
  }
  if (flush == FinishFlush && rc != Z_STREAM_END) {
    throw ZLibStreamException(this, ZLibStreamException::kFinishIncomplete);
  }
  return true;
}

void ZLibDeflator::Write(const platform::MemoryBlock& block) {
  std::any context;
  Deflate(block.Data(), static_cast<std::uint32_t>(block.Size()), NoFlush, context);
}

void ZLibDeflator::Write(const std::string& data) {
  // zlib counts input in 32 bits; a longer text goes in 1 GiB pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t offset = 0;
  do {
    const std::size_t piece = std::min(kPiece, data.size() - offset);
    std::any context;
    Deflate(data.data() + offset, static_cast<std::uint32_t>(piece), NoFlush, context);
    offset += piece;
  } while (offset < data.size());
}

void ZLibDeflator::Finish() {
  std::any context;
  Deflate(nullptr, 0, FinishFlush, context);
}

}  // namespace io
