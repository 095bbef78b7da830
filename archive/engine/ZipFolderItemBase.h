#pragma once

// A node of an archive's folder tree: one node per path component, folder
// nodes holding child nodes, each node holding the entry (or entries, when
// several share one path) stored under its path.
//
// A tree is built from the archive's entry list and kept in step with it by
// the tree's own store and delete operations; changes made through the
// archive object directly show only in a rebuilt tree (ZipArchive::Tree(true)).
//
// Ownership: a node holds its children and its entries; it refers to its
// parent and its archive only weakly. A node that outlives its archive, or
// whose ancestors are gone, fails the operations that need them with a text
// in its error message and raises nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <set>
#include <unordered_set>
#include <vector>

#include "archive/entries/ErrorText.h"

namespace io {
class KrolsFolderItem;
}  // namespace io

namespace archive {

class ZipArchive;
class ZipArchiveData;
class ZipEntry;
class ZipFolderItem;

class ZipFolderItemBase : public std::enable_shared_from_this<ZipFolderItemBase> {
 public:
  using ArchiveRef = std::weak_ptr<ZipArchive>;
  using EntryPtr = std::shared_ptr<ZipEntry>;
  using NodePtr = std::shared_ptr<ZipFolderItem>;
  using NodeRef = std::weak_ptr<ZipFolderItem>;

  // Node form: a node below parent (none for a root) named name. Nodes are
  // made only by the tree itself (ZipFolderItem::MakeRoot, createChild).
  ZipFolderItemBase(ArchiveRef zar, NodeRef parent, std::string name);
  virtual ~ZipFolderItemBase();
  ZipFolderItemBase(const ZipFolderItemBase&) = delete;
  ZipFolderItemBase& operator=(const ZipFolderItemBase&) = delete;

  // Texts of the orderly failures of a node cut off from its archive or tree.
  static constexpr const char* kArchiveGone = "The archive of this folder item no longer exists";
  static constexpr const char* kTreeGone = "A folder above this folder item no longer exists";
  static constexpr const char* kEntryGone = "The archive no longer holds the entry of this folder item";

  // For the archive's rollback: takes the dropped entries out of this
  // subtree (a node's older entry of the same path takes the place of a
  // dropped current one) and unlinks the nodes left with neither an entry
  // nor a child. An entry the archive still lists stays: the tree shows
  // what the archive lists, whoever asks.
  void forgetEntries(const std::unordered_set<const ZipEntry*>& dropped);

 protected:
  // The node of components[0..last], below this node; with create, missing
  // nodes are made on the way. Every node passed through becomes a folder.
  // Null when a node is missing and create is off, or the archive is gone.
  NodePtr findItem(const std::vector<std::string>& components, std::int32_t last, bool create);
  // Removes the children (last first), then this node's entries from the
  // archive, then unlinks this node from its parent. False at the first
  // refusal, with the archive's text on the node that held the entry.
  bool remove();
  // The archive, or null once it is gone.
  std::shared_ptr<ZipArchive> zar() const;
  // A new child named name (already cleaned); the caller has made sure that
  // no child of that name exists.
  NodePtr createChild(const std::string& name);
  // A child of this node that its children do not list yet: a folder being
  // stored stands so beside the child it replaces until it is whole.
  NodePtr makeChild(const std::string& name);
  // Lists a child made by makeChild; no child of its name may be listed.
  void linkChild(const NodePtr& child);
  // Makes entry the current one; the previous one becomes a previous version.
  void setEntry(const EntryPtr& entry);
  // Cleans name and finds the child of that name, which the store replaces;
  // rawPath becomes this node's path joined with the cleaned name. False,
  // with the text, when the name is refused.
  bool prepareStore(std::string& name, std::string& rawPath, NodePtr& replaced);
  // The children whose names equal an incoming item's cleaned name, each once.
  bool prepareStore(const std::vector<std::shared_ptr<io::KrolsFolderItem>>& items,
                    std::vector<NodePtr>& replaced);
  // Deletes the children a store replaces, once the store is whole: a store
  // that fails leaves them listed. False, with the text, at the first that
  // cannot be deleted.
  bool dropReplaced(const std::vector<NodePtr>& replaced);
  // The root of this node's tree; null when an ancestor is gone.
  NodePtr treeRoot();
  void resetError() { mErrMsg.clear(); }

  // Gives entry to the node of its path components after the first skip,
  // below this node, made as needed.
  void hangEntry(const EntryPtr& entry, std::size_t skip = 0);
  // The path components of entry as the tree names them.
  static std::vector<std::string> entryComponents(ZipEntry& entry);
  // The path under which this node's entries are stored, without a trailing
  // "/". It is not always Path() joined: reading a stored name shows a ":" as
  // "-", so new entries below a node follow its stored name.
  std::string storedPath() const;
  // Fills this root from the archive's entry list.
  void buildTree(const std::shared_ptr<ZipArchiveData>& data);
  // This node as the ZipFolderItem that every node is.
  NodePtr self();
  // The child of the (uncleaned) name, or null; sets kArchiveGone when the
  // archive is gone, since names are cleaned by the archive's rule.
  NodePtr lookupChild(const std::string& name);
  // The child of the cleaned name, or null.
  NodePtr childNamed(std::string_view cleaned) const;
  // Takes child out of this node's children.
  void unlinkChild(const ZipFolderItemBase& child);
  // The name cleaned as the archive cleans path components; false when the
  // archive is gone (kArchiveGone set).
  bool cleanName(const std::string& name, std::string& cleaned);
  // remove() for a node whose children are gone: its entries, then its link
  // from its parent.
  bool removeOwnEntries();
  // Removes one entry from the archive; false with the text on this node.
  bool removeEntry(const std::shared_ptr<ZipArchive>& archive, const EntryPtr& entry);

  ArchiveRef mZar;
  NodeRef mParent;
  EntryPtr mEntry;
  std::vector<NodePtr> mChildrenArray;
  // The children by name, compared byte for byte as Linux file systems
  // compare names: two names that differ only in letter case are two files.
  // Made only for a folder with more children than a look through the list
  // is worth, so the many nodes of deep names cost no table each. Ordered,
  // so that no choice of names can make its lookups slow. It holds the
  // children alone, ordered by their own names, which never change: a key
  // beside each would cost a folder of many members a view per child.
  struct ByName {
    using is_transparent = void;
    static std::string_view nameOf(std::string_view name) { return name; }
    static std::string_view nameOf(const ZipFolderItemBase* node) { return node->mName; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return nameOf(a) < nameOf(b);
    }
  };
  std::unique_ptr<std::set<const ZipFolderItemBase*, ByName>> mChildIndex;
  // Older entries of the same path, oldest first; made for the first one.
  std::unique_ptr<std::vector<EntryPtr>> mPrevInstances;
  std::string mName;
  ErrorText mErrMsg;
  bool mIsFolder = false;
  // The node has a parent (a root has none). Kept apart from mParent, whose
  // expiry cannot be told from its absence.
  bool mHasParent = false;
};

}  // namespace archive
