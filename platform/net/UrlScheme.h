#pragma once

#include <cstddef>
#include <string_view>

#include "platform/AsciiText.h"

namespace platform {

// The length of the scheme a reference begins with, its ":" left out: a
// letter, then letters, digits, "+", "-" or ".", up to the first ":" (RFC
// 3986, section 3.1). 0 when it begins with none, as a relative reference
// does ("//host/path", "path", "./a:b").
inline std::size_t UrlSchemeLength(std::string_view reference) {
  if (reference.empty() || !AsciiIsLetter(reference[0])) return 0;
  std::size_t end = 1;
  while (end < reference.size() && (AsciiIsLetter(reference[end]) || AsciiIsDigit(reference[end]) ||
                                    reference[end] == '+' || reference[end] == '-' || reference[end] == '.'))
    ++end;
  return end < reference.size() && reference[end] == ':' ? end : 0;
}

}  // namespace platform
