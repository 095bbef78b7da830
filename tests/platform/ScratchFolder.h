/*
 * Gives one test its own folder of real files under the system's temporary directory, named
 * uniquely by mkdtemp and removed with everything in it when the object goes. Files are written,
 * read and linked by name within that folder, and the FolderItem handles for them come from
 * FolderItem::FromPath on the joined path.
 */
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/FolderItem.h"

namespace platform::testing {

// A private folder of real files for one test, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = std::string(P_tmpdir) + "/pelmora-platform-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // string.
    path_ = mkdtemp(pattern.data());
    folder_ = FolderItem::FromPath(path_);
  }
  ~ScratchFolder() { folder_->DeleteRecursively(); }
  // Copying is deleted so that only one object ever removes the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const FolderItemPtr& Folder() const { return folder_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  FolderItemPtr Item(const std::string& name) const { return FolderItem::FromPath(Path(name)); }

  FolderItemPtr WriteFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of this statement, before Item looks
    // the file up.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Item(name);
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Link(const std::string& target, const std::string& name) const {
    // A relative target is resolved from the link's own folder, and it need not exist.
    [[maybe_unused]] const int rc = symlink(target.c_str(), Path(name).c_str());
  }

 private:
  std::string path_;
  FolderItemPtr folder_;
};

}  // namespace platform::testing
