#pragma once

#include <cstdint>
#include <string>

// Limits and sizes are told to people from the constants that hold them, so
// that a limit changed in one place is never still reported as its old value.
namespace platform {

// "65,535": digits grouped by threes with a comma, as the messages write counts.
std::string GroupedDigits(std::uint64_t count);

// "4 GiB", "64 MiB" or "256 KiB" for a whole number of the largest binary
// unit that divides it; "1000 bytes" otherwise.
std::string SizeText(std::uint64_t bytes);

}  // namespace platform
