#include "io/ZLibInflator.h"

#include <algorithm>

#include "io/ZLibBinding.h"
#include "io/ZLibStreamException.h"
#include "platform/Exceptions.h"

namespace io {

namespace zb = zlib_binding;

ZLibInflator::ZLibInflator(WriteProc writer) : ZLibStream(std::move(writer)) {
  const std::string version = Version();
  const int rc = zb::Lookup<zb::InflateInitFn>(zb::kInflateInit)(
      mStream.get(), version.c_str(), static_cast<int>(sizeof(z_stream)));
  if (rc != Z_OK) {
    throw ZLibStreamException(this, rc);
  }
}

ZLibInflator::ZLibInflator(std::shared_ptr<platform::Readable> source) : ZLibInflator(WriteProc()) {
  mReader = std::move(source);
  // A pulled stream ends before its Adler-32 trailer (archive members carry
  // raw deflate data), so the sum zlib would keep for it is never compared:
  // computing it only cost time on every member. Callers check the CRC-32.
  try {
    zb::Lookup<zb::ValidateFn>(zb::kInflateValidate)(mStream.get(), 0);
  } catch (const platform::FunctionNotFoundException&) {
    // A zlib before 1.2.9 keeps the sum; nothing else changes.
  }
}

ZLibInflator::~ZLibInflator() {
  if (IsZLibAvailable(false)) {
    zb::Lookup<zb::StreamFn>(zb::kInflateEnd)(mStream.get());
  }
}

void ZLibInflator::Reset() {
  Restart(std::move(mReader));
}

bool ZLibInflator::Restart(std::shared_ptr<platform::Readable> source) {
  const bool reset = zb::Lookup<zb::StreamFn>(zb::kInflateReset)(mStream.get()) == Z_OK;
  ZLibStream::Reset();
  mChunk.clear();
  mFinished = false;
  mDataError = false;
  mCutShort = false;
  mCalcCRC = false;
  mCRC = 0;
  mReader = std::move(source);
  return reset;
}

std::uint64_t ZLibInflator::TotalIn() const {
  return mStream->total_in;
}

// Push mode: inflate the piece, passing each filled buffer to the callback.
// When the output fills the buffer exactly as the input runs out, the next
// inflate call can make no progress and zlib answers Z_BUF_ERROR; that is
// zlib's "call again with more input", not a failure.
bool ZLibInflator::Inflate(const void* data, std::uint32_t count, std::uint32_t& consumed,
                           bool& ended, std::any& context) {
  if (count == 0) {
    consumed = 0;
    ended = false;
    return true;
  }
  int rc = Z_OK;
  if (!push(zb::kInflate, data, count, Z_NO_FLUSH, true, rc, context)) {
    consumed = count - mStream->avail_in;
    ended = false;
    return false;
  }
  consumed = count - mStream->avail_in;
  ended = rc == Z_STREAM_END;
  if (rc == Z_STREAM_END) {
    mFinished = true;
  } else if (rc == Z_DATA_ERROR) {
    mFinished = true;
    mDataError = true;
  }
  const bool wantsMoreInput = rc == Z_BUF_ERROR && mStream->avail_in == 0;
  return ended || rc == Z_OK || wantsMoreInput;
}

// Pull mode: output goes straight into dest; compressed bytes come from the
// source one chunk at a time. A source that runs dry while zlib still waits
// for input ends the stream: archive members carry raw deflate data, so the
// Adler-32 trailer zlib would read next never comes. Whether that trailer is
// all that is missing decides between the normal end and data cut short.
// Once finished, a read produces nothing and leaves zlib alone.
std::uint32_t ZLibInflator::Read(void* dest, std::uint32_t length, std::uint32_t chunkSize) {
  if (static_cast<std::int32_t>(chunkSize) <= 0) {
    chunkSize = kDefaultChunkSize;
  }
  const uLong totalBefore = mStream->total_out;
  if (static_cast<std::int32_t>(length) >= 1 && !mFinished) {
    if (!mReader) {
      throw platform::NilObjectException();
    }
    const auto inflate = zb::Lookup<zb::StepFn>(zb::kInflate);
    mStream->next_out = static_cast<Bytef*>(dest);
    mStream->avail_out = length;
    bool sourceExhausted = false;
    int rc = Z_OK;
    do {
      if (mStream->avail_in == 0) {
        mChunk = mReader->Read(static_cast<std::int64_t>(chunkSize));
        mStream->next_in = reinterpret_cast<Bytef*>(mChunk.data());
        mStream->avail_in = static_cast<uInt>(mChunk.size());
        sourceExhausted = mChunk.empty();
      }
      rc = inflate(mStream.get(), Z_SYNC_FLUSH);
      if (rc == Z_STREAM_ERROR) {
        throw ZLibStreamException(this, Z_STREAM_ERROR);
      }
    } while (rc == Z_OK && mStream->avail_out != 0);
    if (rc == Z_BUF_ERROR && sourceExhausted) {
      mFinished = true;
      if (!onlyTrailerMissing()) {
        mDataError = true;
        mCutShort = true;
      }
    } else if (rc == Z_STREAM_END) {
      mFinished = true;
    } else if (rc == Z_DATA_ERROR) {
      mFinished = true;
      mDataError = true;
    }
  }
  const auto produced = static_cast<std::uint32_t>(mStream->total_out - totalBefore);
  if (mCalcCRC && produced > 0) {
    mCRC = CRC32(mCRC, dest, produced);
  }
  return produced;
}

// zlib is handed the trailer it waits for (the running Adler-32, which it
// does not compare where checking is turned off) with no room for output.
// Right after the last block it then reaches the stream's end at once.
// Anywhere before, the four bytes are taken for deflate data, and reaching
// the end would first need the rest of the data and then a trailer of its
// own; with no room for output zlib gets nowhere near it. Either way zlib's
// input count is put back: these bytes never came from the source.
bool ZLibInflator::onlyTrailerMissing() {
  const uLong sum = mStream->adler;
  Bytef trailer[4] = {static_cast<Bytef>(sum >> 24), static_cast<Bytef>(sum >> 16),
                      static_cast<Bytef>(sum >> 8), static_cast<Bytef>(sum)};
  Bytef noRoom = 0;
  const uLong totalIn = mStream->total_in;
  mStream->next_in = trailer;
  mStream->avail_in = sizeof trailer;
  mStream->next_out = &noRoom;
  mStream->avail_out = 0;
  const int rc = zb::Lookup<zb::StepFn>(zb::kInflate)(mStream.get(), Z_SYNC_FLUSH);
  mStream->next_in = nullptr;
  mStream->avail_in = 0;
  mStream->total_in = totalIn;
  return rc == Z_STREAM_END;
}

std::string ZLibInflator::DataErrorText() const {
  if (!mDataError) {
    return std::string();
  }
  if (mCutShort) {
    return "the compressed data end before their last block";
  }
  const std::string text = Message();
  return text.empty() ? std::string("invalid compressed data") : text;
}

// The wanted count may come from an archive header; the buffer starts small
// and grows with what is actually produced, so a false size costs no memory.
std::string ZLibInflator::Read(std::int32_t count) {
  constexpr std::size_t kInitial = 256 * 1024;
  std::string out;
  if (count <= 0) {
    return out;
  }
  const auto wanted = static_cast<std::size_t>(count);
  std::size_t filled = 0;
  while (filled < wanted) {
    out.resize(std::min(wanted, std::max(kInitial, filled * 2)));
    const auto asked = static_cast<std::uint32_t>(out.size() - filled);
    const std::uint32_t got = Read(out.data() + filled, asked, kDefaultChunkSize);
    filled += got;
    if (got < asked) {
      break;
    }
  }
  out.resize(filled);
  return out;
}

}  // namespace io
