#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Uniform random numbers from one process-wide generator seeded at start.
double RandomNumber();  // in [0, 1)
// A whole number from low to high inclusive; low when high < low.
std::int32_t RandomInRange(std::int32_t low, std::int32_t high);

// The random part of a name made exclusively beside others of its kind:
// kRandomTagDigits lower-case hexadecimal digits from the system's random
// source, so that no other process, job or copy of the application is
// likely to draw the same one.
inline constexpr std::size_t kRandomTagDigits = 16;
std::string RandomTag();

}  // namespace platform
