#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/Exceptions.h"

namespace testsupport {

// A private folder for one test, made by mkdtemp in `parent` and removed
// with everything in it. A folder that cannot be made throws, so that no test
// goes on to write into a path it does not own.
class TempFolder {
 public:
  TempFolder(const std::string& prefix, const std::string& parent) {
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("no temporary folder " + pattern + ": " + platform::SystemErrorText(errno));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
