/*
 * Supplies random values: a process-wide seeded generator for uniform doubles, fresh bytes from
 * the system source for each RandomTag, and for NextNameTag a seed drawn once from RandomTag,
 * mixed with the process id and a shared atomic counter.
 */
#include "platform/Random.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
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
    // getrandom may return fewer bytes than asked or fail with EINTR, so the loop keeps asking
    // until every byte is filled.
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
  // Two hex digits per byte: 8 bytes give the 16 digits of kRandomTagDigits.
  for (const std::uint8_t byte : bytes) tag += AsciiLowerCase(AsciiHexByte(byte));
  return tag;
}

namespace {
// splitmix64's finaliser: neighbouring counts give unrelated tags.
std::uint64_t Mix(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}
}  // namespace

std::string NextNameTag() {
  static const std::uint64_t seed = [] {
    const std::string tag = RandomTag();
    return std::stoull(tag, nullptr, 16);
  }();
  static std::atomic<std::uint64_t> count{0};
  const std::uint64_t process = static_cast<std::uint64_t>(getpid()) << 40;
  // The pid sits in the high bits, and the counter starts at 1 and is mixed before and after
  // combining, so each call and each process id change the whole result.
  const std::uint64_t value = Mix(seed ^ process ^ Mix(count.fetch_add(1) + 1));
  std::string tag;
  for (int shift = 56; shift >= 0; shift -= 8) {
    tag += AsciiLowerCase(AsciiHexByte(static_cast<std::uint8_t>(value >> shift)));
  }
  return tag;
}

}  // namespace platform
