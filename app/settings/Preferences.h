#pragma once

#include <string>

#include "app/settings/NamedStrings.h"
#include "platform/FolderItem.h"

namespace app::Preferences {

// The store of the process, created and read from the preferences file at
// the first call.
NamedStrings& Prefs();

// The preferences file for an application name in the user's preferences
// folder: name + " Preferences", shortened to fit a 255-byte file name. The
// file need not exist.
platform::FolderItemPtr PreferencesFile(const std::string& name);

// Drops the store, so that the next Prefs() reads the file again. For tests,
// which point the preferences folder somewhere of their own.
void Discard();

}  // namespace app::Preferences
