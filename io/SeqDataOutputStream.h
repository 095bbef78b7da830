#pragma once

#include <cstdint>
#include <string>

namespace io {

// A sequential destination of bytes: extraction writes each member's data
// fork and resource fork into one of these.
//
// A new destination is closed. Open creates or empties it; Close leaves exactly
// the bytes written and skipped and answers false when any write did not land.
// There is no HadError: false results and a non-zero code tell of errors.
// Writing to a destination that is not open raises platform::RuntimeException.
class SeqDataOutputStream {
 public:
  virtual ~SeqDataOutputStream() = default;

  virtual void ClearError() = 0;
  virtual bool Close() = 0;
  virtual bool Flush() = 0;
  // Code 0 and "" while no error is held.
  virtual void GetErrorDescription(std::int32_t& code, std::string& message) = 0;
  virtual bool Open() = 0;
  // Leaves a gap of count bytes.
  virtual bool Skip(std::uint64_t count) = 0;
  virtual bool Write(const std::string& data) = 0;
  // Announces the expected final size; what counts as written is unchanged.
  virtual void PreAllocate(std::uint64_t size) = 0;
};

}  // namespace io
