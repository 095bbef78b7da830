#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the fetchers cut values out of service pages. Markers are found by
// their first occurrence, without regard to letter case; positions count from
// 1 and an absent marker has position 0. The cuts keep the arithmetic of
// those positions on purpose: a missing marker is no error unless a fetcher
// checks for it.
namespace jobs::cut {

// Position of the first marker in text (from 1), 0 when absent.
std::size_t find(std::string_view text, std::string_view marker);
// Position of the last marker in text (from 1), 0 when absent.
std::size_t lastPosition(std::string_view text, std::string_view marker);

// The text after the first marker: from its position plus its length, so
// from character len(marker) when it is absent.
std::string after(std::string_view text, std::string_view marker);
// The same as a view into text, for cuts repeated along one page.
std::string_view afterView(std::string_view text, std::string_view marker);

// The text before the first marker; empty when it is absent.
std::string before(std::string_view text, std::string_view marker);

// The text before the first marker; all of it when it is absent.
std::string beforeOrAll(std::string_view text, std::string_view marker);

// Text without the blanks, tabs and line ends at either end.
std::string trimmed(std::string_view text);

// The text after the last separator (all of it when there is none).
std::string lastField(std::string_view text, char separator);

// True for a decimal number: digits, optionally a point and more digits
// ("12", "0123", "12.5"); no sign, exponent, blank or other character.
bool isDecimalNumber(std::string_view text);

// The whole part of the number that begins the text (after leading blanks,
// with an optional sign); 0 when the text begins with none. Clamped to the
// 32-bit range.
std::int32_t leadingNumber(std::string_view text);

}  // namespace jobs::cut
