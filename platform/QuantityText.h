#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Limits and sizes are told to people from the constants that hold them, so
// that a limit changed in one place is never still reported as its old value.
namespace platform {

// "65,535": digits grouped by threes with a comma, as the messages write counts.
std::string GroupedDigits(std::uint64_t count);

// "1 second", "30 seconds", "10,000 pages": the count grouped, and the noun
// in the form that count takes.
std::string CountText(std::uint64_t count, std::string_view one, std::string_view many);

// "4 GiB", "64 MiB" or "256 KiB" for a whole number of the largest binary
// unit that divides it; "1,000 bytes" otherwise.
std::string SizeText(std::uint64_t bytes);

}  // namespace platform
