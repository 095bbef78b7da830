#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The platform's folder chooser.
class FolderChooser {
 public:
  // The POSIX path of the chosen folder, or nothing when the user cancelled.
  static std::optional<std::string> selectFolder(const std::string& prompt = {},
                                                 const std::string& startFolder = {});

  // Tests answer for the user (nullptr restores the real chooser).
  using Chooser = std::function<std::optional<std::string>(const std::string& prompt)>;
  static void setChooser(Chooser chooser);
};

}  // namespace platform
