#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/SpecialFolders.h"
#include "tests/platform/ScratchFolder.h"

// A scratch folder that also serves as the system's temporary folder (through
// XDG_RUNTIME_DIR) for the length of a test, so jobs write nowhere else.
class DownloadScratch : public platform::testing::ScratchFolder {
public:
  DownloadScratch() {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old, hadRuntime_ = true;
    mkdir(Path("runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", Path("runtime").c_str(), 1);
  }
  ~DownloadScratch() {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  platform::FolderItemPtr Temporary() const { return platform::TemporaryFolder(); }
  std::string TemporaryPath(const std::string& name) const {
    return Temporary()->PosixPath() + "/" + name;
  }

private:
  std::string oldRuntime_;
  bool hadRuntime_ = false;
};
