#pragma once

#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace app {

class LinkingStaticText;

// The application's name, version, web address and copyright line, with
// the way to the help. Created anew for each request and shown modally.
class AboutBox : public platform::Window {
 public:
  AboutBox();

  platform::PushButton* btnDone() const { return btnDone_; }
  platform::PushButton* btnHelp() const { return btnHelp_; }
  platform::Label* txtAppInfo() const { return txtAppInfo_; }
  platform::Label* txtAppName() const { return txtAppName_; }
  platform::Separator* Separator1() const { return separator1_; }
  platform::Label* txtAppVersion() const { return txtAppVersion_; }
  LinkingStaticText* txtUrl() const { return txtUrl_; }

  void btnDone_Action();
  void btnHelp_Action();
  void Event_Close() override;
  void Event_Open() override;

 private:
  platform::Label* txtAppName_;
  platform::Label* txtAppVersion_;
  platform::Separator* separator1_;
  LinkingStaticText* txtUrl_;
  platform::Label* txtAppInfo_;
  platform::PushButton* btnHelp_;
  platform::PushButton* btnDone_;
};

}  // namespace app
