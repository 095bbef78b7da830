/*
 * Counts and forwards bytes for a write-only destination: each write becomes a block passed to
 * Event_Write, and only blocks the handler accepted add to the length.
 */
#include "io/ZipSeqOutputStream.h"

namespace io {

// The 4-byte and 2-byte blocks are reused for every integer write and fixed to little-endian.
ZipSeqOutputStream::ZipSeqOutputStream() : platform::BinaryStream(std::string()), mBuffer32(4), mBuffer16(2) {
  mBuffer32.SetLittleEndian(true);
  mBuffer16.SetLittleEndian(true);
}

void ZipSeqOutputStream::Event_Write(platform::MemoryBlock& /*data*/, bool& /*failed*/) {}

void ZipSeqOutputStream::Event_Close() {}

void ZipSeqOutputStream::myWrite(platform::MemoryBlock& block) {
  bool failed = false;
  Event_Write(block, failed);
  // A refused block is not counted and sets a flag that stays set; later blocks are still sent.
  if (failed) {
    mError = true;
  } else {
    mCurrLength += static_cast<std::uint64_t>(block.Size());
  }
}

void ZipSeqOutputStream::Write(std::string_view data) {
  platform::MemoryBlock block(data);
  myWrite(block);
}

void ZipSeqOutputStream::WriteUInt16(std::uint16_t value) {
  mBuffer16.SetUInt16Value(0, value);
  myWrite(mBuffer16);
}

void ZipSeqOutputStream::WriteUInt32(std::uint32_t value) {
  mBuffer32.SetUInt32Value(0, value);
  myWrite(mBuffer32);
}

bool ZipSeqOutputStream::Close() {
  Event_Close();
  return true;
}

void ZipSeqOutputStream::SetLength(std::uint64_t /*length*/) {}

}  // namespace io
