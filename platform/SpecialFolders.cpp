/*
 * Finds the per-user folders the application uses from environment variables, the password
 * database, the XDG user-dirs file and /proc/self/exe. Only the temporary folder is created or
 * checked, and it must be a private folder of this user. Resources follow ResourcesFolderOverride,
 * a process-wide string, and fall back to the executable's folder.
 */
#include "platform/SpecialFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/Exceptions.h"

namespace platform {

namespace {
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string HomePath() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  // An empty or unset HOME falls back to the password entry's home, and to the root folder when
  // that is missing too.
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// Our private folder must be a real folder of ours that no one else can enter.
void EnsurePrivateFolder(const std::string& path) {
  // An existing path is not an error here; whatever is there is checked below.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw IOException(errno, "Cannot create the temporary folder " + path + ": " + SystemErrorText(errno));
  }
  struct stat info {};
  // lstat, not stat, so a symbolic link at the path is seen as itself rather than followed to its
  // target.
  if (lstat(path.c_str(), &info) != 0) {
    throw IOException(errno, "Cannot read the temporary folder " + path + ": " + SystemErrorText(errno));
  }
  const char* fault = S_ISLNK(info.st_mode)       ? "is a symbolic link"
                      : !S_ISDIR(info.st_mode)    ? "is not a folder"
                      : info.st_uid != getuid()   ? "belongs to another user"
                      : (info.st_mode & 077) != 0 ? "is open to other users"
                                                  : nullptr;
  if (fault != nullptr) {
    throw IOException(EPERM, "The temporary folder " + path + " " + fault +
                                 "; it is not used, as it must be a private folder of this user");
  }
}

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs; "" when absent.
std::string DesktopFromUserDirs(const std::string& home, const std::string& configHome) {
  std::ifstream in(configHome + "/user-dirs.dirs");
  const std::string key = "XDG_DESKTOP_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Surrounding double quotes are removed and a leading $HOME is replaced by the home path:
    // "$HOME/Desktop" becomes /home/u/Desktop.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // Only the first matching line counts; a value that is empty or not absolute after expansion
    // gives "".
    return value.empty() || value.front() != '/' ? "" : value;
  }
  return "";
}

std::string ConfigHome() {
  const std::string config = Environment("XDG_CONFIG_HOME");
  return !config.empty() && config.front() == '/' ? config : HomePath() + "/.config";
}

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // When the link cannot be read, the home folder stands in.
  if (n <= 0) return HomePath();
  // readlink writes no terminating null, so the string is cut to the n bytes it returned; the
  // folder is everything before the last slash.
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}
}  // namespace

// On disk, not in memory: $XDG_RUNTIME_DIR is a small RAM-backed tmpfs on
// most desktops, and the pages and archives of a few large publications
// would fill it. /tmp is emptied at boot, which is all a job's cache needs.
FolderItemPtr TemporaryFolder() {
  std::string base = Environment("TMPDIR");
  if (base.empty() || base.front() != '/') base = "/tmp";
  auto folder = FolderItem::FromPath(base + "/pelmora-" + std::to_string(getuid()));
  EnsurePrivateFolder(folder->PosixPath());
  return folder;
}

FolderItemPtr PreferencesFolder() { return FolderItem::FromPath(ConfigHome()); }

FolderItemPtr DesktopFolder() {
  const std::string home = HomePath();
  // The user-dirs entry is tried first, then ~/Desktop; a candidate is used only when it is an
  // existing folder.
  for (const std::string& candidate : {DesktopFromUserDirs(home, ConfigHome()), home + "/Desktop"}) {
    if (candidate.empty()) continue;
    if (FolderItemPtr folder = FolderItem::FromPath(candidate); folder->IsFolder()) return folder;
  }
  return FolderItem::FromPath(home);
}

FolderItemPtr ApplicationFolder() { return FolderItem::FromPath(ExecutableFolder()); }

std::string& ResourcesFolderOverride() {
  static std::string path;
  return path;
}

FolderItemPtr ResourcesFolder() {
  const std::string& path = ResourcesFolderOverride();
  return path.empty() ? ApplicationFolder() : FolderItem::FromPath(path);
}

}  // namespace platform
