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

// The most folders the names of an opened archive's members may make in its
// folder tree, besides the members' own nodes. A folder tree keeps a node for
// every component of every name, so names of many levels would cost memory far
// beyond the archive's directory (a thousand levels for each of a few
// thousand members: millions of nodes); past the bound the archive is not
// opened. Ordinary archives hold fewer folders than members, which the format
// bounds at 65,535.
inline constexpr std::size_t kMaxFolderTreeFolders = 200000;

// A path component as program text (UTF-8), whatever encoding it carries.
std::string FolderTreeText(const platform::Text& text);

// Components joined with "/".
std::string FolderTreeJoin(const std::vector<std::string>& components);

// Whether an entry name extracts inside the destination folder: no ".."
// component, and not absolute once the writer has dropped its one leading
// "/". (An empty name is left to the entry writer, which refuses it.) Names from disk and from callers pass this before they are
// written, so no archive made here can write outside an extractor's folder.
bool FolderTreeIsSafePath(std::string_view rawPath);

// The text with which an unsafe name is refused.
std::string FolderTreeUnsafeNameMessage(std::string_view rawPath);

}  // namespace archive
