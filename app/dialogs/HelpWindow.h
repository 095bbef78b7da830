/*
 * Declares the Help window and its two controls, which the window creates in its own constructor
 * and exposes through accessors.
 */
#pragma once

#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace app {

// A short read-only help text.
class HelpWindow : public platform::Window {
 public:
  HelpWindow();

  platform::TextArea* helpText() const { return helpText_; }
  platform::Label* StaticText1() const { return staticText1_; }

  void Event_Close() override;
  void Event_Open() override;

 private:
  platform::TextArea* helpText_;
  platform::Label* staticText1_;
};

}  // namespace app
