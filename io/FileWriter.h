#pragma once

#include <cstdint>
#include <string>

#include "io/SeqDataOutputStream.h"
#include "platform/BinaryStream.h"

namespace io {

// Writes a file's data fork as a sequential destination (extraction into
// files). Open creates the file or empties an existing regular file; it
// refuses to write through a symbolic link or into anything that is not a
// regular file. Every write and the final close are checked: a byte that did
// not land makes Flush and Close answer false. Close leaves the file exactly
// the bytes written and skipped, cutting any pre-allocated space.
//
// Errors held: code -1, "open or write error" (GetErrorDescription); the
// system's own reason is kept in SystemErrorText.
class FileWriter : public SeqDataOutputStream {
 public:
  explicit FileWriter(platform::FolderItemPtr file);
  ~FileWriter() override;

  void ClearError() override;
  bool Close() override;
  bool Flush() override;
  void GetErrorDescription(std::int32_t& code, std::string& message) override;
  bool Open() override;
  // Open for a file that must not exist yet: made exclusively (with mode
  // before the umask), so nothing another process put there in the
  // meantime is ever written into.
  bool OpenNew(std::uint16_t mode = 0666);
  // Open on a stream over a new, empty file that the caller made and opened
  // (one without a name yet, for instance).
  bool OpenOn(platform::BinaryStreamPtr stream);
  bool Skip(std::uint64_t count) override;
  // False when the bytes did not land.
  bool Write(const std::string& data) override;
  // Grows the file to size at once (sizes up to 64 KiB, which one buffered
  // write covers, are left to the writes); sizes of 2^63 or more raise
  // platform::RuntimeException.
  void PreAllocate(std::uint64_t size) override;

  // True while an error is held.
  bool HadError() const { return error; }
  // The system's text for the last failure ("" when none is held).
  const std::string& SystemErrorText() const { return mSystemError; }

 protected:
  platform::BinaryStreamPtr bs;
  bool error = false;
  platform::FolderItemPtr f;
  std::uint64_t written = 0;

 private:
  bool open(bool mustBeNew, std::uint16_t mode);
  void startWriting();
  void fail(const std::string& systemText);

  std::int64_t mPreAllocated = 0;
  std::string mSystemError;
};

}  // namespace io
