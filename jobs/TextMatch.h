#pragma once

#include <string_view>

namespace jobs {

// Addresses, service names and state words are matched without regard to
// letter case (ASCII letters; other bytes must match exactly).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool containsIgnoringCase(std::string_view text, std::string_view word);

// The one scheme the services are reached by.
inline constexpr std::string_view kHttpScheme = "http://";

}  // namespace jobs
