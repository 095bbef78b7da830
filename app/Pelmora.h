#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/HelpHost.h"
#include "platform/FolderItem.h"
#include "platform/gui/Application.h"

namespace app {

class HelpWindow;

// The application object: the application-wide events and the four
// application menu commands About, Help, Quit and Preferences.
class Pelmora : public platform::Application, public HelpHost {
 public:
  Pelmora() = default;

  // The one Help window while it is open, else null.
  std::shared_ptr<app::HelpWindow> HelpWindow;

  void Event_EnableMenuItems() override;
  bool Event_UnhandledException(const std::exception& error) override;
  void Event_OpenDocument(const std::string&) override {}
  void Event_Close() override;
  void Event_Open() override;

  virtual bool _itemAbout_Action();
  virtual bool _itemHelp_Action();
  // Closes the windows front to back; true (handled, no quit) when one
  // refused to close, false when all closed.
  virtual bool _FileQuit_Action();
  virtual bool _itemPreferences_Action();

  void ShowHelp() override;
  void HelpWindowClosed(app::HelpWindow& window) override;

  // Nothing in the system calls these two; they belong to the application's
  // operations with the Open Recent item that reads what the second stores.
  virtual std::vector<std::string> FileTypes() const { return {"All Files"}; }
  virtual void AddRecentlyOpenedItem(const platform::FolderItemPtr& file);

 private:
  platform::FolderItemPtr MostRecentlyOpenedItem() const;
};

// The application object as a Pelmora; raises NilObjectException when
// there is none.
Pelmora& App();

}  // namespace app
