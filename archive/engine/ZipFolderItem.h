#pragma once

// The public face of a folder tree node: navigation and queries, storing disk
// files, folders, texts and empty folders below a node, deleting nodes with
// their entries, and extracting a subtree.
//
// Store, delete and extract operations empty the node's error text first and
// report failure by a null or false result with the reason in
// LastErrorMessage() (of the node named by each operation). A finished job
// stores its pages folder so:
//
//   auto root = zar->Tree(false);
//   if (!root->StoreFolderItem(pagesFolder, true, 0, 0)) ... root->LastErrorMessage() ...

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/engine/ZipFolderItemBase.h"

namespace platform {
class Date;
class FolderItem;
}  // namespace platform

namespace platform {
class OpenFolder;
}  // namespace platform

namespace archive {

class ZipFolderItem : public ZipFolderItemBase {
 public:
  using DatePtr = std::shared_ptr<platform::Date>;
  using FolderItemPtr = std::shared_ptr<platform::FolderItem>;

  using ZipFolderItemBase::ZipFolderItemBase;

  // A root built from data's entry list, belonging to archive.
  static NodePtr MakeRoot(const std::shared_ptr<ZipArchiveData>& data, ArchiveRef archive);

  // --- navigation and queries; none changes the tree or the error text,
  // except that a lookup by name on a node whose archive is gone fails with
  // a text.

  // A new list of the children in creation order.
  std::vector<NodePtr> Children() const;
  EntryPtr Entry() const { return mEntry; }
  // The child of that name, cleaned first and compared byte for byte.
  NodePtr Child(const std::string& name);
  const std::string& Name() const { return mName; }
  bool HasChild(const std::string& name) { return Child(name) != nullptr; }
  bool HasChildren() const { return Count() > 0; }
  // Null on the root and once the parent is gone.
  NodePtr Parent() const { return mParent.lock(); }
  // Older entries of the same path, oldest first.
  std::vector<EntryPtr> PreviousVersions() const {
    return mPrevInstances ? *mPrevInstances : std::vector<EntryPtr>();
  }
  bool Directory() const { return mIsFolder; }
  // The entry's path components; without an entry, the node names from below
  // the root down to this node. Empty for the root.
  std::vector<std::string> Path() const;
  // Path() joined with "/"; no trailing "/" for a folder.
  std::string RawPath() const;
  const std::string& LastErrorMessage() const { return mErrMsg.str(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(mChildrenArray.size()); }
  // Sums over the subtree, following the folder flag; the totals count only
  // current entries, TotalItemCount every node including this one.
  std::int64_t TotalItemLength() const;
  std::int64_t TotalCompressedBytes() const;
  std::int32_t TotalItemCount() const;
  // Uncompressed size of a file entry; 0 for folders and nodes without entry.
  std::int64_t Length() const;
  // The 0-based child in creation order, or null.
  NodePtr Item(std::int32_t index) const;
  // The entry's date, or null.
  DatePtr ModificationDate() const;

  // --- storing, deleting and extracting

  // A folder entry named name below this node, written now; an existing
  // child of the same cleaned name is deleted first. Null on failure.
  NodePtr CreateEmptyFolder(const std::string& name);
  // Deletes the child of that name with its subtree and all their entries.
  bool DeleteChild(const std::string& name);
  // Stores the items of a disk folder below this node (children of the same
  // names are replaced). Null folder raises platform::NilObjectException.
  bool StoreFolderContents(FolderItemPtr folder, bool includeInvisible, std::int32_t macMode,
                           MacAliasHandling aliasHandling);
  bool StoreFolderContents(FolderItemPtr folder, bool includeInvisible, std::int32_t macMode,
                           std::int32_t aliasHandling) {
    return StoreFolderContents(std::move(folder), includeInvisible, macMode,
                               static_cast<MacAliasHandling>(aliasHandling));
  }
  // A folder as a folder entry followed by its contents (all removed again
  // when the contents fail), or a file as StoreFile with its own name.
  NodePtr StoreFolderItem(FolderItemPtr item, bool includeInvisible, std::int32_t macMode,
                          MacAliasHandling aliasHandling);
  NodePtr StoreFolderItem(FolderItemPtr item, bool includeInvisible, std::int32_t macMode,
                          std::int32_t aliasHandling) {
    return StoreFolderItem(std::move(item), includeInvisible, macMode,
                           static_cast<MacAliasHandling>(aliasHandling));
  }
  // Extracts this node's subtree below destination. A member that fails
  // keeps its text on its own node and the others are still extracted; the
  // answer is then false. Only a stop asked for by the listener ends the
  // walk at once. A name below that would lead
  // outside the destination refuses the whole subtree before anything is made.
  bool ExtractInto(FolderItemPtr destination);
  // Deletes this node with its subtree and all their entries.
  bool Delete();
  // A disk file below this node under name (its own name when empty). A null
  // file raises platform::NilObjectException, a folder RuntimeException.
  NodePtr StoreFile(FolderItemPtr file, const std::string& name, std::int32_t macMode);
  // data's bytes as a file entry named name, dated date (now when null). An
  // empty name raises platform::RuntimeException.
  NodePtr StoreStringAsFile(const std::string& data, const std::string& name, DatePtr date);

 private:
  // folder: the folder destination stands in, held open (null for the
  // caller's destination, which is taken by its path). stopped is set when
  // the listener asked the extraction to stop, which ends the whole walk;
  // any other failure costs only its own subtree.
  bool extractInto(FolderItemPtr destination, std::size_t levelsAbove,
                   const std::shared_ptr<platform::OpenFolder>& folder, bool& stopped);
  // False, with the text on the node, when a node of the subtree below has a
  // name that is no plain name of its folder.
  bool namesBelowStayInside();
  // Hangs the entries from index first to the archive's last into the tree.
  void hangEntries(const std::shared_ptr<ZipArchive>& archive, std::int32_t first);
  // The new child for an entry just written at index, in the place of the
  // child it replaces; null (text set) when the index tells a failure.
  NodePtr adoptNewEntry(const std::shared_ptr<ZipArchive>& archive, const std::string& name,
                        std::int64_t index, const ZipArchiveBase::StoreSavepoint& savepoint,
                        const NodePtr& replaced);
  // Deletes the children replaced by the members stored since savepoint;
  // when one cannot be deleted, those members go again (text set).
  bool replaceAfterStore(const std::shared_ptr<ZipArchive>& archive,
                         const ZipArchiveBase::StoreSavepoint& savepoint,
                         const std::vector<NodePtr>& replaced);
  // A folder's own member at rawPath; its index or the failure's code.
  static std::int32_t addFolderEntry(const std::shared_ptr<ZipArchive>& archive,
                                     const std::string& rawPath);
  // The archive for a store operation, or null with kArchiveGone set.
  std::shared_ptr<ZipArchive> archiveForChange();
};

}  // namespace archive
