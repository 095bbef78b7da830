/*
 * Gives out the folder tree, built once and kept in the shared data until a rebuild is asked for,
 * and runs extractions under a nesting count of folder holds.
 */
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipArchiveData.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/Date.h"

namespace archive {

std::shared_ptr<ZipFolderItem> ZipArchive::Tree(bool rebuild) {
  requireEntries();
  if (!d->tree || rebuild) d->tree = ZipFolderItem::MakeRoot(d, weak_from_this());
  return d->tree;
}

bool ZipArchive::ExtractHoldingFolders(const std::function<bool()>& extract) {
  // The data stays with the extraction even if the archive is closed in it.
  const ZipArchiveDataPtr data = d;
  struct Hold {
    ZipArchiveData& data;
    explicit Hold(ZipArchiveData& held) : data(held) {
      // Only the outermost hold reads the zone; nested extractions share it, and the last one to
      // leave drops the held folder.
      if (data.holdingFolders++ == 0) platform::Date::ReadZone();
    }
    ~Hold() {
      if (--data.holdingFolders == 0) data.heldFolder.reset();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  } hold(*data);
  return extract();
}

}  // namespace archive
