#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// Windows, the application and menus match the names of their controls, menu
// items and menu handlers without regard to the case of ASCII letters.
namespace platform {

// The name with its ASCII letters in lower case: the key a handler is kept under.
inline std::string lowerCaseName(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace platform
