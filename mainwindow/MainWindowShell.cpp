/*
 * Link labels are added as plain platform Labels through the window's addControl, with the
 * caller's layout and text.
 */
#include "mainwindow/MainWindowShell.h"

namespace mainwindow {

void replaceAppStrings(platform::Window&) {}

void openAndClosePreferences() {}

void recordWindowPosition(const std::string&, platform::Window&) {}

platform::Label* addLinkLabel(platform::Window& window, const platform::ControlLayout& layout,
                              const std::string& text) {
  return window.addControl<platform::Label>(layout, text);
}

}  // namespace mainwindow
