#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

namespace platform {
class CachedFunction;
class MemoryBlock;
}  // namespace platform

namespace io {

// Common base of ZLibDeflator and ZLibInflator: the zlib stream record, one
// 64 KiB working buffer reused for every chunk, and the output callback.
//
// zlib is reached at run time: each function is looked up by name in
// "libz.so.1" through the replaceable platform loader at its first use and
// kept while that loader stays installed, so a system without zlib still
// runs and the wrapper says so instead of failing to start. Whether zlib can be reached is tested once per process (one line
// on stderr when it cannot); after that every stream that cannot be created
// raises ZLibStreamException with code -1 ("zlib missing").
class ZLibStream {
 public:
  // Receives each chunk of produced data: the bytes (valid only during the
  // call; the same memory carries the next chunk), their count (1 to 65536)
  // and a context value that the callback may read and replace. False stops
  // the current Deflate or Inflate call at once.
  using WriteProc = std::function<bool(const std::uint8_t* data, std::uint32_t length,
                                       std::any& context)>;

  // zlib's flush values in use.
  enum FlushCode : std::int32_t { NoFlush = 0,
                                  SyncFlush = 2,
                                  FinishFlush = 4 };

  static constexpr std::uint32_t kBufferSize = 65536;

  virtual ~ZLibStream();
  ZLibStream(const ZLibStream&) = delete;
  ZLibStream& operator=(const ZLibStream&) = delete;

  // zlib's message text of this stream, "" when zlib left none.
  virtual std::string Message() const;

  // zlib's version text; "" when zlib cannot be reached (never raises).
  static std::string Version();

  // zlib's crc32 continued from start (the CRC-32 that ZIP records).
  // Raises ZLibStreamException -1 when zlib is missing.
  static std::uint32_t CRC32(std::uint32_t start, const void* data, std::uint64_t count);
  static std::uint32_t CRC32(const platform::MemoryBlock& block);

  // Compresses and inflates a short text and answers the texts of the steps
  // that failed; empty on a working zlib, and when zlib is missing.
  static std::vector<std::string> _SelfTest();

  // Forgets the once-per-process availability answer, so that a replaced
  // library loader is asked again. For tests only.
  static void ForgetAvailabilityForTesting();

 protected:
  explicit ZLibStream(WriteProc writer);

  // Clears the stream's position fields; zlib's own state is left to the
  // subclasses, which reset it first.
  virtual void Reset();

  static bool IsZLibAvailable(bool raiseWhenMissing);

  // Push mode: hands count bytes to zlib and runs its step function
  // ("deflate" or "inflate") over the 64 KiB buffer with the flush value,
  // passing every filled piece to the callback, for as long as the buffer
  // comes back full (and, with stopUnlessOk, zlib answers Z_OK). rc: zlib's
  // last result. False at once when the callback refused a piece. Raises
  // ZLibStreamException -2 on Z_STREAM_ERROR.
  bool push(platform::CachedFunction& step, const void* data, std::uint32_t count, int flush,
            bool stopUnlessOk, int& rc, std::any& context);

  std::unique_ptr<z_stream_s> mStream;
  std::vector<std::uint8_t> mBuffer;
  WriteProc mWriter;

 private:
  static bool gLibChecked;
  static bool gLibAvailable;
};

}  // namespace io
