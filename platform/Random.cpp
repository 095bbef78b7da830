#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

#include "platform/AsciiText.h"

namespace platform {

namespace {
std::mt19937_64& Generator() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}
}  // namespace

double RandomNumber() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
}

std::string RandomTag() {
  std::uint8_t bytes[kRandomTagDigits / 2] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // Without the system's source a generator of this thread's own still
      // keeps one tag from the next.
      thread_local std::mt19937_64 fallback{std::random_device{}()};
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<std::uint8_t>(fallback());
    }
  }
  std::string tag;
  for (const std::uint8_t byte : bytes) tag += AsciiLowerCase(AsciiHexByte(byte));
  return tag;
}

}  // namespace platform
