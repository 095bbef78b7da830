#pragma once

#include <string>

namespace platform {

// The system clipboard's text, as UTF-8.
class Clipboard {
 public:
  static bool hasText();
  // The clipboard's text, or the empty text when it holds none.
  static std::string text();
  static void setText(const std::string& text);
};

}  // namespace platform
