#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/Exceptions.h"

namespace archive {

std::shared_ptr<ZipFolderItem> ZipArchive::Tree(bool rebuild) {
  if (!entriesRead) throw platform::RuntimeException();
  if (!d->tree || rebuild) d->tree = ZipFolderItem::MakeRoot(d, weak_from_this());
  return d->tree;
}

}  // namespace archive
