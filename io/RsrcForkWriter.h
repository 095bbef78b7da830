#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/SeqDataOutputStream.h"
#include "platform/FileManager.h"

namespace io {

// Writes a file's resource fork (the extended attribute
// "user.com.apple.ResourceFork") as a sequential destination. Open empties the
// fork; the bytes reach the file in one step at Flush or Close, so a fork the
// file system refuses (past its room for attributes, about 4 KB on ext4; no
// attribute support; a symbolic link) is never left half-written: after any
// failure Close puts back the fork the file had and answers false.
//
// Errors are sticky until ClearError or the next Open (a negated errno here,
// or -1 for a short transfer); GetErrorDescription gives "open or write error".
// A file that does not exist has no file-system reference: Open answers false
// and holds no error.
class RsrcForkWriter : public SeqDataOutputStream {
 public:
  explicit RsrcForkWriter(platform::FolderItemPtr file);
  ~RsrcForkWriter() override;

  void ClearError() override { errCode = 0; }
  bool Close() override;
  bool Flush() override;
  void GetErrorDescription(std::int32_t& code, std::string& message) override;
  bool Open() override;
  bool Skip(std::uint64_t count) override;
  bool Write(const std::string& data) override;
  // Nothing to do: the fork grows with the writes.
  void PreAllocate(std::uint64_t /*size*/) override {}

  bool HadError() const { return errCode != 0; }
  // The system's text for the held error ("" when none).
  std::string SystemErrorText() const;

 protected:
  std::int32_t errCode = 0;
  platform::FolderItemPtr f;
  std::unique_ptr<platform::ResourceFork> fork;  // null while closed

 private:
  std::string mOriginal;  // the fork as Open found it, put back after a failure
};

}  // namespace io
