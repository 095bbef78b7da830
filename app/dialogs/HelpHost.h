#pragma once

namespace app {

class HelpWindow;

// What the About and Help windows ask of the application object, which
// keeps the one Help window.
class HelpHost {
 public:
  virtual ~HelpHost() = default;
  // Shows the Help window, creating it when there is none.
  virtual void ShowHelp() = 0;
  // The Help window is closing; the next request creates a new one.
  virtual void HelpWindowClosed(HelpWindow& window) = 0;
};

}  // namespace app
