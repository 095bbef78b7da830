/*
 * Wraps a zlib that is found at run time rather than linked. Two process-wide flags remember
 * whether the library was found, and every constructor checks them first, so no subclass runs
 * without zlib. CRC32 feeds zlib's crc32 in pieces no larger than 1 GiB. push drives a deflate or
 * inflate step over one reusable 64 KiB buffer and hands each filled part to the writer callback.
 * _SelfTest compresses a short text and inflates it back through two calls each.
 */
#include "io/ZLibStream.h"

#include <algorithm>
#include <iostream>

#include "io/ZLibBinding.h"
#include "io/ZLibDeflator.h"
#include "io/ZLibInflator.h"
#include "io/ZLibStreamException.h"
#include "platform/MemoryBlock.h"

namespace io {

namespace zb = zlib_binding;

// gLibChecked stops the library from being probed again; gLibAvailable keeps the answer of that
// one probe.
bool ZLibStream::gLibChecked = false;
bool ZLibStream::gLibAvailable = false;

// Raises before the writer is stored when zlib is missing, so a stream object never exists without
// the library.
ZLibStream::ZLibStream(WriteProc writer) : mStream(std::make_unique<z_stream_s>()) {
  IsZLibAvailable(true);
  mWriter = std::move(writer);
}

ZLibStream::~ZLibStream() = default;

bool ZLibStream::IsZLibAvailable(bool raiseWhenMissing) {
  // Once zlib has been found, later calls skip the probe and the lock-free flag test is all they
  // cost.
  if (gLibAvailable) {
    return true;
  }
  // The probe runs once per process, so a missing library stays missing until
  // ForgetAvailabilityForTesting clears both flags.
  if (!gLibChecked) {
    gLibChecked = true;
    const std::string library = platform::LibraryFileName(platform::kZLibLibrary);
    // The library counts as present when the loader can find the zlibVersion symbol in it.
    gLibAvailable = platform::CurrentLibraryLoader()->Find(library, "zlibVersion") != nullptr;
    if (!gLibAvailable) {
      std::cerr << "ZLibStream fatal error: zlib library is missing at " << library
                << std::endl;
    }
  }
  // Only the first probe prints to stderr, but each caller that asks to raise gets the exception
  // every time.
  if (!gLibAvailable && raiseWhenMissing) {
    throw ZLibStreamException(nullptr, ZLibStreamException::kZLibMissing);
  }
  return gLibAvailable;
}

void ZLibStream::ForgetAvailabilityForTesting() {
  gLibChecked = false;
  gLibAvailable = false;
}

std::string ZLibStream::Version() {
  if (!IsZLibAvailable(false)) {
    return {};
  }
  // zlibVersion may hand back a null pointer, which becomes "" here.
  const char* text = zb::Lookup<zb::VersionFn>(zb::kZlibVersion)();
  return text ? text : "";
}

std::uint32_t ZLibStream::CRC32(std::uint32_t start, const void* data, std::uint64_t count) {
  IsZLibAvailable(true);
  auto crc32 = zb::Lookup<zb::Crc32Fn>(zb::kCrc32);
  auto bytes = static_cast<const Bytef*>(data);
  // zlib's crc32 works in uLong, so the running value is held in that type and narrowed only at
  // the end.
  uLong crc = start;
  // zlib takes 32-bit counts; longer data is continued piece by piece.
  do {
    // Each piece is at most 1 << 30 = 1073741824 bytes, which fits uInt; a count of 3 GiB gives
    // three pieces of that size. A count of 0 still makes one call with a piece of 0, which
    // returns the crc unchanged.
    const auto piece = static_cast<uInt>(std::min<std::uint64_t>(count, 1u << 30));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    count -= piece;
  } while (count > 0);
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t ZLibStream::CRC32(const platform::MemoryBlock& block) {
  // zlib's crc32 with a null buffer returns its required start value; an empty block therefore
  // yields that value.
  const std::uint32_t start = CRC32(0, nullptr, 0);
  return CRC32(start, block.Data(), static_cast<std::uint64_t>(block.Size()));
}

bool ZLibStream::push(platform::CachedFunction& step, const void* data, std::uint32_t count, int flush,
                      bool stopUnlessOk, int& rc, std::any& context) {
  // Checked before any stream field is touched, so a missing writer leaves the stream as it was.
  if (!mWriter) {
    throw platform::NilObjectException();
  }
  const auto stepFn = zb::Lookup<zb::StepFn>(step);
  // Made at the first push: a stream in pull mode (one per extracted
  // member) never needs it, and clearing 64 KB for each small member
  // cost more than inflating it.
  if (mBuffer.empty()) {
    mBuffer.resize(kBufferSize);
  }
  // zlib's next_in is not const; the step only reads through it, so the const_cast does not change
  // the caller's data.
  mStream->next_in = static_cast<Bytef*>(const_cast<void*>(data));
  mStream->avail_in = count;
  do {
    mStream->next_out = mBuffer.data();
    mStream->avail_out = kBufferSize;
    // Only Z_STREAM_ERROR raises here; every other result goes back through rc for the subclass to
    // judge.
    rc = stepFn(mStream.get(), flush);
    if (rc == Z_STREAM_ERROR) {
      throw ZLibStreamException(this, Z_STREAM_ERROR);
    }
    // For example, avail_out coming back as 1000 means 65536 - 1000 = 64536 bytes go to the
    // writer.
    const std::uint32_t produced = kBufferSize - mStream->avail_out;
    if (produced > 0 && !mWriter(mBuffer.data(), produced, context)) {
      return false;
    }
  } while (mStream->avail_out == 0 && (!stopUnlessOk || rc == Z_OK));
  return true;
}

std::string ZLibStream::Message() const {
  // msg is null unless zlib recorded an error.
  return mStream->msg ? mStream->msg : "";
}

// msg, next_out and zlib's internal state are left alone here; only the counters and the input
// pointer are cleared.
void ZLibStream::Reset() {
  mStream->next_in = nullptr;
  mStream->avail_in = 0;
  mStream->total_in = 0;
  mStream->avail_out = 0;
  mStream->total_out = 0;
}

std::vector<std::string> ZLibStream::_SelfTest() {
  std::vector<std::string> failures;
  if (!IsZLibAvailable(false)) {
    return failures;
  }
  // std::any_cast returns a copy, so each chunk rebuilds the whole collected text before storing
  // it back.
  const WriteProc collect = [](const std::uint8_t* data, std::uint32_t length, std::any& context) {
    std::string text = context.has_value() ? std::any_cast<std::string>(context) : std::string();
    text.append(reinterpret_cast<const char*>(data), length);
    context = text;
    return true;
  };
  // Level 9 is zlib's highest compression level.
  ZLibDeflator deflator(collect, 9);
  ZLibInflator inflator(collect);
  std::any context;
  // The NoFlush call may produce nothing; the FinishFlush call must close the stream, header and
  // trailer included.
  if (!deflator.Deflate("abcd", 4, NoFlush, context)) {
    failures.emplace_back("Deflate 1 failed");
  }
  if (!deflator.Deflate("ef", 2, FinishFlush, context)) {
    failures.emplace_back("Deflate 2 failed");
  }
  const std::string stream = std::any_cast<std::string>(context);
  // The context is cleared so that the inflater's output is collected apart from the compressed
  // bytes.
  context = std::string();
  std::uint32_t consumed = 0;
  bool ended = false;
  // Only 5 of the stream's bytes are given, fewer than a whole stream, so ended must still be
  // false here.
  if (!inflator.Inflate(stream.data(), 5, consumed, ended, context) || ended) {
    failures.emplace_back("Inflate 1 failed");
  }
  if (inflator.IsFinished() || inflator.HadDataError()) {
    failures.emplace_back("Inflate 1 - error or EOF");
  }
  // The rest of the stream has to bring the inflater to its end with no data error.
  const auto rest = static_cast<std::uint32_t>(stream.size() - 5);
  if (!inflator.Inflate(stream.data() + 5, rest, consumed, ended, context) || !ended) {
    failures.emplace_back("Inflate 2 failed");
  }
  if (!inflator.IsFinished()) {
    failures.emplace_back("Inflate 2 - not EOF");
  }
  if (inflator.HadDataError()) {
    failures.emplace_back("Inflate 2 - error");
  }
  return failures;
}

}  // namespace io
