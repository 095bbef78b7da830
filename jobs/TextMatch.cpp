/*
 * Case-insensitive comparisons over ASCII letters, passing equality and prefix checks to the
 * platform helpers and searching for a word with the platform's per-letter comparison.
 */
#include "jobs/TextMatch.h"

#include <algorithm>

#include "platform/AsciiText.h"

namespace jobs {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return platform::AsciiEqualsIgnoringCase(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return platform::AsciiStartsWithIgnoringCase(text, prefix);
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  // Finds the first place the word matches, letter by letter; an empty word matches at the start
  // of any non-empty text.
  return std::search(text.begin(), text.end(), word.begin(), word.end(), platform::AsciiSameLetter) !=
         text.end();
}

}  // namespace jobs
