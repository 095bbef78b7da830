#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/AsciiText.h"

// Windows, the application and menus match the names of their controls, menu
// items and menu handlers without regard to the case of ASCII letters.
namespace platform {

// The name with its ASCII letters in lower case: the key a handler is kept under.
inline std::string lowerCaseName(std::string_view name) { return AsciiLowerCase(name); }

inline bool sameName(std::string_view a, std::string_view b) { return AsciiEqualsIgnoringCase(a, b); }

// The menu handlers of a window or of the application, by item name. A
// handler returns true when it handled the command.
class MenuHandlers {
 public:
  // Binds the handler to the name, in place of one bound before.
  void add(std::string_view itemName, std::function<bool()> handler) {
    handlers_[lowerCaseName(itemName)] = std::move(handler);
  }
  // Runs the handler bound to the name; false when none is or it declined.
  bool handle(std::string_view itemName) const {
    const auto found = handlers_.find(lowerCaseName(itemName));
    return found != handlers_.end() && found->second && found->second();
  }

 private:
  std::map<std::string, std::function<bool()>> handlers_;
};

}  // namespace platform
