#include "app/dialogs/HelpWindow.h"

#include "app/dialogs/HelpHost.h"
#include "app/settings/AppStrings.h"
#include "app/settings/Preferences.h"
#include "platform/gui/Application.h"
#include "platform/gui/Screen.h"

namespace app {
namespace {

using namespace platform;

const WindowLayout kLayout{.title = "{AppName} Help",
                           .width = 290,
                           .height = 242,
                           .kind = WindowKind::Document,
                           .resizable = true,
                           .background = Color{255, 255, 255}};

constexpr const char* kHelpText =
    "Welcome to {AppName}!\r\rThe help for this software is under construction...\r\r"
    "Please send any problems or suggestions to {AppEmail}.";

}  // namespace

HelpWindow::HelpWindow() : Window(kLayout) {
  helpText_ = addControl<TextArea>({"helpText", {3, -1, 288, 229}, AnchorAll, {}, {"Verdana", 10}, 0}, kHelpText);
  helpText_->setReadOnly(true);
  helpText_->setBorder(false);
  helpText_->setAcceptTabs(false);
  helpText_->setScrollBars(false, true);
  helpText_->setTextColor({0, 0, 0});
  helpText_->setBackgroundColor({255, 255, 255});
  staticText1_ = addControl<Label>(
      {"StaticText1", {3, 228, 270, 15}, AnchorLeft | AnchorRight | AnchorBottom, {}, {"Verdana", 9}, 1}, "{AppCopyright}");
}

void HelpWindow::Event_Close() {
  // The application is told first, so it drops its pointer and the next Help request makes a new
  // window.
  if (auto* host = dynamic_cast<HelpHost*>(Application::instance())) host->HelpWindowClosed(*this);
  Preferences::Prefs().SetWindowPos("HelpWindow", this);
}

void HelpWindow::Event_Open() {
  AppStrings::ReplaceAppStrings(*this);
  const Rect screen = Screen::bounds(0);
  // The window's right edge sits 60 pixels in from the screen's right edge. For example, left 0,
  // width 1440 and window width 290 give 1440 - 290 - 60 = 1090.
  setLeft(screen.left + screen.width - width() - 60);
  Preferences::Prefs().GetWindowPos("HelpWindow", this);
}

}  // namespace app
