#pragma once

#include <cstdint>
#include <string>

namespace io {

// The push side of the compression pipeline: the archive engine hands every
// chunk it reads from a source to one of these (the deflater or the raw
// archive writer). Failures surface as exceptions.
class IStreamWriter {
 public:
  virtual ~IStreamWriter() = default;

  // Consumes all bytes of data, in order.
  virtual void Write(const std::string& data) = 0;
  virtual std::int32_t LastError() = 0;
};

}  // namespace io
