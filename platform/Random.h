#pragma once

#include <cstdint>

namespace platform {

// Uniform random numbers from one process-wide generator seeded at start.
double RandomNumber();  // in [0, 1)
// A whole number from low to high inclusive; low when high < low.
std::int32_t RandomInRange(std::int32_t low, std::int32_t high);

}  // namespace platform
