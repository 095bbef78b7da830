#include "platform/Random.h"

#include <random>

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

std::int32_t RandomInRange(std::int32_t low, std::int32_t high) {
  if (high <= low) return low;
  return std::uniform_int_distribution<std::int32_t>(low, high)(Generator());
}

}  // namespace platform
