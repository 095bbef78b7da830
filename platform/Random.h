#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A uniform random number in [0, 1) from one process-wide generator seeded
// at start.
double RandomNumber();

// The random part of a name made exclusively beside others of its kind:
// kRandomTagDigits lower-case hexadecimal digits from the system's random
// source, so that no other process, job or copy of the application is
// likely to draw the same one.
inline constexpr std::size_t kRandomTagDigits = 16;
std::string RandomTag();

// A tag like RandomTag's for each of many names made in a row: the system's
// random source is read once a process, and each call then counts on from
// it, mixed with the process's id, so that processes forked from one
// another still draw tags of their own.
std::string NextNameTag();

}  // namespace platform
