#pragma once

#include <cstdint>
#include <string>

namespace io {

// A sequential source of bytes: the archive engine reads every file, resource
// fork, link target and in-memory text it stores through one of these, so it
// never touches files or memory directly.
//
// A new source is closed (a StringReader is open from construction on). Errors
// are state, not exceptions: the caller reads them through HadError and
// GetErrorDescription. Reading or skipping a source that is not open is a
// programming error and raises platform::RuntimeException with an empty message.
class SeqDataInputStream {
 public:
  virtual ~SeqDataInputStream() = default;

  // Drops a held error.
  virtual void ClearError() = 0;
  // Releases what the source holds; harmless on a closed source.
  virtual void Close() = 0;
  // True at the end of the data, and while the source is not open.
  virtual bool Eof() = 0;
  // Code 0 and "" while no error is held.
  virtual void GetErrorDescription(std::int32_t& code, std::string& message) = 0;
  virtual bool HadError() = 0;
  // True when ready at the first byte; true at once (no rewind) when already open.
  virtual bool Open() = 0;
  // The next bytes, at most count; fewer only at the end of the data.
  virtual std::string Read(std::int32_t count) = 0;
  // Moves on by count; false, position unchanged, when that passes the end.
  virtual bool Skip(std::uint64_t count) = 0;
};

}  // namespace io
