#pragma once

#include <memory>

#include "platform/gui/Menu.h"

namespace app {

// The application's one menu bar, File, Edit and Help, shared by the
// application and the main window. Code finds its items by name.
class Menu : public platform::MenuBar {
 public:
  // The menu bar, built at the first call.
  static std::shared_ptr<Menu> instance();
  // Drops the bar at process end, while Qt is still there to take it down.
  static void release();

  Menu();            // builds the three menus
  void Untitled1();  // File
  void Untitled2();  // Edit
  void Untitled3();  // Help
};

// Items of the application's menu bar by name. Without an application
// object or menu bar they raise NilObjectException; an item of another kind
// raises IllegalCastException.
platform::MenuItem& itemAbout();
platform::MenuItem& itemHelp();
platform::MenuItem& itemPreferences();
platform::MenuItem& FileQuit();
platform::MenuItem& itemClose();
platform::MenuItem& itemOpenRecent();

}  // namespace app
