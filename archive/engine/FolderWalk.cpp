// The folder walk: lists one folder, then adds its files, then each
// subfolder's entry followed by everything inside it, depth first.
//
// Every item is classified by lstat and no symbolic link is ever followed, so
// a link is stored as a link, a walk cannot loop, and nothing from outside
// the folder gets in. Items come in natural order of their names (runs of
// digits compared as numbers), so pages numbered without leading zeros are
// stored in page order, and the same folder gives the same archive every time.

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "io/KrolsFolderItem.h"
#include "platform/AsciiText.h"
#include "platform/ChildPath.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"

namespace archive {

namespace {

// The target of an alias, looked up with aliases resolved; null when it cannot be found.
ZipArchiveBase::KrolsItemPtr AliasTarget(const platform::FolderItemPtr& folder,
                                         const std::string& name) {
  auto target = folder->Child(name);
  if (!target || !target->Exists()) return nullptr;
  return std::make_shared<io::KrolsFolderItem>(target);
}

std::size_t DigitRunEnd(std::string_view name, std::size_t at) {
  while (at < name.size() && platform::AsciiIsDigit(name[at])) ++at;
  return at;
}

// Runs of digits compare by their value ("2" before "10"), everything else
// byte for byte. Names of equal value ("7" and "07") fall back to byte order,
// so the order stays total. Linear in the names' length.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (platform::AsciiIsDigit(a[i]) && platform::AsciiIsDigit(b[j])) {
      const std::size_t aEnd = DigitRunEnd(a, i);
      const std::size_t bEnd = DigitRunEnd(b, j);
      while (i + 1 < aEnd && a[i] == '0') ++i;
      while (j + 1 < bEnd && b[j] == '0') ++j;
      if (aEnd - i != bEnd - j) return aEnd - i < bEnd - j;
      if (const int order = a.substr(i, aEnd - i).compare(b.substr(j, bEnd - j)); order != 0)
        return order < 0;
      i = aEnd;
      j = bEnd;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}

}  // namespace

void ZipArchiveBase::z_getAffectedFolderContents(FolderItemPtr folder,
                                                 MacAliasHandling aliasHandling,
                                                 bool includeInvisible, KrolsItemList& files,
                                                 KrolsItemList& folders) {
  if (!folder) throw platform::NilObjectException();
  folder->SetLastError(0);
  std::vector<std::string> names = folder->ChildNames();
  // A folder that vanished or cannot be listed must not pass for an empty one.
  if (folder->LastErrorCode() != 0) {
    const int code = folder->LastErrorCode();
    throw platform::IOException(code, "The folder \"" + folder->PosixPath() +
                                          "\" cannot be read: " + folder->LastErrorText());
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  for (const auto& name : names) {
    KrolsItemPtr item = std::make_shared<io::KrolsFolderItem>(
        platform::FolderItem::FromPath(platform::ChildPath(folder->PosixPath(), name), false));
    if (!includeInvisible && !item->Visible()) continue;
    if (item->IsMacAlias()) {
      switch (aliasHandling) {
        case MacAliasHandling::SkipAlias:
          continue;
        case MacAliasHandling::FollowAliasSkipFolders:
        case MacAliasHandling::FollowAliasKeepFolders: {
          // An alias whose target is gone is kept as the alias file itself.
          KrolsItemPtr target = AliasTarget(folder, name);
          if (!target) break;
          if (target->IsFolder()) {
            if (aliasHandling == MacAliasHandling::FollowAliasSkipFolders) continue;
          } else {
            item = target;
          }
          break;
        }
        default:
          break;
      }
    }
    const bool isFolder = !item->IsSymlink() && item->IsFolder();
    (isFolder ? folders : files).push_back(item);
  }
}

// An archive that takes no changes would refuse each item of a walk, and a
// listener that lets the walk go on past failures would make it look whole.
bool ZipArchiveBase::refusesWalk(bool sizeOnly) {
  if (sizeOnly || writeMode) return false;
  z_noWriteMsg();
  return true;
}

bool ZipArchiveBase::z_abort(FolderItemPtr item, std::int32_t code, const std::string& message,
                             bool mayContinue) {
  errmsg = message;
  bool stop = true;
  if (d->monitor) {
    stop = false;
    d->monitor->NotifyError(item, code, message, stop);
  }
  return !mayContinue || stop;
}

std::int64_t ZipArchiveBase::z_addFolderContents(FolderItemPtr folder, const std::string& destPath,
                                                 MacAliasHandling aliasHandling,
                                                 std::int32_t macMode, bool includeInvisible,
                                                 bool sizeOnly, bool compress) {
  if (!folder) {
    errmsg = "no folder reference given";
    return -1;
  }
  if (refusesWalk(sizeOnly)) return -1;
  KrolsItemList files;
  KrolsItemList folders;
  try {
    z_getAffectedFolderContents(folder, aliasHandling, includeInvisible, files, folders);
  } catch (const platform::IOException& error) {
    if (z_abort(folder, -1, error.Message(), true)) return -1;
  }
  return z_addFolderContents(folder, destPath, aliasHandling, macMode, includeInvisible, sizeOnly,
                             compress, files, folders);
}

std::int64_t ZipArchiveBase::z_addFolderContents(FolderItemPtr folder, const std::string& destPath,
                                                 MacAliasHandling aliasHandling,
                                                 std::int32_t macMode, bool includeInvisible,
                                                 bool sizeOnly, bool compress,
                                                 KrolsItemList& files, KrolsItemList& folders) {
  if (refusesWalk(sizeOnly)) return -1;
  std::int64_t total = 0;
  FolderItemPtr current;
  try {
    for (const auto& file : files) {
      current = file;
      if (d->monitor) {
        bool stop = false;
        d->monitor->NotifyAdding(file, stop);
        if (stop) return -1;
      }
      // destPath is the walked folder's member name, which ends in "/".
      const std::string path = sizeOnly ? std::string() : destPath + d->cleanName(file->Name());
      const std::int32_t fileMacMode = file->IsMacAlias() ? 1 : macMode;
      const std::int64_t result = z_addItem(file, path, fileMacMode, sizeOnly, compress);
      if (result < 0 || (result == 0 && !sizeOnly)) {
        // Once a failed write has stopped the archive, every item left
        // would be refused: the walk ends, whatever the listener says.
        if (z_abort(file, static_cast<std::int32_t>(result), errmsg, true) || (!sizeOnly && !writeMode))
          return -1;
        continue;
      }
      if (sizeOnly) total += result;
    }
    files.clear();
    while (!folders.empty()) {
      const KrolsItemPtr subfolder = folders.front();
      folders.erase(folders.begin());
      current = subfolder;
      std::string path;
      if (!sizeOnly) {
        path = FolderTreeFolderName(destPath + d->cleanName(subfolder->Name()));
        const std::int64_t result = z_addItem(subfolder, path, macMode, false, compress);
        // The walked folder, not the subfolder, is the one reported.
        if (result <= 0 &&
            (z_abort(folder, static_cast<std::int32_t>(result), errmsg, true) || !writeMode)) {
          return -1;
        }
      }
      const std::int64_t result = z_addFolderContents(subfolder, path, aliasHandling, macMode,
                                                      includeInvisible, sizeOnly, compress);
      if (result < 0) return result;
      if (sizeOnly) total += result;
    }
  } catch (const std::exception& error) {
    z_abort(current, -1,
            platform::WithCause("Unexpected error (exception) in 'z_addFolderContents'", error),
            false);
    return -1;
  }
  return sizeOnly ? total : 0;
}

}  // namespace archive
