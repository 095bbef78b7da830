#pragma once

#include <cstdint>
#include <string>

namespace io {

// The pull side of the compression pipeline (the inflater, the framed archive
// reader).
class IStreamReader {
 public:
  virtual ~IStreamReader() = default;

  // The next bytes, at most count; "" at the end of the data.
  virtual std::string Read(std::int32_t count) = 0;
  virtual std::int32_t LastError() = 0;
};

}  // namespace io
