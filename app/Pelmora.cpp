/*
 * Implements the application object's events and menu commands. Event_Open puts the application
 * name into menu texts, and Event_Close saves the preferences. Event_EnableMenuItems refreshes the
 * Open Recent item from the "RecentlyOpened" preference that AddRecentlyOpenedItem writes. The
 * single Help window lives in HelpWindow: ShowHelp creates it on demand, and it is dropped when
 * the window reports its closing through HelpWindowClosed.
 */
#include "app/Pelmora.h"

#include "app/ExceptionHelpers.h"
#include "app/Menu.h"
#include "app/dialogs/AboutBox.h"
#include "app/dialogs/HelpWindow.h"
#include "app/settings/AppStrings.h"
#include "app/settings/Preferences.h"
#include "app/settings/PreferencesWindow.h"
#include "platform/Exceptions.h"
#include "platform/gui/Keyboard.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Window.h"

namespace app {

Pelmora& App() {
  auto* app = dynamic_cast<Pelmora*>(platform::Application::instance());
  if (app == nullptr) throw platform::NilObjectException();
  return *app;
}

void Pelmora::Event_Open() {
  const std::string name = AppStrings::AppName;
  FileQuit().setText("Quit " + name);
  itemAbout().setText("&About " + name + "...");
  itemHelp().setText(name + " &Help");
}

void Pelmora::Event_Close() {
  auto& prefs = Preferences::Prefs();
  // With Shift held, all preferences are wiped before the save, so the file written holds no
  // entries.
  if (platform::Keyboard::shiftKey()) {
    prefs.Clear();
    platform::MessageBox::show("Preference settings have been cleared.");
  }
  prefs.Save();
}

void Pelmora::Event_EnableMenuItems() {
  platform::MenuItem& item = itemOpenRecent();
  const platform::FolderItemPtr recent = MostRecentlyOpenedItem();
  if (!recent) {
    item.setText("Open Recent");
    item.setEnabled(false);
    return;
  }
  bool showPath = false;
  // When the key is missing, Get leaves showPath false, so by default the item shows only the
  // file's name.
  Preferences::Prefs().Get("ShowPathForRecentItems", showPath);
  item.setText("Open " + (showPath ? recent->PosixPath() : recent->Name()));
  item.setEnabled(true);
}

bool Pelmora::Event_UnhandledException(const std::exception& error) {
  ExceptionHelpers::ShowException(error);
  return true;
}

bool Pelmora::_itemAbout_Action() {
  auto box = platform::Window::create<AboutBox>();
  box->showModal();
  return true;
}

bool Pelmora::_itemHelp_Action() {
  ShowHelp();
  return true;
}

bool Pelmora::_FileQuit_Action() {
  // Each pass closes the front window. If the same window is still frontmost afterwards, it
  // refused to close, and returning true stops the quit. With no windows the loop is skipped and
  // the result is false.
  for (auto window = frontmostWindow(); window;) {
    window->close();
    auto next = frontmostWindow();
    if (next == window) return true;
    window = next;
  }
  return false;
}

bool Pelmora::_itemPreferences_Action() {
  PreferencesWindow::instance()->show();
  return true;
}

void Pelmora::ShowHelp() {
  if (!HelpWindow) HelpWindow = platform::Window::create<app::HelpWindow>();
  HelpWindow->show();
}

void Pelmora::HelpWindowClosed(app::HelpWindow& window) {
  // Only the window being held is dropped. A notice from any other window leaves the pointer as it
  // is.
  if (HelpWindow.get() == &window) HelpWindow.reset();
}

void Pelmora::AddRecentlyOpenedItem(const platform::FolderItemPtr& file) { Preferences::Prefs().Set("RecentlyOpened", file); }

platform::FolderItemPtr Pelmora::MostRecentlyOpenedItem() const {
  platform::FolderItemPtr file;
  Preferences::Prefs().Get("RecentlyOpened", file);
  return file;
}

}  // namespace app
