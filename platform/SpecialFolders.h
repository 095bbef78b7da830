#pragma once

#include <string>

#include "platform/FolderItem.h"

namespace platform {

// A private per-user folder on disk: $TMPDIR/pelmora-<uid> when TMPDIR is
// an absolute path, else /tmp/pelmora-<uid>. Created with mode 0700 when missing; a
// folder that is a symbolic link, belongs to someone else or is open to the
// group or others is refused with IOException, never used.
FolderItemPtr TemporaryFolder();
// $XDG_CONFIG_HOME, else ~/.config (not created).
FolderItemPtr PreferencesFolder();
// XDG_DESKTOP_DIR from ~/.config/user-dirs.dirs, else ~/Desktop when it
// exists, else the home folder.
FolderItemPtr DesktopFolder();
// The folder of the running executable (/proc/self/exe).
FolderItemPtr ApplicationFolder();
// Where the application's bundled resources lie: the executable's folder,
// or the folder a test put in its place.
FolderItemPtr ResourcesFolder();
// The stand-in for the resources folder: a test that places or removes the
// bundle's files names a folder of its own here, so tests running at once
// never share those files. An empty path means the executable's folder.
std::string& ResourcesFolderOverride();

}  // namespace platform
