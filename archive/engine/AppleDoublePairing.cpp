// Archives in Apple's ditto format keep a file's resource fork and Finder
// information in a companion entry named "._" + the file's name, beside the
// file or below the top folder "__MACOSX/". Pairing attaches each companion to
// its file and takes the companions and the "__MACOSX/" folders out of the
// list, so that the list shows the data entries alone.

#include <string>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"

namespace archive {

namespace {

constexpr std::string_view kMacOSXFolder = "__MACOSX/";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ZipArchiveData::lastInStr(text.substr(0, prefix.size()), prefix) == 1;
}

}  // namespace

void ZipArchiveData::mergeDittoEntries(NameDictionary& names) {
  // Downwards, so that removing the current entry leaves the indices still
  // to visit where they are.
  for (std::int32_t i = EntryCount(); i >= 1; --i) {
    const EntryPtr companion = entries_1[static_cast<std::size_t>(i)];
    if (!companion->z_hasDittoName) continue;
    std::string name = companion->z_origEncodedName();
    const bool underMacOSX = startsWithIgnoringCase(name, kMacOSXFolder);
    if (underMacOSX) {
      name.erase(0, kMacOSXFolder.size());
      if (name.empty() || name.back() == '/') {
        entries_1.erase(entries_1.begin() + i);
        continue;
      }
    }
    const std::int32_t at = lastInStr("/" + name, "/._");
    if (at == 0) continue;
    // "/" + name has the "/._" at 1-based position at, so "._" starts at
    // index at - 1 of name.
    std::string partnerName = name;
    partnerName.erase(static_cast<std::size_t>(at) - 1, 2);
    if (!partnerName.empty() && partnerName.back() == '/') partnerName.pop_back();
    const auto found = names.find(partnerName);
    if (found == names.end()) continue;
    const EntryPtr partner = found->second;
    names.erase(found);
    entries_1.erase(entries_1.begin() + i);
    partner->z_setAppleDoubleEntry(companion);
    dittoFormat = true;
  }
}

}  // namespace archive
