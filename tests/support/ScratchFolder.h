#pragma once

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace platform::testing {

// A private folder of real files for one test, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() : temp_("pelmora-platform-test", P_tmpdir), folder_(FolderItem::FromPath(temp_.path())) {}
  // The platform's own removal first; the temporary folder then removes
  // whatever that left.
  ~ScratchFolder() { folder_->DeleteRecursively(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const FolderItemPtr& Folder() const { return folder_; }
  std::string Path(const std::string& name) const { return temp_ / name; }
  FolderItemPtr Item(const std::string& name) const { return FolderItem::FromPath(Path(name)); }

  FolderItemPtr WriteFile(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(Path(name), bytes);
    return Item(name);
  }
  std::string ReadFile(const std::string& name) const { return testsupport::ReadFile(Path(name)); }
  void Link(const std::string& target, const std::string& name) const {
    if (symlink(target.c_str(), Path(name).c_str()) != 0)
      throw std::runtime_error("no link " + Path(name) + ": " + platform::SystemErrorText(errno));
  }

 private:
  testsupport::TempFolder temp_;
  FolderItemPtr folder_;
};

}  // namespace platform::testing
