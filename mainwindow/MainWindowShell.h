#pragma once

#include <string>

#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace mainwindow {

// What the main window takes from the application's settings and dialogs.

// Replaces the application placeholders in the window's title and labels.
void replaceAppStrings(platform::Window& window);
// Opens the Preferences window and closes it at once: the settings are
// loaded before any job can start, and the preferences file written back.
void openAndClosePreferences();
// Records the window's position and size in the preferences under name.
void recordWindowPosition(const std::string& name, platform::Window& window);
// Adds a link label (its text opens in the browser when clicked).
platform::Label* addLinkLabel(platform::Window& window, const platform::ControlLayout& layout,
                              const std::string& text);

}  // namespace mainwindow
