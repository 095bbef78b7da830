#pragma once

#include <string>

#include "platform/gui/Controls.h"

namespace app {

// A bevel button that carries a text value besides its caption: the
// Preferences window shows a folder's name while tag holds its full path.
class TagBevelButton : public platform::BevelButton {
 public:
  using platform::BevelButton::BevelButton;
  std::string tag;
};

}  // namespace app
