#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Protocol words, markup, setting values and control names are matched by
// their ASCII letters alone: a byte outside ASCII is never a letter here,
// whatever locale the process runs under, so a UTF-8 text compares the same
// everywhere. Text that people read is compared by platform/TextEncoding.
namespace platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool AsciiIsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool AsciiIsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int AsciiHexDigitValue(char c) {
  if (AsciiIsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool AsciiSameLetter(char a, char b) { return AsciiLower(a) == AsciiLower(b); }

inline bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), AsciiSameLetter);
}

inline bool AsciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

inline bool AsciiContainsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), AsciiSameLetter) != text.end();
}

// The text without the given blanks at either end.
inline std::string_view AsciiTrimmed(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The byte as two upper-case hexadecimal digits ("1F"), as percent-encoding,
// colour values and messages write bytes.
inline std::string AsciiHexByte(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

}  // namespace platform
