/*
 * Builds and checks archive member names: it joins components with "/", marks folder names with a
 * trailing "/", and refuses names that are "/", start with "//" or have a ".." component.
 */
#include "archive/engine/FolderTreeNames.h"

#include "platform/TextEncoding.h"

namespace archive {

std::string FolderTreeText(const platform::Text& text) { return text.ToUTF8(); }

std::string FolderTreeJoin(const std::vector<std::string>& components) {
  std::string joined;
  for (const auto& component : components) {
    // Comparing addresses puts a "/" before every component but the first.
    if (&component != &components.front()) joined += '/';
    joined += component;
  }
  return joined;
}

std::string FolderTreeFolderName(std::string_view path) {
  // Joining with an empty last component adds the trailing slash, so "a/b" becomes "a/b/".
  return FolderTreeJoin({std::string(path), std::string()});
}

bool FolderTreeIsSafePath(std::string_view rawPath) {
  // An empty name is the entry writer's to refuse, with its own message.
  if (rawPath.empty()) return true;
  if (rawPath == "/" || rawPath.starts_with("//")) return false;
  std::size_t start = 0;
  // Using <= also checks the text after the last "/": in "a/.." the last pass reads "..".
  while (start <= rawPath.size()) {
    std::size_t end = rawPath.find('/', start);
    if (end == std::string_view::npos) end = rawPath.size();
    if (rawPath.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string FolderTreeUnsafeNameMessage(std::string_view rawPath) {
  return "Unsafe entry name refused (empty, absolute or with \"..\"): \"" + std::string(rawPath) +
         "\"";
}

}  // namespace archive
