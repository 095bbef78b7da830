/*
 * Keeps one preferences store for the process, built on the first Prefs() call from the file
 * PreferencesFile names; Discard drops it so the next call reads the file again.
 */
#include "app/settings/Preferences.h"

#include <climits>
#include <memory>

#include "app/settings/AppStrings.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/MessageBox.h"

namespace app::Preferences {
namespace {
constexpr std::size_t kLongestFileName = NAME_MAX;
std::unique_ptr<NamedStrings> gPrefs;
}  // namespace

NamedStrings& Prefs() {
  if (!gPrefs) gPrefs = std::make_unique<NamedStrings>(PreferencesFile(AppStrings::AppName));
  return *gPrefs;
}

platform::FolderItemPtr PreferencesFile(const std::string& name) {
  // The message does not stop the call: an empty name still yields the file " Preferences".
  if (name.empty())
    platform::MessageBox::show("Error - Preferences.File was called with an empty application name.");
  std::string candidate = name + " Preferences";
  // Falls back from " Preferences" to " Prefs" to the bare name, then cuts to NAME_MAX; with
  // NAME_MAX 255, a 250-byte name gives 262 and 256 bytes, so the bare name is used.
  if (candidate.size() > kLongestFileName) candidate = name + " Prefs";
  if (candidate.size() > kLongestFileName) candidate = name;
  candidate.resize(std::min(candidate.size(), kLongestFileName));
  return platform::PreferencesFolder()->Child(candidate);
}

void Discard() { gPrefs.reset(); }

}  // namespace app::Preferences
