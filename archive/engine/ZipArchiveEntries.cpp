// The entry list: counting, fetching and finding entries.

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"

namespace archive {

ZipArchive::EntryPtr ZipArchive::Entry(std::int32_t index) {
  requireEntries();
  requireEntryIndex(index, d->EntryCount());
  return d->entries_1[static_cast<std::size_t>(index)];
}

std::int32_t ZipArchive::EntryCount() {
  requireEntries();
  return d->EntryCount();
}

std::int32_t ZipArchive::IndexOfEntry(const EntryPtr& entry) {
  if (!entry) return 0;
  for (std::int32_t i = 1; i <= d->EntryCount(); ++i)
    if (d->entries_1[static_cast<std::size_t>(i)] == entry) return i;
  return 0;
}

std::int32_t ZipArchive::EntryIdxByRawPath(const std::string& path, std::int32_t start) {
  return EntryIdxByRawPath(platform::Text::FromUTF8(path), start);
}

std::int32_t ZipArchive::EntryIdxByRawPath(const platform::Text& path, std::int32_t start) {
  requireEntries();
  requireEntryIndex(start, d->EntryCount() + 1);
  // The stored form as z_pathToEncName makes it, but keeping the bytes of a
  // path that already carries the archive encoding (an entry's own raw path).
  std::string bytes(z_storedPath(path.Bytes()));
  return d->lookup(d->encodeForZip(platform::Text(std::move(bytes), path.Encoding())), start);
}

std::vector<platform::Text> ZipArchive::AllEntriesAsRawPaths() {
  std::vector<platform::Text> paths;
  paths.reserve(static_cast<std::size_t>(d->EntryCount()));
  for (std::int32_t i = 1; i <= d->EntryCount(); ++i)
    paths.push_back(d->entries_1[static_cast<std::size_t>(i)]->RawPath());
  return paths;
}

}  // namespace archive
