#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/SpecialFolders.h"
#include "tests/support/ScratchFolder.h"

// A scratch folder that also serves as the system's temporary folder (through
// TMPDIR) for the length of a test, so jobs write nowhere else.
class DownloadScratch : public platform::testing::ScratchFolder {
 public:
  DownloadScratch() {
    if (const char* old = getenv("TMPDIR")) oldTmpdir_ = old, hadTmpdir_ = true;
    mkdir(Path("tmp").c_str(), 0700);
    setenv("TMPDIR", Path("tmp").c_str(), 1);
  }
  ~DownloadScratch() {
    if (hadTmpdir_)
      setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  platform::FolderItemPtr Temporary() const { return platform::TemporaryFolder(); }
  std::string TemporaryPath(const std::string& name) const {
    return Temporary()->PosixPath() + "/" + name;
  }

 private:
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};
