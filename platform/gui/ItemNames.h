#pragma once

#include <string>
#include <string_view>

#include "platform/AsciiText.h"

// Windows, the application and menus match the names of their controls, menu
// items and menu handlers without regard to the case of ASCII letters.
namespace platform {

// The name with its ASCII letters in lower case: the key a handler is kept under.
inline std::string lowerCaseName(std::string_view name) { return AsciiLowerCase(name); }

inline bool sameName(std::string_view a, std::string_view b) { return AsciiEqualsIgnoringCase(a, b); }

}  // namespace platform
