/*
 * Builds the Preferences window and ties its controls to the preferences store and PrefValues.
 * Event_Open restores the position and calls Init, which loads the stored values into the
 * controls, sets Inited and publishes them through UpdateControls. Every control action then calls
 * UpdateControls, which writes each setting to the store and copies it into PrefValues.
 * Event_Close stores the window position and saves the file. A weak pointer lets instance reuse
 * the window while it is open.
 */
#include "app/settings/PreferencesWindow.h"

#include "app/settings/AppStrings.h"
#include "app/settings/PrefValues.h"
#include "app/settings/Preferences.h"
#include "app/settings/TagBevelButton.h"
#include "platform/FolderItem.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Application.h"
#include "platform/gui/FolderChooser.h"
#include "platform/gui/Menu.h"

namespace app {
namespace {

using platform::AnchorAll;
using platform::AnchorLeft;
using platform::AnchorTop;

// Held weakly, so this pointer never keeps a closed window alive.
std::weak_ptr<PreferencesWindow> gOpen;

// The title holds the {AppName} placeholder, which Event_Open passes to
// AppStrings::ReplaceAppStrings.
const platform::WindowLayout kLayout{.title = "{AppName} Preferences",
                                     .width = 476,
                                     .height = 209,
                                     .kind = platform::WindowKind::Document,
                                     .resizable = false,
                                     .maximizeButton = false,
                                     .background = {},
                                     .menuBarVisible = true};

const platform::Font kVerdana{"Verdana", 0, false};
const platform::Font kVerdanaBold10{"Verdana", 10, true};

// Inside the group box every control keeps to the left and top edges.
platform::ControlLayout inBox(const char* name, platform::Rect bounds, int tabIndex,
                              platform::Font font = {}) {
  return {name, bounds, AnchorLeft | AnchorTop, "boxGeneral", font, tabIndex};
}

// The menu items exist only once the application has its menu bar.
platform::MenuItem* menuItem(const char* name) {
  platform::Application* app = platform::Application::instance();
  return app != nullptr && app->menuBar() != nullptr ? app->menuBar()->child(name) : nullptr;
}

}  // namespace

PreferencesWindow::PreferencesWindow() : platform::Window(kLayout) {
  boxGeneral_ = addControl<platform::GroupBox>({"boxGeneral", {20, 8, 436, 181}, AnchorAll, {}, kVerdanaBold10, 0},
                                               "General Preferences");
  label1_ = addControl<platform::Label>(inBox("Label1", {34, 31, 408, 20}, 1, kVerdana),
                                        "Where would you like to save your final files?");
  savePath_ = addControl<TagBevelButton>(inBox("SavePath", {34, 55, 408, 22}, 0), "Desktop");
  saveAsCBZ_ = addControl<platform::CheckBox>(inBox("SaveAsCBZ", {34, 89, 408, 20}, 2),
                                              "Save files as CBZ (uncheck this to save image folders)");
  // These checked defaults stand until Init reads the store, whose Get assigns only names it
  // holds, so on a first run SaveAsCBZ and PlaySounds start on.
  saveAsCBZ_->setValue(true);
  cbzMetadata_ = addControl<platform::CheckBox>(inBox("CBZMetadata", {34, 121, 408, 20}, 3),
                                                "Add metadata to CBZ (Title, URL)");
  // Disabled, so the user cannot change it, though Init still loads its stored value and
  // UpdateControls still writes it.
  cbzMetadata_->setEnabled(false);
  playSounds_ = addControl<platform::CheckBox>(inBox("PlaySounds", {34, 153, 408, 20}, 4),
                                               "Play Interface Sound Effects");
  playSounds_->setValue(true);

  savePath_->onAction = [this] { SavePath_Action(); };
  saveAsCBZ_->onAction = [this] { SaveAsCBZ_Action(); };
  cbzMetadata_->onAction = [this] { CBZMetadata_Action(); };
  playSounds_->onAction = [this] { PlaySounds_Action(); };
  AddMenuHandlers();
}

std::shared_ptr<PreferencesWindow> PreferencesWindow::instance() {
  // Reuses the open window; otherwise creates one and records it in gOpen, replacing any expired
  // pointer.
  if (auto open = existing()) return open;
  auto window = platform::Window::create<PreferencesWindow>();
  gOpen = window;
  return window;
}

std::shared_ptr<PreferencesWindow> PreferencesWindow::existing() {
  auto open = gOpen.lock();
  // A window that still exists but is no longer open counts as absent, so instance builds a fresh
  // one.
  return open && open->isOpen() ? open : nullptr;
}

void PreferencesWindow::AddMenuHandlers() {
  addMenuHandler("itemClose", [this] { return _itemClose_Action(); });
  addMenuHandler("itemPreferences", [this] { return _itemPreferences_Action(); });
}

void PreferencesWindow::Event_Open() {
  AppStrings::ReplaceAppStrings(*this);
  Preferences::Prefs().GetWindowPos("PreferencesWindow", this);
  // Init runs after the title and position are set, so the loaded values are published last.
  Init();
}

void PreferencesWindow::Init() {
  for (platform::CheckBox* box : {cbzMetadata_, playSounds_, saveAsCBZ_}) {
    bool value = box->value();
    // The control names are the store keys, the same ones UpdateControls writes, and a missing key
    // leaves the checkbox's default.
    Preferences::Prefs().Get(box->name(), value);
    box->setValue(value);
  }
  std::string path = savePath_->tag;
  Preferences::Prefs().Get("SavePath", path);
  // An empty or missing path falls back to the Desktop's POSIX path, which UpdateControls then
  // stores.
  if (path.empty()) path = platform::DesktopFolder()->PosixPath();
  savePath_->tag = path;
  // The caption changes only when the path resolves; otherwise it keeps "Desktop" while tag holds
  // the stored path.
  if (auto folder = platform::FolderItem::FromPath(path)) savePath_->setCaption(folder->Name());
  // Set before UpdateControls, whose guard would otherwise skip this first write.
  Inited = true;
  UpdateControls();
}

void PreferencesWindow::UpdateControls() {
  // Before Init, changes are not written, so the constructor's defaults never reach the store or
  // PrefValues.
  if (!Inited) return;
  auto& prefs = Preferences::Prefs();
  prefs.Set("SaveAsCBZ", saveAsCBZ_->value());
  PrefValues::SaveAsCBZ = saveAsCBZ_->value();
  prefs.Set("CBZMetadata", cbzMetadata_->value());
  PrefValues::CBZMetadata = cbzMetadata_->value();
  prefs.Set("PlaySounds", playSounds_->value());
  PrefValues::PlaySounds = playSounds_->value();
  // Set throws for a path holding a TAB, CR or LF, so PrefValues::SavePath is copied only once the
  // store accepts the path.
  prefs.Set("SavePath", savePath_->tag);
  PrefValues::SavePath = savePath_->tag;
}

void PreferencesWindow::SavePath_Action() {
  // The shown folder is kept so a refused choice can be rolled back.
  const std::string shownCaption = savePath_->caption();
  const std::string shownPath = savePath_->tag;
  // A cancelled chooser leaves caption and tag alone, and UpdateControls still rewrites the
  // current values.
  if (auto chosen = platform::FolderChooser::selectFolder()) {
    auto folder = platform::FolderItem::FromPath(*chosen);
    savePath_->setCaption(folder->Name());
    savePath_->tag = folder->PosixPath();
  }
  try {
    UpdateControls();
  } catch (...) {
    // The store refused the folder: show the one that still stands, and let
    // the report say why.
    savePath_->setCaption(shownCaption);
    savePath_->tag = shownPath;
    throw;
  }
}

void PreferencesWindow::Event_Close() {
  showPreferencesChecked(false);
  // Stored before Save, so the file written holds the window's last position.
  Preferences::Prefs().SetWindowPos("PreferencesWindow", this);
  // With no file given, Save writes to the file last read, the one Prefs() opened.
  Preferences::Prefs().Save();
}

void PreferencesWindow::Event_Activate() { showPreferencesChecked(true); }
void PreferencesWindow::Event_Deactivate() { showPreferencesChecked(false); }
void PreferencesWindow::Event_EnableMenuItems() { showPreferencesChecked(true); }

bool PreferencesWindow::_itemClose_Action() {
  close();
  return true;
}

// Choosing Preferences while this window is open closes it, so the menu item toggles the window.
bool PreferencesWindow::_itemPreferences_Action() {
  close();
  return true;
}

void PreferencesWindow::showPreferencesChecked(bool on) const {
  if (platform::MenuItem* item = menuItem("itemPreferences")) item->setChecked(on);
}

}  // namespace app
