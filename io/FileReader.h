#pragma once

#include <cstdint>
#include <string>

#include "io/HeldErrorSource.h"
#include "platform/BinaryStream.h"

namespace io {

// Reads a file's data fork as a sequential source. This is the road by which
// every page image reaches its archive: the engine opens it, reads exactly the
// file's length in chunks and closes it. No buffering of its own.
//
// Errors held (as HeldErrorSource words them): a failed Open, a failed
// read, a reposition that did not take.
class FileReader : public HeldErrorSource {
 public:
  // Keeps the file; nothing is opened until Open.
  explicit FileReader(platform::FolderItemPtr file);
  ~FileReader() override;

  void Close() override;
  bool Eof() override;
  // Opens the data fork read-only; a null file raises platform::NilObjectException.
  bool Open() override;
  std::string Read(std::int32_t count) override;
  bool Skip(std::uint64_t count) override;

 protected:
  FileReader() = default;

  platform::BinaryStreamPtr bs;
  platform::FolderItemPtr f;
};

}  // namespace io
