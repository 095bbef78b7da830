/*
 * Builds the application's single menu bar from three constant tables and gives access to chosen
 * items by name. The Menu singleton is created lazily by instance() and kept in a file-level
 * shared pointer until release(). Its constructor appends File, Edit and Help, each filled from a
 * table of ItemRow entries. The item accessors do not use the singleton: they find items through
 * the running Application's menu bar and check each item's role before returning it.
 */
#include "app/Menu.h"

#include <string>

#include "platform/Exceptions.h"
#include "platform/gui/Application.h"

namespace app {
namespace {

using Role = platform::MenuItem::Role;

// One menu item. The name is the key that itemNamed and the application's menu handlers use. A
// nullptr shortcut skips setShortcut, while an empty string is still passed to it.
struct ItemRow {
  const char* name;
  Role role;
  const char* text;
  const char* shortcut;  // nullptr: none set
  bool autoEnable;
};

constexpr ItemRow kFileItems[] = {
    {"itemOpenFile", Role::Plain, "&Open File...", "Cmd+O", true},
    {"itemOpenFolder", Role::Plain, "Open &Folder...", "Cmd+Shift+O", true},
    {"itemOpenRecent", Role::Plain, "Open Recent", "Cmd+R", false},
    {"UntitledMenu7", Role::Plain, "-", nullptr, false},
    {"itemClose", Role::Plain, "&Close", "Cmd+W", true},
    {"UntitledMenu6", Role::Plain, "-", nullptr, true},
    {"itemPageSetup", Role::Plain, "Page Set&up...", "Cmd+Shift+P", true},
    {"itemPrint", Role::Plain, "&Print...", "Cmd+P", true},
    {"UntitledMenu5", Role::Plain, "-", nullptr, false},
    {"FileQuit", Role::Quit, "Quit", "Cmd+Q", true},
};

constexpr ItemRow kEditItems[] = {
    {"EditUndo", Role::Plain, "&Undo", "Cmd+Z", true},
    {"UntitledMenu4", Role::Plain, "-", nullptr, false},
    {"EditCut", Role::Plain, "Cu&t", "Cmd+X", true},
    {"EditCopy", Role::Plain, "&Copy", "Cmd+C", true},
    {"EditPaste", Role::Plain, "&Paste", "Cmd+V", true},
    {"EditClear", Role::Plain, "C&lear", "", true},
    {"UntitledMenu3", Role::Plain, "-", nullptr, true},
    {"itemSelectAll", Role::Plain, "Select &All", "Cmd+A", false},
    {"UntitledMenu2", Role::Plain, "-", nullptr, false},
    {"itemPreferences", Role::Preferences, "Preferences", "Cmd+,", true},
};

constexpr ItemRow kHelpItems[] = {
    {"itemHelp", Role::Plain, "&Help", "", true},
    {"itemAbout", Role::About, "&About...", "Cmd+/", true},
};

// The bar between instance() and release(). release resets only this reference.
std::shared_ptr<Menu> gInstance;

template <std::size_t N>
void buildMenu(platform::MenuBar& bar, const char* menuName, const char* menuText, const ItemRow (&rows)[N]) {
  auto menu = std::make_shared<platform::MenuItem>();
  menu->setName(menuName);
  // The top-level menu is never auto-enabled. Each item takes its own flag from its row.
  menu->setAutoEnable(false);
  menu->setText(menuText);
  bar.append(menu);
  for (const ItemRow& row : rows) {
    // Each item is created with an empty text and its role, and the text is set afterwards.
    auto item = std::make_shared<platform::MenuItem>(std::string(), row.role);
    item->setName(row.name);
    item->setAutoEnable(row.autoEnable);
    item->setText(row.text);
    if (row.shortcut != nullptr) item->setShortcut(row.shortcut);
    // Items are appended through the bar's lookup of menuName, which relies on bar.child finding
    // the menu appended above under that name.
    bar.child(menuName)->append(item);
  }
}

platform::MenuItem& itemNamed(const char* name, Role role) {
  platform::Application* app = platform::Application::instance();
  // The application and its bar are both checked, so a call made before the bar is set raises
  // NilObjectException instead of using a null pointer.
  if (app == nullptr || app->menuBar() == nullptr) throw platform::NilObjectException();
  platform::MenuItem* item = app->menuBar()->child(name);
  if (item == nullptr) throw platform::NilObjectException();
  // A name that matches an item of another role is refused. For example, FileQuit() expects
  // Role::Quit, so a Plain item named "FileQuit" raises IllegalCastException.
  if (item->role() != role) throw platform::IllegalCastException();
  return *item;
}

}  // namespace

std::shared_ptr<Menu> Menu::instance() {
  if (!gInstance) gInstance = std::make_shared<Menu>();
  return gInstance;
}

void Menu::release() { gInstance.reset(); }

// The calls append in this order, so the bar reads File, Edit, Help.
Menu::Menu() {
  Untitled1();
  Untitled2();
  Untitled3();
}

void Menu::Untitled1() { buildMenu(*this, "FileMenu", "&File", kFileItems); }
void Menu::Untitled2() { buildMenu(*this, "UntitledMenu1", "&Edit", kEditItems); }
void Menu::Untitled3() { buildMenu(*this, "UntitledMenu0", "&Help", kHelpItems); }

platform::MenuItem& itemAbout() { return itemNamed("itemAbout", Role::About); }
platform::MenuItem& itemHelp() { return itemNamed("itemHelp", Role::Plain); }
platform::MenuItem& itemPreferences() { return itemNamed("itemPreferences", Role::Preferences); }
platform::MenuItem& FileQuit() { return itemNamed("FileQuit", Role::Quit); }
platform::MenuItem& itemClose() { return itemNamed("itemClose", Role::Plain); }
platform::MenuItem& itemOpenRecent() { return itemNamed("itemOpenRecent", Role::Plain); }

}  // namespace app
