#pragma once

#include <cstdint>
#include <string_view>

#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace io {

// A binary stream for writing an archive to a destination that cannot seek
// or be read back. Nothing is stored: every block that arrives through Write,
// WriteUInt16 or WriteUInt32 goes to Event_Write, whose handler delivers it
// and says whether that worked; Close raises Event_Close. The bytes the
// handler accepted are counted, and that count (SeqStreamLength) stands in for
// the position such a destination does not have.
//
// A user derives from it and overrides the two events (an event left alone
// does nothing: the bytes are dropped and still counted). WriteUInt16 and
// WriteUInt32 are always little-endian, whatever the stream's own switch says.
class ZipSeqOutputStream : public platform::BinaryStream {
 public:
  void Write(std::string_view data) override;
  void WriteUInt16(std::uint16_t value) override;
  void WriteUInt32(std::uint32_t value) override;
  // Raises Event_Close and nothing else; later writes still reach the handler.
  bool Close() override;
  // There is no file behind the stream, so its length cannot change.
  void SetLength(std::uint64_t length) override;

  // The bytes the Write handler has accepted so far.
  std::uint64_t SeqStreamLength() const { return mCurrLength; }
  // True for good once the Write handler refused a block.
  bool SeqStreamHadError() const { return mError; }

 protected:
  ZipSeqOutputStream();

  // The block is valid only during the call (WriteUInt16 and WriteUInt32
  // reuse theirs); set failed when the bytes could not be taken. An
  // exception passes out of the write, and the bytes are not counted.
  virtual void Event_Write(platform::MemoryBlock& data, bool& failed);
  virtual void Event_Close();

  std::uint64_t mCurrLength = 0;

 private:
  void myWrite(platform::MemoryBlock& block);

  platform::MemoryBlock mBuffer32;
  bool mError = false;
  platform::MemoryBlock mBuffer16;
};

}  // namespace io
