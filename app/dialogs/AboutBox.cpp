/*
 * Builds the About dialog's controls in its constructor and wires its two buttons. When the box
 * opens, placeholders such as "{AppName}" in its title and labels are replaced, the name label
 * gets a random light colour, and a saved position is applied. Closing stores the position under
 * "AboutBox". The Help button asks the application, through HelpHost, to show the Help window and
 * then closes the box.
 */
#include "app/dialogs/AboutBox.h"

#include <cmath>

#include "app/dialogs/HelpHost.h"
#include "app/dialogs/LinkingStaticText.h"
#include "app/settings/AppStrings.h"
#include "app/settings/Preferences.h"
#include "platform/gui/Application.h"
#include "platform/gui/System.h"

namespace app {
namespace {

using namespace platform;

const WindowLayout kLayout{.title = "About {AppName}",
                           .width = 440,
                           .height = 163,
                           .kind = WindowKind::MovableModal,
                           .resizable = true,
                           .background = Color{255, 255, 255}};

// A light colour: each channel between 127 and 222.
std::uint8_t lightChannel() { return static_cast<std::uint8_t>(std::trunc(System::random() * 96 + 127)); }

}  // namespace

AboutBox::AboutBox() : Window(kLayout) {
  txtAppName_ = addControl<Label>({"txtAppName", {20, 16, 338, 28}, AnchorLeft | AnchorRight, {}, {"Verdana", 24, true}, 3},
                                  "{AppName}");
  txtAppName_->setMultiline(true);
  txtAppName_->setTextColor({220, 84, 173});
  txtAppVersion_ = addControl<Label>({"txtAppVersion", {366, 31, 57, 10}, AnchorRight, {}, {"Verdana", 10}, 5},
                                     "{AppVersion_Long}");
  txtAppVersion_->setAlignment(TextAlign::Center);
  separator1_ = addControl<Separator>({"Separator1", {20, 49, 404, 4}, AnchorLeft | AnchorRight, {}, {}, 4});
  txtUrl_ = addControl<LinkingStaticText>({"txtUrl", {20, 60, 399, 15}, AnchorLeft | AnchorRight, {}, {"Verdana", 12}, 6},
                                          "{AppURL}");
  // This starting value lasts only until the label's own Event_Open replaces it with its text
  // colour at that moment.
  txtUrl_->mColorOrig = {0, 0, 0};
  txtAppInfo_ = addControl<Label>({"txtAppInfo", {20, 75, 399, 45}, AnchorAll, {}, {"Verdana", 12}, 2}, "{AppCopyright}");
  txtAppInfo_->setMultiline(true);
  btnHelp_ = addControl<PushButton>({"btnHelp", {258, 123, 69, 20}, AnchorBottom | AnchorRight, {}, {}, 1}, "Help");
  btnDone_ = addControl<PushButton>({"btnDone", {350, 123, 69, 20}, AnchorBottom | AnchorRight, {}, {}, 0}, "OK");
  btnDone_->setDefault(true);

  // The lambdas capture this; the buttons are the window's own controls.
  btnDone_->onAction = [this] { btnDone_Action(); };
  btnHelp_->onAction = [this] { btnHelp_Action(); };
}

void AboutBox::btnDone_Action() { close(); }

void AboutBox::btnHelp_Action() {
  // When the application object is not a HelpHost, the box only closes.
  if (auto* host = dynamic_cast<HelpHost*>(Application::instance())) host->ShowHelp();
  close();
}

void AboutBox::Event_Close() { Preferences::Prefs().SetWindowPos("AboutBox", this); }

void AboutBox::Event_Open() {
  // Texts are replaced when the box opens, not in the constructor, so the version parts are read
  // from the application at open time.
  AppStrings::ReplaceAppStrings(*this);
  // For a random value r in [0, 1), each channel is trunc(r * 96 + 127). For example, r = 0.5
  // gives 175.
  const std::uint8_t red = lightChannel();
  const std::uint8_t green = lightChannel();
  const std::uint8_t blue = lightChannel();
  // The pink set in the constructor is replaced by a new random colour each time the box opens.
  txtAppName_->setTextColor({red, green, blue});
  // The position is applied last. With no saved entry, the bounds from kLayout stay.
  Preferences::Prefs().GetWindowPos("AboutBox", this);
}

}  // namespace app
