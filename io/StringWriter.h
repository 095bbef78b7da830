#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/SeqDataOutputStream.h"

namespace platform {
class MemoryBlock;
}

namespace io {

// Collects everything written in one growing memory block (extraction into
// memory). The block grows by half its size, at least 65636 bytes, so n bytes
// cost O(n) copies; after Close its size is exactly the bytes written and
// skipped. Holds no error state: a block that would pass the memory block's
// size limit raises platform::OutOfMemoryException.
class StringWriter : public SeqDataOutputStream {
 public:
  // Announced sizes above this are not reserved up front (the size comes
  // from an archive header); the block grows with the data instead.
  static constexpr std::uint64_t kMaxPreAllocation = 64u * 1024u * 1024u;

  StringWriter();
  ~StringWriter() override;

  void ClearError() override {}
  bool Close() override;
  bool Flush() override { return true; }
  void GetErrorDescription(std::int32_t& code, std::string& message) override;
  // Restarts at offset 0, also while open; the block keeps its capacity.
  bool Open() override;
  bool Skip(std::uint64_t count) override;
  bool Write(const std::string& data) override;
  // Grows the block (never shrinks it), open or not.
  void PreAllocate(std::uint64_t size) override;

  // The block itself, not a copy; before Close its size is the capacity.
  std::shared_ptr<platform::MemoryBlock> WrittenData() const { return mBuffer; }

 private:
  void allocSpace(std::int64_t needed);

  std::shared_ptr<platform::MemoryBlock> mBuffer;
  std::uint64_t mWritten = 0;
  bool mOpened = false;
};

}  // namespace io
