#pragma once

#include "platform/gui/Color.h"
#include "platform/gui/Controls.h"

namespace app {

// A label that behaves like a web link: blue and underlined while the
// pointer is over it or presses it; a release over it opens its own text in
// the browser.
class LinkingStaticText : public platform::Label {
 public:
  using platform::Label::Label;

  // The text colour shown while the link is not active; taken when the
  // label opens.
  platform::Color mColorOrig;

  void Event_Open() override;
  void Event_MouseEnter() override { ShowClickable(true); }
  void Event_MouseExit() override { ShowClickable(false); }
  bool Event_MouseDown(int x, int y) override;
  void Event_MouseDrag(int x, int y) override;
  void Event_MouseUp(int x, int y) override;

  // Active: blue and underlined; else mColorOrig without underline.
  void ShowClickable(bool active);
  bool isActive() const { return isUnderline(); }
};

}  // namespace app
