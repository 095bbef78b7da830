/*
 * Link behaviour of a label. The active state is the underline itself.
 */
#include "app/dialogs/LinkingStaticText.h"

#include "platform/gui/Browser.h"

namespace app {

void LinkingStaticText::Event_Open() {
  // The colour is captured before the base class opens, so ShowClickable(false) goes back to the
  // colour the label had at that moment.
  mColorOrig = textColor();
  platform::Label::Event_Open();
}

bool LinkingStaticText::Event_MouseDown(int, int) {
  ShowClickable(true);
  return true;
}

void LinkingStaticText::Event_MouseDrag(int x, int y) {
  ShowClickable(x >= 0 && x <= width() && y >= 0 && y <= height());
}

void LinkingStaticText::Event_MouseUp(int, int) {
  // Activity is read from the underline. After the pointer is dragged off the label, a release
  // opens nothing.
  if (!isActive()) return;
  platform::Browser::showURL(text());
  ShowClickable(false);
}

void LinkingStaticText::ShowClickable(bool active) {
  setUnderline(active);
  setTextColor(active ? platform::Color{0, 0, 255} : mColorOrig);
}

}  // namespace app
