#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FolderItem.h"
#include "platform/Readable.h"

namespace platform {

class BinaryStream;
using BinaryStreamPtr = std::shared_ptr<BinaryStream>;

// A random-access byte stream over a file or over an in-memory byte string.
//
// Multi-byte integers are big-endian unless LittleEndian is set: that is the
// traditional default of these streams; archive code switches it on for ZIP records.
// Position and length are unsigned 64-bit. Setting a larger length pads with
// zero bytes, a smaller one cuts; the position may lie past the end, and a
// write there fills the gap with zeros.
//
// File streams buffer reads and writes (64 KiB) so that many small header
// fields cost no system call each. Every write, flush and close is checked: a
// failure sets WriteError with the errno and system text, and nothing reports
// success for bytes that did not reach the file. Reads and writes after Close
// do nothing and set the error state (EBADF). Short reads at the end are not
// errors; integer reads past the end give 0 for the missing bytes.
//
// All operations are virtual so that special streams (e.g. a write-only
// sequential archive output) can derive from it.
// Makes a write past the process's file-size limit fail with EFBIG, which
// every write's caller reports as it reports a full disk, instead of the
// system ending the process with SIGXFSZ. Called once at the start.
void IgnoreFileSizeSignal();

class BinaryStream : public Readable, public Writeable {
 public:
  // Creates the file (mode 0666, or the given one, before the umask) and
  // opens it read-write. An
  // existing file is emptied when `overwrite`, else refused (EEXIST). A symbolic
  // link or anything but a regular file is refused. nullptr on failure, with the
  // error in file->LastErrorCode()/LastErrorText(). A null file raises
  // NilObjectException.
  static BinaryStreamPtr Create(const FolderItemPtr& file, bool overwrite, mode_t mode = 0666);
  // Opens an existing regular file, read-only or read-write. Opening for writing
  // refuses a symbolic link (O_NOFOLLOW) or a non-regular file. nullptr on
  // failure, with the error in the file reference as for Create.
  static BinaryStreamPtr Open(const FolderItemPtr& file, bool readWrite);
  // A read-write stream of its own (a duplicate descriptor) over a new,
  // empty regular file that is already open; nullptr with the errno value
  // in error.
  static BinaryStreamPtr OverNewFile(int fd, int& error);
  // A read-write stream over a new, empty regular file whose descriptor
  // stays the caller's: Close pushes what is buffered and leaves the
  // descriptor open. Where a file system may report a failed write only at
  // the close of a descriptor, OverNewFile's close is the one that tells.
  static BinaryStreamPtr BorrowingNewFile(int fd);

  // An in-memory stream over a copy of the bytes, readable and writable.
  explicit BinaryStream(std::string bytes = {});
  ~BinaryStream() override;
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  virtual bool LittleEndian() const;
  virtual void SetLittleEndian(bool value);

  virtual std::uint64_t Position();
  virtual void SetPosition(std::uint64_t position);
  virtual std::uint64_t Length();
  virtual void SetLength(std::uint64_t length);
  // A read-only file stream then reads on past the length it found at the
  // open, to where the file's content ends (a file that grew, or one under
  // /proc that lists 0 bytes), and its length follows what was read. A
  // reader that must store every byte the file gives asks for this.
  virtual void ReadPastListedLength();

  std::string Read(std::int64_t count) override;
  virtual std::uint8_t ReadUInt8();
  virtual std::uint16_t ReadUInt16();
  virtual std::uint32_t ReadUInt32();
  virtual std::uint64_t ReadUInt64();
  virtual std::int8_t ReadInt8();
  virtual std::int16_t ReadInt16();
  virtual std::int32_t ReadInt32();
  virtual std::int64_t ReadInt64();

  void Write(std::string_view data) override;
  virtual void WriteUInt8(std::uint8_t value);
  virtual void WriteUInt16(std::uint16_t value);
  virtual void WriteUInt32(std::uint32_t value);
  virtual void WriteUInt64(std::uint64_t value);
  virtual void WriteInt8(std::int8_t value);
  virtual void WriteInt16(std::int16_t value);
  virtual void WriteInt32(std::int32_t value);
  virtual void WriteInt64(std::int64_t value);

  // Pushes buffered bytes to the file (no fsync).
  void Flush() override;
  // Flushes and closes; false (and WriteError) when buffered bytes or the close
  // itself failed. Closing twice does nothing and returns the first outcome.
  virtual bool Close();
  virtual bool IsOpen() const;
  // True when the position is at or past the length (also when closed).
  bool Eof() override;
  bool ReadError() override;
  bool WriteError() override;
  virtual void ClearErrors();
  virtual int LastErrorCode() const;
  virtual const std::string& LastErrorText() const;

  // The bytes of an in-memory stream (empty for a file stream).
  virtual const std::string& Contents();

 protected:
  // Writes the integer's width bytes in the stream's byte order through Write.
  void WriteInteger(std::uint64_t value, int width);
  std::uint64_t ReadInteger(int width);
  void SetReadError(int errorNumber);
  void SetWriteError(int errorNumber);

 private:
  struct File;
  explicit BinaryStream(std::unique_ptr<File> file);
  static BinaryStreamPtr OpenFile(const FolderItemPtr& file, int flags, bool truncate,
                                  mode_t mode = 0666);
  bool FlushWrites();

  std::unique_ptr<File> file_;  // null for an in-memory stream
  std::string memory_;
  std::uint64_t position_ = 0;
  bool littleEndian_ = false;
  bool open_ = true;
  bool closeOk_ = true;
  bool readError_ = false;
  bool writeError_ = false;
  int lastErrorCode_ = 0;
  std::string lastErrorText_;
};

}  // namespace platform
