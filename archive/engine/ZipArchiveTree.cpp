#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"

namespace archive {

std::shared_ptr<ZipFolderItem> ZipArchive::Tree(bool rebuild) {
  requireEntries();
  if (!d->tree || rebuild) d->tree = ZipFolderItem::MakeRoot(d, weak_from_this());
  return d->tree;
}

}  // namespace archive
