#include "archive/engine/ZipFolderItem.h"

#include <algorithm>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/KrolsFolderItem.h"
#include "io/StringReader.h"
#include "platform/ChildPath.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/OpenFolder.h"

namespace archive {

ZipFolderItem::NodePtr ZipFolderItem::MakeRoot(const std::shared_ptr<ZipArchiveData>& data,
                                               ArchiveRef archive) {
  auto root = std::make_shared<ZipFolderItem>(std::move(archive), NodeRef(), std::string());
  root->buildTree(data);
  return root;
}

// --- navigation and queries

std::vector<ZipFolderItem::NodePtr> ZipFolderItem::Children() const { return mChildrenArray; }

ZipFolderItem::NodePtr ZipFolderItem::Child(const std::string& name) { return lookupChild(name); }

ZipFolderItem::NodePtr ZipFolderItem::Item(std::int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return mChildrenArray[static_cast<std::size_t>(index)];
}

std::vector<std::string> ZipFolderItem::Path() const {
  if (mEntry) return entryComponents(*mEntry);
  std::vector<std::string> components;
  // Without an entry the path is the chain of node names up to the root.
  auto node = std::static_pointer_cast<const ZipFolderItem>(shared_from_this());
  while (node->mHasParent) {
    components.push_back(node->mName);
    node = node->mParent.lock();
    if (!node) break;
  }
  std::reverse(components.begin(), components.end());
  return components;
}

std::string ZipFolderItem::RawPath() const { return FolderTreeJoin(Path()); }

std::int64_t ZipFolderItem::Length() const {
  if (!mEntry || mEntry->IsDirectory()) return 0;
  return static_cast<std::int64_t>(mEntry->Size());
}

ZipFolderItem::DatePtr ZipFolderItem::ModificationDate() const {
  return mEntry ? mEntry->Time() : nullptr;
}

namespace {

// Sums a per-entry size over the current entries of a subtree: the files'
// entries, below folders only. Walked with a list of its own rather than by
// recursion, since a deep name makes a tree as deep as its folders.
template <typename SizeOf>
std::int64_t SumOverTree(const ZipFolderItem& top, SizeOf sizeOf) {
  std::int64_t total = 0;
  std::vector<const ZipFolderItem*> pending{&top};
  while (!pending.empty()) {
    const ZipFolderItem* node = pending.back();
    pending.pop_back();
    if (!node->Directory()) {
      if (node->Entry()) total += static_cast<std::int64_t>(sizeOf(*node->Entry()));
      continue;
    }
    for (std::int32_t i = node->Count(); i-- > 0;) pending.push_back(node->Item(i).get());
  }
  return total;
}

}  // namespace

std::int64_t ZipFolderItem::TotalItemLength() const {
  return SumOverTree(*this, [](ZipEntry& entry) { return entry.Size(); });
}

std::int64_t ZipFolderItem::TotalCompressedBytes() const {
  return SumOverTree(*this, [](ZipEntry& entry) { return entry.CompressedSize(); });
}

std::int32_t ZipFolderItem::TotalItemCount() const {
  std::int32_t count = 0;
  std::vector<const ZipFolderItem*> pending{this};
  while (!pending.empty()) {
    const ZipFolderItem* node = pending.back();
    pending.pop_back();
    ++count;
    if (!node->mIsFolder) continue;
    for (const auto& child : node->mChildrenArray) pending.push_back(child.get());
  }
  return count;
}

// --- storing, deleting and extracting

std::shared_ptr<ZipArchive> ZipFolderItem::archiveForChange() {
  auto archive = zar();
  if (!archive) mErrMsg = kArchiveGone;
  return archive;
}

bool ZipFolderItem::replaceAfterStore(const std::shared_ptr<ZipArchive>& archive,
                                      const ZipArchiveBase::StoreSavepoint& savepoint,
                                      const std::vector<NodePtr>& replaced) {
  const std::int32_t added = archive->EntryCount() - savepoint.entries;
  if (dropReplaced(replaced)) return true;
  // The store's members are the last ones listed: they go again, so that
  // no name is listed twice.
  archive->z_rollbackTo({savepoint.dirStart, archive->EntryCount() - added});
  return false;
}

ZipFolderItem::NodePtr ZipFolderItem::adoptNewEntry(const std::shared_ptr<ZipArchive>& archive,
                                                    const std::string& name, std::int64_t index,
                                                    const ZipArchiveBase::StoreSavepoint& savepoint,
                                                    const NodePtr& replaced) {
  const auto entryIndex = static_cast<std::int32_t>(index);
  if (entryIndex < 1) {
    mErrMsg = archive->ErrorMessage();
    return nullptr;
  }
  const EntryPtr entry = archive->Entry(entryIndex);
  if (!replaceAfterStore(archive, savepoint, {replaced})) return nullptr;
  NodePtr child = createChild(name);
  child->setEntry(entry);
  return child;
}

std::int32_t ZipFolderItem::addFolderEntry(const std::shared_ptr<ZipArchive>& archive,
                                           const std::string& rawPath) {
  // Through the stream adder, so that a read-only archive is refused with
  // its own message as every other store is; an empty member is stored
  // whatever the compress flag says.
  const auto now = std::make_shared<platform::Date>();
  return archive->AddItemByStreams(nullptr, 0, nullptr, 0, nullptr, FolderTreeFolderName(rawPath), nullptr,
                                   now);
}

ZipFolderItem::NodePtr ZipFolderItem::CreateEmptyFolder(const std::string& name) {
  resetError();
  auto archive = archiveForChange();
  std::string cleaned = name;
  std::string rawPath;
  NodePtr replaced;
  if (!archive || !prepareStore(cleaned, rawPath, replaced)) return nullptr;
  const ZipArchiveBase::StoreSavepoint savepoint = archive->z_storeSavepoint();
  return adoptNewEntry(archive, cleaned, addFolderEntry(archive, rawPath), savepoint, replaced);
}

bool ZipFolderItem::DeleteChild(const std::string& name) {
  resetError();
  if (!zar()) {
    mErrMsg = kArchiveGone;
    return false;
  }
  NodePtr child = Child(name);
  if (!child) {
    mErrMsg = "item not found: " + name;
    return false;
  }
  return child->remove();
}

bool ZipFolderItem::Delete() {
  resetError();
  return remove();
}

void ZipFolderItem::hangEntries(const std::shared_ptr<ZipArchive>& archive, std::int32_t first) {
  NodePtr root = treeRoot();
  if (!root) return;
  // The walk's entries lie below this node; hung from here, they reach it
  // even where reading shows its stored name differently.
  const std::vector<std::string> base = Path();
  const std::int32_t last = archive->EntryCount();
  for (std::int32_t index = first; index <= last; ++index) {
    const EntryPtr entry = archive->Entry(index);
    const std::vector<std::string> components = entryComponents(*entry);
    if (components.size() > base.size() &&
        std::equal(base.begin(), base.end(), components.begin())) {
      hangEntry(entry, base.size());
    } else {
      root->hangEntry(entry);
    }
  }
}

bool ZipFolderItem::StoreFolderContents(FolderItemPtr folder, bool includeInvisible,
                                        std::int32_t macMode, MacAliasHandling aliasHandling) {
  resetError();
  if (!folder) throw platform::NilObjectException();
  auto archive = archiveForChange();
  if (!archive) return false;
  // The tree must be reachable before anything is written, or the new
  // entries could not be hung in.
  if (!treeRoot()) return false;
  ZipArchiveBase::KrolsItemList files;
  ZipArchiveBase::KrolsItemList folders;
  try {
    archive->z_getAffectedFolderContents(folder, aliasHandling, includeInvisible, files, folders);
  } catch (const platform::IOException& error) {
    mErrMsg = error.Message();
    return false;
  }
  std::vector<NodePtr> replaced;
  if (HasChildren() && (!prepareStore(files, replaced) || !prepareStore(folders, replaced))) return false;
  const std::string prefix = FolderTreeFolderName(storedPath());
  const std::int32_t countBefore = archive->EntryCount();
  const ZipArchiveBase::StoreSavepoint savepoint = archive->z_storeSavepoint();
  const std::int64_t result = archive->z_addFolderContents(
      folder, prefix, aliasHandling, macMode, includeInvisible, false, true, files, folders);
  if (result != 0) {
    // What the walk added goes again: kept, it would be listed without a
    // node, and storing the folder again would list its names twice.
    mErrMsg = archive->ErrorMessage();
    archive->z_rollbackTo(savepoint);
    return false;
  }
  const std::int32_t added = archive->EntryCount() - countBefore;
  if (!replaceAfterStore(archive, savepoint, replaced)) return false;
  hangEntries(archive, archive->EntryCount() - added + 1);
  return true;
}

ZipFolderItem::NodePtr ZipFolderItem::StoreFolderItem(FolderItemPtr item, bool includeInvisible,
                                                      std::int32_t macMode,
                                                      MacAliasHandling aliasHandling) {
  resetError();
  if (!item) throw platform::NilObjectException();
  if (!item->IsFolder()) return StoreFile(item, std::string(), macMode);
  auto archive = archiveForChange();
  std::string cleaned = item->Name();
  std::string rawPath;
  NodePtr replaced;
  if (!archive || !prepareStore(cleaned, rawPath, replaced)) return nullptr;
  const ZipArchiveBase::StoreSavepoint savepoint = archive->z_storeSavepoint();
  const std::int32_t index = addFolderEntry(archive, rawPath);
  if (index < 1) {
    mErrMsg = archive->ErrorMessage();
    return nullptr;
  }
  // The folder's node stands unlisted beside the child it replaces until
  // its contents are stored below it.
  NodePtr folderNode = makeChild(cleaned);
  folderNode->setEntry(archive->Entry(index));
  // A folder that cannot be listed counts no items too; the walk below
  // reports it rather than letting it pass for an empty folder.
  item->SetLastError(0);
  const bool empty = item->Count() < 1 && item->LastErrorCode() == 0;
  if (!empty && !folderNode->StoreFolderContents(item, includeInvisible, macMode, aliasHandling)) {
    // The folder's own entry goes with its contents.
    mErrMsg = folderNode->LastErrorMessage();
    archive->z_rollbackTo(savepoint);
    return nullptr;
  }
  if (!replaceAfterStore(archive, savepoint, {replaced})) return nullptr;
  linkChild(folderNode);
  return folderNode;
}

namespace {

std::string StrayNameMessage(const std::string& name) {
  return "Refused an item whose name leads outside the destination folder: " + name;
}

}  // namespace

bool ZipFolderItem::ExtractInto(FolderItemPtr destination) {
  resetError();
  if (!destination) throw platform::NilObjectException();
  if (!namesBelowStayInside()) return false;
  // The destination stands for this node: the folders above it in the
  // archive are not made, and no link below may climb into their place.
  const std::size_t depth = Path().size();
  const std::size_t levelsAbove = Directory() || depth == 0 ? depth : depth - 1;
  bool stopped = false;
  const auto extract = [&] {
    return extractInto(std::move(destination), levelsAbove, nullptr, stopped);
  };
  const auto archive = zar();
  return archive ? archive->ExtractHoldingFolders(extract) : extract();
}

// Looked at before anything is made, so that a refused name leaves no folder
// on its way behind ("dir/../../x" no empty "dir"). Walked with a list of its
// own, since a deep name makes a tree as deep as its folders.
bool ZipFolderItem::namesBelowStayInside() {
  std::vector<ZipFolderItem*> pending{this};
  while (!pending.empty()) {
    ZipFolderItem* node = pending.back();
    pending.pop_back();
    if (!node->mIsFolder) continue;
    for (const NodePtr& child : node->mChildrenArray) {
      if (!platform::IsPlainChildName(child->mName)) {
        child->mErrMsg = StrayNameMessage(child->mName);
        return false;
      }
      pending.push_back(child.get());
    }
  }
  return true;
}

bool ZipFolderItem::extractInto(FolderItemPtr destination, std::size_t levelsAbove,
                                const std::shared_ptr<platform::OpenFolder>& folder,
                                bool& stopped) {
  resetError();
  if (!destination) throw platform::NilObjectException();
  if (!Directory()) {
    if (!mEntry) throw platform::NilObjectException();
    if (mEntry->ExtractLifted(destination, levelsAbove, false, folder)) return true;
    mErrMsg = mEntry->ErrorMessage();
    stopped = mErrMsg == ZipEntry::kAbortedText;
    return false;
  }
  // The folder's own member is looked at before its folder or anything in
  // it is made.
  if (mEntry && !mEntry->RecordsAllowExtraction()) {
    mErrMsg = mEntry->ErrorMessage();
    return false;
  }
  // Made first and looked at only when something stood there: mostly the
  // folder is new, and one call makes it and says so. The destination
  // itself is the caller's and is opened once as its path names it; every
  // folder below is made and entered by its name in the one above, never
  // through a link, so that nothing is written outside even when a folder
  // made here is swapped for a link meanwhile.
  bool made = false;
  int error = 0;
  std::shared_ptr<platform::OpenFolder> inside;
  if (folder) {
    inside = platform::OpenFolder::OpenChild(*folder, destination->Name(), true, 0777, made, error);
  } else {
    made = destination->CreateAsFolder();
    error = made ? 0 : destination->LastErrorCode();
    if (made || error == EEXIST) inside = platform::OpenFolder::Open(*destination, error);
  }
  if (!inside) {
    // Nothing below a folder that cannot be made can be made either; going
    // on would only walk (and recurse) through every level of a deep name.
    mErrMsg = error == ENOTDIR
                  ? "destination exists but is not a folder as required: " + destination->PosixPath()
                  : "Folder creation failed: " + destination->PosixPath() + ": " +
                        platform::SystemErrorText(error);
    return false;
  }
  // A damaged or refused member fails with its text on its own node, and
  // the others are still extracted, as other unzip tools do: one bad member
  // does not cost the rest of the tree.
  bool whole = true;
  for (const NodePtr& child : Children()) {
    const std::string& name = child->Name();
    if (!platform::IsPlainChildName(name)) {
      child->mErrMsg = StrayNameMessage(name);
      return false;
    }
    // Children are looked at themselves: a symbolic link in a child's place
    // (found on disk or made by an earlier member) is never gone through.
    if (!child->extractInto(
            platform::FolderItem::FromPath(platform::ChildPath(destination->PosixPath(), name), false),
            levelsAbove, inside, stopped)) {
      if (stopped) return false;
      whole = false;
    }
  }
  if (!mEntry) return whole;
  if (mEntry->ExtractLifted(destination, levelsAbove, made, folder)) return whole;
  mErrMsg = mEntry->ErrorMessage();
  stopped = mErrMsg == ZipEntry::kAbortedText;
  return false;
}

ZipFolderItem::NodePtr ZipFolderItem::StoreFile(FolderItemPtr file, const std::string& name,
                                                std::int32_t macMode) {
  resetError();
  if (!file) throw platform::NilObjectException();
  auto item = std::make_shared<io::KrolsFolderItem>(file);
  // A link to a folder is stored as the link it is.
  if (item->IsFolder() && !item->IsSymlink()) throw platform::RuntimeException();
  auto archive = archiveForChange();
  std::string cleaned = name.empty() ? file->Name() : name;
  std::string rawPath;
  NodePtr replaced;
  if (!archive || !prepareStore(cleaned, rawPath, replaced)) return nullptr;
  const ZipArchiveBase::StoreSavepoint savepoint = archive->z_storeSavepoint();
  return adoptNewEntry(archive, cleaned, archive->z_addItem(item, rawPath, macMode, false, true),
                       savepoint, replaced);
}

ZipFolderItem::NodePtr ZipFolderItem::StoreStringAsFile(const std::string& data,
                                                        const std::string& name, DatePtr date) {
  resetError();
  if (name.empty()) throw platform::RuntimeException();
  if (!date) date = std::make_shared<platform::Date>();
  auto archive = archiveForChange();
  std::string cleaned = name;
  std::string rawPath;
  NodePtr replaced;
  if (!archive || !prepareStore(cleaned, rawPath, replaced)) return nullptr;
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
    mErrMsg = "Text too long to be stored as an entry: " + rawPath;
    return nullptr;
  }
  auto reader = std::make_shared<io::StringReader>(data);
  const ZipArchiveBase::StoreSavepoint savepoint = archive->z_storeSavepoint();
  return adoptNewEntry(archive, cleaned,
                       archive->AddItemByStreams(reader, static_cast<std::int32_t>(data.size()),
                                                 nullptr, 0, nullptr, rawPath, nullptr, date),
                       savepoint, replaced);
}

}  // namespace archive
