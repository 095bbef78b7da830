/*
 * ASCII case-insensitive cuts of text at markers, used to pull values out of pages. Positions are
 * 1-based, and 0 means the marker was not found. after, before and beforeOrAll all rest on find.
 * The file also holds white-space trimming, the last field after a separator, a decimal-number
 * check and a clamped parse of a leading integer.
 */
#include "jobs/TextCut.h"

#include <algorithm>
#include <limits>

#include "platform/AsciiText.h"

namespace jobs::cut {

std::size_t find(std::string_view text, std::string_view marker) {
  const auto at = std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                              platform::AsciiSameLetter);
  // An empty marker matches at the start and gives 1, except in empty text, where it gives 0.
  return at == text.end() ? 0 : static_cast<std::size_t>(at - text.begin()) + 1;
}

std::size_t lastPosition(std::string_view text, std::string_view marker) {
  // find_end returns end for an empty marker, so that case is answered first, with one past the
  // text's end.
  if (marker.empty()) return text.size() + 1;
  const auto at = std::find_end(text.begin(), text.end(), marker.begin(), marker.end(),
                                platform::AsciiSameLetter);
  return at == text.end() ? 0 : static_cast<std::size_t>(at - text.begin()) + 1;
}

std::string_view afterView(std::string_view text, std::string_view marker) {
  // An absent marker gives start = marker.size(), so the text loses marker.size()-1 characters:
  // "abcdef" with an absent "xyz" becomes "cdef".
  const std::size_t start = find(text, marker) + marker.size();  // 1-based
  if (start == 0) return text;
  return start - 1 < text.size() ? text.substr(start - 1) : std::string_view();
}

std::string after(std::string_view text, std::string_view marker) { return std::string(afterView(text, marker)); }

std::string before(std::string_view text, std::string_view marker) {
  const std::size_t position = find(text, marker);
  // An absent marker gives an empty string here, while beforeOrAll gives the whole text.
  return position == 0 ? std::string() : std::string(text.substr(0, position - 1));
}

std::string beforeOrAll(std::string_view text, std::string_view marker) {
  return find(text, marker) == 0 ? std::string(text) : before(text, marker);
}

std::string trimmed(std::string_view text) {
  return std::string(platform::AsciiTrimmed(text, " \t\r\n\f\v"));
}

std::string lastField(std::string_view text, char separator) {
  const std::size_t last = text.rfind(separator);
  // With no separator the whole text is the field; a trailing separator gives an empty field.
  return std::string(last == std::string_view::npos ? text : text.substr(last + 1));
}

bool isDecimalNumber(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // With no point the fraction counts as "0", so "12" passes. "1.", ".5" and "1.2.3" fail because
  // one of the parts is empty or not all digits.
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), platform::AsciiIsDigit);
  };
  return digits(whole) && digits(fraction);
}

std::int32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  // Each step clamps at the limit plus one, so the int64 never overflows. A negative value can
  // then reach exactly -2147483648, and a positive one is clamped to the int32 maximum. Text with
  // no digits gives 0.
  for (; i < text.size() && platform::AsciiIsDigit(text[i]); ++i) value = std::min(value * 10 + (text[i] - '0'), kLimit + 1);
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(std::min(value, kLimit));
}

}  // namespace jobs::cut
