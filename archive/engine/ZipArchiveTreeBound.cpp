// The bound on the folders an archive's names make in its folder tree,
// checked when the archive is opened: the tree is built later, by whoever
// asks for it, and cannot refuse then.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"
#include "platform/TextEncoding.h"

namespace archive {

// Folders are told apart as the tree tells its nodes apart: by their parent
// folder and their cleaned name. Each is numbered when first met, and its
// key is its parent's number followed by its name, so that no path is ever
// kept whole (deep names would cost memory by the square of their depth).
// An ordered map, so that no choice of names can make its lookups slow.
bool ZipArchive::namesFitTheFolderTree() {
  std::map<std::string, std::uint32_t, std::less<>> folders;
  std::vector<platform::Text> components;
  std::string key;
  for (std::size_t i = 1; i < d->entries_1.size(); ++i) {
    if (!d->entries_1[i]) continue;
    d->entries_1[i]->GetPath(components);
    std::uint32_t parent = 0;  // the root
    // The last component is the member's own node; those above are folders.
    for (std::size_t level = 0; level + 1 < components.size(); ++level) {
      key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
      key += CleanName(FolderTreeText(components[level]));
      const auto [found, added] =
          folders.try_emplace(key, static_cast<std::uint32_t>(folders.size() + 1));
      if (added && folders.size() > kMaxFolderTreeFolders) {
        errmsg = "The names of the archive's members make more than " +
                 std::to_string(kMaxFolderTreeFolders) + " folders";
        return false;
      }
      parent = found->second;
    }
  }
  return true;
}

}  // namespace archive
