// Entry names: cleaning one path component, raw paths from components or
// from disk items, and the encodings offered for names.

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "io/KrolsFolderItem.h"
#include "platform/FolderItem.h"

namespace archive {

std::string ZipArchive::CleanName(const std::string& name) { return d->cleanName(name); }

// Valid means cleanName leaves the name unchanged, so any name it would alter is refused.
bool ZipArchive::IsValidName(const std::string& name) { return d->cleanName(name) == name; }

std::string ZipArchive::RawPath(const std::vector<std::string>& components) {
  std::vector<std::string> cleaned;
  cleaned.reserve(components.size());
  for (const std::string& component : components) cleaned.push_back(d->cleanName(component));
  return FolderTreeJoin(cleaned);
}

std::string ZipArchive::RawPath(const std::vector<platform::Text>& components) {
  std::vector<std::string> utf8;
  utf8.reserve(components.size());
  // Converted to UTF-8 so these components get the same cleaning and joining as the string
  // overload.
  for (const platform::Text& component : components) utf8.push_back(component.ToUTF8());
  return RawPath(utf8);
}

std::string ZipArchive::RawPath(FolderItemPtr base, FolderItemPtr item) {
  // An empty result means base is no folder or item is not below it; item equal to base matches at
  // once, with no names collected.
  if (!base || !base->IsFolder()) return "";
  std::vector<std::string> names;
  // Names are gathered from item up toward base, deepest first, and reversed at the match so the
  // path reads downward; base's own name is never part of it.
  for (FolderItemPtr current = std::move(item); current; current = current->Parent()) {
    if (io::KrolsFolderItem::SameFolderItem(current, base))
      return RawPath(std::vector<std::string>(names.rbegin(), names.rend()));
    names.push_back(current->Name());
  }
  return "";
}

platform::TextEncoding ZipArchive::EncodedAsDOSLatinUS() {
  return platform::Encodings::DOSLatinUS();
}
platform::TextEncoding ZipArchive::EncodedAsMacDefault() {
  // Kept in a static, so the system font encoding is read only at the first call.
  static const platform::TextEncoding systemFont = platform::Encodings::SystemFont();
  return systemFont;
}
platform::TextEncoding ZipArchive::EncodedAsUnicode() { return platform::Encodings::UTF8(); }
platform::TextEncoding ZipArchive::EncodedAsWinLatin1() {
  return platform::Encodings::WindowsLatin1();
}

}  // namespace archive
