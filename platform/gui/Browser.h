#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens web addresses in the user's default browser.
class Browser {
 public:
  static void showURL(const std::string& url);

  // Tests record the addresses instead (nullptr restores the browser).
  using Opener = std::function<void(const std::string&)>;
  static void setOpener(Opener opener);
};

}  // namespace platform
