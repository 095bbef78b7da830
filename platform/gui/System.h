#pragma once

#include <functional>

namespace platform {

// Small services of the system.
class System {
 public:
  static void beep();
  // A uniform random number in [0, 1): platform::RandomNumber, unless a test
  // put a source of its own in its place.
  static double random();

  // Tests draw from a source of their own (nullptr restores the real one).
  using RandomSource = std::function<double()>;
  static void setRandomSource(RandomSource source);
};

}  // namespace platform
