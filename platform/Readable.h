#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A source of bytes read in order.
class Readable {
 public:
  virtual ~Readable() = default;
  // Up to count bytes (fewer at the end, none for count <= 0).
  virtual std::string Read(std::int64_t count) = 0;
  virtual bool Eof() = 0;
  virtual bool ReadError() = 0;
};

// A destination of bytes written in order.
class Writeable {
 public:
  virtual ~Writeable() = default;
  virtual void Write(std::string_view data) = 0;
  virtual void Flush() = 0;
  virtual bool WriteError() = 0;
};

}  // namespace platform
