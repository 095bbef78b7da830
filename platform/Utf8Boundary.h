#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest start of text, at most maxBytes long, that
// splits no UTF-8 character: a name or a reason cut there stays as valid as
// it was. The whole text when it fits.
inline std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t end = maxBytes;
  // The first byte left out must begin a character, or its whole character goes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace platform
