#pragma once

#include "platform/gui/Geometry.h"

namespace platform {

// Screen geometry in pixels. Screen 0 is the main screen. Without any screen
// the answers are those of an 1280 x 1024 screen at 0, 0.
class Screen {
 public:
  static int count();
  // The whole screen.
  static Rect bounds(int index = 0);
  // The part of the screen that windows may use (without docks and panels).
  static Rect available(int index = 0);
};

}  // namespace platform
