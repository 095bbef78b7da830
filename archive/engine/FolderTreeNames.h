#pragma once

// Name helpers shared by the folder tree and the disk adders.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Text;
}  // namespace platform

namespace archive {

// A path component as program text (UTF-8), whatever encoding it carries.
std::string FolderTreeText(const platform::Text& text);

// Components joined with "/".
std::string FolderTreeJoin(const std::vector<std::string>& components);

// A folder's member name: its path with a "/" after it. That name also
// begins the name of everything stored inside the folder.
std::string FolderTreeFolderName(std::string_view path);

// Whether an entry name extracts inside the destination folder: no ".."
// component, and not absolute once the writer has dropped its one leading
// "/". (An empty name is left to the entry writer, which refuses it.) Names
// from disk and from callers pass this before they are written, so no
// archive made here can write outside an extractor's folder.
bool FolderTreeIsSafePath(std::string_view rawPath);

// The text with which an unsafe name is refused.
std::string FolderTreeUnsafeNameMessage(std::string_view rawPath);

}  // namespace archive
