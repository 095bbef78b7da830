#pragma once

#include <memory>

#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace app {

class TagBevelButton;

// Chooses the save folder and the three on/off settings, keeps them in the
// preferences store and copies them into PrefValues. Opening and closing it
// once at start-up loads PrefValues and writes the preferences file back.
class PreferencesWindow : public platform::Window {
 public:
  // The open Preferences window, or a new one (opened and shown).
  static std::shared_ptr<PreferencesWindow> instance();
  // The open Preferences window, or nullptr.
  static std::shared_ptr<PreferencesWindow> existing();

  platform::GroupBox* boxGeneral() const { return boxGeneral_; }
  TagBevelButton* SavePath() const { return savePath_; }
  platform::Label* Label1() const { return label1_; }
  platform::CheckBox* SaveAsCBZ() const { return saveAsCBZ_; }
  platform::CheckBox* CBZMetadata() const { return cbzMetadata_; }
  platform::CheckBox* PlaySounds() const { return playSounds_; }

  void Event_Open() override;
  void Event_Close() override;
  void Event_Activate() override;
  void Event_Deactivate() override;
  void Event_EnableMenuItems() override;

  void SavePath_Action();
  void SaveAsCBZ_Action() { UpdateControls(); }
  void CBZMetadata_Action() { UpdateControls(); }
  void PlaySounds_Action() { UpdateControls(); }
  bool _itemClose_Action();
  bool _itemPreferences_Action();

 protected:
  PreferencesWindow();
  void Init();
  void UpdateControls();

  bool Inited = false;

 private:
  friend class platform::Window;
  void AddMenuHandlers();
  void showPreferencesChecked(bool on) const;

  platform::GroupBox* boxGeneral_;
  TagBevelButton* savePath_;
  platform::Label* label1_;
  platform::CheckBox* saveAsCBZ_;
  platform::CheckBox* cbzMetadata_;
  platform::CheckBox* playSounds_;
};

}  // namespace app
