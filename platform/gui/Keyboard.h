#pragma once

#include <optional>

namespace platform {

// The state of the modifier keys, read at the moment of the call.
class Keyboard {
 public:
  static bool shiftKey();

  // Tests fix the answer (std::nullopt reads the keyboard again).
  static void setShiftKeyOverride(std::optional<bool> down);
};

}  // namespace platform
