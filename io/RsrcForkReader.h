#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/SeqDataInputStream.h"
#include "platform/FileManager.h"

namespace io {

// Reads a file's resource fork (kept in the extended attribute
// "user.com.apple.ResourceFork") as a sequential source. Read delivers exactly
// the bytes asked while the fork has them.
//
// Errors are sticky until ClearError or the next Open: the File Manager's
// result (a negated errno here), or -1 for a transfer shorter than asked;
// GetErrorDescription gives "open or read error (<code>)". While an error is
// held Read answers "" and Skip false. A file that does not exist has no
// file-system reference: Open answers false and holds no error.
class RsrcForkReader : public SeqDataInputStream {
 public:
  explicit RsrcForkReader(platform::FolderItemPtr file);
  ~RsrcForkReader() override;

  void ClearError() override { errCode = 0; }
  void Close() override;
  bool Eof() override;
  void GetErrorDescription(std::int32_t& code, std::string& message) override;
  bool HadError() override { return errCode != 0; }
  bool Open() override;
  std::string Read(std::int32_t count) override;
  bool Skip(std::uint64_t count) override;

 protected:
  std::uint64_t bytesRead = 0;
  std::int32_t errCode = 0;
  platform::FolderItemPtr f;
  std::uint64_t length = 0;
  std::unique_ptr<platform::ResourceFork> fork;  // null while closed
};

}  // namespace io
