#include "archive/engine/ZipFolderItemBase.h"

#include <algorithm>
#include <unordered_set>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipArchiveData.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/ZipEntry.h"
#include "io/KrolsFolderItem.h"
#include "platform/Exceptions.h"

namespace archive {

namespace {

// Up to this many children are found by a look through the list.
constexpr std::size_t kChildIndexFrom = 8;

}  // namespace

ZipFolderItemBase::ZipFolderItemBase(ArchiveRef zar, NodeRef parent, std::string name)
    : mZar(std::move(zar)), mParent(std::move(parent)), mName(std::move(name)) {
  mHasParent = !mParent.expired();
}

ZipFolderItemBase::~ZipFolderItemBase() {
  // A deep name makes a chain of nodes as deep as its folders: taken apart
  // level by level here, the nodes' destructors do not recurse once per level.
  mChildIndex.reset();
  std::vector<NodePtr> pending = std::move(mChildrenArray);
  while (!pending.empty()) {
    NodePtr node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() != 1) continue;  // still held elsewhere
    node->mChildIndex.reset();
    for (NodePtr& child : node->mChildrenArray) pending.push_back(std::move(child));
    node->mChildrenArray.clear();
  }
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::self() {
  return std::static_pointer_cast<ZipFolderItem>(shared_from_this());
}

std::shared_ptr<ZipArchive> ZipFolderItemBase::zar() const { return mZar.lock(); }

bool ZipFolderItemBase::cleanName(const std::string& name, std::string& cleaned) {
  auto archive = zar();
  if (!archive) {
    mErrMsg = kArchiveGone;
    return false;
  }
  cleaned = archive->CleanName(name);
  return true;
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::lookupChild(const std::string& name) {
  std::string cleaned;
  if (!cleanName(name, cleaned)) return nullptr;
  return childNamed(cleaned);
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::childNamed(std::string_view cleaned) const {
  if (mChildIndex) {
    const auto found = mChildIndex->find(cleaned);
    if (found == mChildIndex->end()) return nullptr;
    return std::static_pointer_cast<ZipFolderItem>(
        std::const_pointer_cast<ZipFolderItemBase>((*found)->shared_from_this()));
  }
  for (const NodePtr& child : mChildrenArray) {
    if (child->mName == cleaned) return child;
  }
  return nullptr;
}

void ZipFolderItemBase::unlinkChild(const ZipFolderItemBase& child) {
  if (mChildIndex) {
    const auto found = mChildIndex->find(child.mName);
    if (found != mChildIndex->end() && *found == &child) mChildIndex->erase(found);
  }
  // A subtree is taken apart last child first: looked for from the back,
  // emptying a folder of many children costs no walk through the rest.
  const auto found = std::find_if(mChildrenArray.rbegin(), mChildrenArray.rend(),
                                  [&](const NodePtr& node) { return node.get() == &child; });
  if (found != mChildrenArray.rend()) mChildrenArray.erase(std::next(found).base());
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::findItem(const std::vector<std::string>& components,
                                                       std::int32_t last, bool create) {
  NodePtr node = self();
  for (std::int32_t i = 0; i <= last && node; ++i) {
    node->mIsFolder = true;
    std::string cleaned;
    if (!node->cleanName(components[static_cast<std::size_t>(i)], cleaned)) return nullptr;
    NodePtr child = node->childNamed(cleaned);
    if (!child && create) child = node->createChild(cleaned);
    node = child;
  }
  return node;
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::createChild(const std::string& name) {
  NodePtr child = makeChild(name);
  linkChild(child);
  return child;
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::makeChild(const std::string& name) {
  // Every child shares the one weak reference to this node.
  NodeRef parent = mChildrenArray.empty() ? NodeRef(self()) : mChildrenArray.front()->mParent;
  return std::make_shared<ZipFolderItem>(mZar, parent, name);
}

void ZipFolderItemBase::linkChild(const NodePtr& child) {
  mChildrenArray.push_back(child);
  if (mChildIndex) {
    mChildIndex->insert(child.get());
  } else if (mChildrenArray.size() > kChildIndexFrom) {
    mChildIndex = std::make_unique<std::set<const ZipFolderItemBase*, ByName>>();
    for (const NodePtr& node : mChildrenArray) mChildIndex->insert(node.get());
  }
}

void ZipFolderItemBase::setEntry(const EntryPtr& entry) {
  if (entry->IsDirectory()) mIsFolder = true;
  if (mEntry) {
    if (!mPrevInstances) mPrevInstances = std::make_unique<std::vector<EntryPtr>>();
    mPrevInstances->push_back(mEntry);
  }
  mEntry = entry;
}

bool ZipFolderItemBase::removeEntry(const std::shared_ptr<ZipArchive>& archive,
                                    const EntryPtr& entry) {
  const std::int32_t index = archive->IndexOfEntry(entry);
  // A writable archive without the entry means it was removed behind the
  // tree's back; a read-only one refuses before it looks at the index.
  if (index < 1 && archive->IsWritable()) {
    mErrMsg = kEntryGone;
    return false;
  }
  if (!archive->RemoveEntry(index)) {
    mErrMsg = archive->ErrorMessage();
    return false;
  }
  return true;
}

bool ZipFolderItemBase::remove() {
  // Children first, the last one first, each with its subtree; walked with a
  // list of its own rather than by recursion, since a deep name makes a tree
  // as deep as its folders.
  std::vector<NodePtr> pending{self()};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    if (!node->mChildrenArray.empty()) {
      pending.push_back(node->mChildrenArray.back());
      continue;
    }
    if (!node->removeOwnEntries()) {
      mErrMsg = node->mErrMsg.str();
      return false;
    }
    pending.pop_back();
    // A child that could not unlink itself would be met again and again.
    if (!pending.empty() && !pending.back()->mChildrenArray.empty() &&
        pending.back()->mChildrenArray.back() == node) {
      throw platform::OutOfBoundsException("Internal error: ZipFolderItemBase.remove failed");
    }
  }
  return true;
}

bool ZipFolderItemBase::removeOwnEntries() {
  if (!mChildrenArray.empty() || (mChildIndex && !mChildIndex->empty())) {
    throw platform::OutOfBoundsException("Internal error: ZipFolderItemBase.remove failed");
  }
  if (mEntry || mPrevInstances) {
    auto archive = zar();
    if (!archive) {
      mErrMsg = kArchiveGone;
      return false;
    }
    if (mEntry) {
      if (!removeEntry(archive, mEntry)) return false;
      mEntry.reset();
    }
    if (mPrevInstances) {
      for (const auto& previous : *mPrevInstances) {
        if (!removeEntry(archive, previous)) return false;
      }
      mPrevInstances.reset();
    }
  }
  if (auto parent = mParent.lock()) parent->unlinkChild(*this);
  return true;
}

void ZipFolderItemBase::forgetEntries(const std::unordered_set<const ZipEntry*>& asked) {
  std::unordered_set<const ZipEntry*> dropped = asked;
  if (const auto archive = zar(); archive && archive->IsOpen()) {
    for (std::int32_t i = archive->EntryCount(); i > 0 && !dropped.empty(); --i)
      dropped.erase(archive->Entry(i).get());
  }
  if (dropped.empty()) return;
  // Children before their folder, so that a folder emptied by the drop goes
  // too; walked with a list of its own, since a deep name makes a deep tree.
  struct Visit {
    ZipFolderItemBase* node;
    std::size_t next;
  };
  std::vector<Visit> pending{{this, 0}};
  while (!pending.empty()) {
    Visit& top = pending.back();
    if (top.next < top.node->mChildrenArray.size()) {
      ZipFolderItemBase* child = top.node->mChildrenArray[top.next++].get();
      pending.push_back({child, 0});
      continue;
    }
    ZipFolderItemBase* node = top.node;
    pending.pop_back();
    if (node->mPrevInstances) {
      auto& previous = *node->mPrevInstances;
      previous.erase(std::remove_if(previous.begin(), previous.end(),
                                    [&](const EntryPtr& e) { return dropped.count(e.get()) != 0; }),
                     previous.end());
    }
    if (node->mEntry && dropped.count(node->mEntry.get()) != 0) {
      node->mEntry.reset();
      if (node->mPrevInstances && !node->mPrevInstances->empty()) {
        node->mEntry = node->mPrevInstances->back();
        node->mPrevInstances->pop_back();
      }
    }
    if (node->mPrevInstances && node->mPrevInstances->empty()) node->mPrevInstances.reset();
    if (pending.empty() || node->mEntry || !node->mChildrenArray.empty()) continue;
    Visit& parent = pending.back();
    parent.node->unlinkChild(*node);
    --parent.next;
  }
}

bool ZipFolderItemBase::prepareStore(std::string& name, std::string& rawPath, NodePtr& replaced) {
  std::string cleaned;
  if (!cleanName(name, cleaned)) return false;
  name = cleaned;
  const std::string above = storedPath();
  rawPath = above.empty() && !mHasParent ? name : FolderTreeJoin({above, name});
  // Refused before anything is deleted, so a bad name costs nothing.
  if (!FolderTreeIsSafePath(rawPath)) {
    mErrMsg = FolderTreeUnsafeNameMessage(rawPath);
    return false;
  }
  replaced = childNamed(name);
  return true;
}

bool ZipFolderItemBase::prepareStore(const std::vector<std::shared_ptr<io::KrolsFolderItem>>& items,
                                     std::vector<NodePtr>& replaced) {
  std::string cleaned;
  std::unordered_set<const ZipFolderItemBase*> found;
  for (const auto& item : items) {
    if (!item) continue;
    if (!cleanName(item->Name(), cleaned)) return false;
    NodePtr existing = childNamed(cleaned);
    if (existing && found.insert(existing.get()).second) replaced.push_back(std::move(existing));
  }
  return true;
}

bool ZipFolderItemBase::dropReplaced(const std::vector<NodePtr>& replaced) {
  for (const NodePtr& node : replaced) {
    if (node && !node->remove()) {
      mErrMsg = node->mErrMsg.str();
      return false;
    }
  }
  return true;
}

ZipFolderItemBase::NodePtr ZipFolderItemBase::treeRoot() {
  NodePtr node = self();
  while (node->mHasParent) {
    NodePtr parent = node->mParent.lock();
    if (!parent) {
      mErrMsg = kTreeGone;
      return nullptr;
    }
    node = parent;
  }
  return node;
}

std::vector<std::string> ZipFolderItemBase::entryComponents(ZipEntry& entry) {
  std::vector<platform::Text> texts;
  entry.GetPath(texts);
  std::vector<std::string> components;
  for (const auto& text : texts) components.push_back(FolderTreeText(text));
  return components;
}

std::string ZipFolderItemBase::storedPath() const {
  // Walked up without recursion: a deep name makes a deep tree. The node
  // reached last keeps those below it alive.
  std::vector<const std::string*> names;
  std::shared_ptr<const ZipFolderItemBase> reached;
  const ZipFolderItemBase* node = this;
  std::string path;
  bool fromRoot = false;
  for (;;) {
    if (!node->mHasParent) {  // entries below the root are top-level ones
      fromRoot = true;
      break;
    }
    if (node->mEntry) {
      path = FolderTreeText(node->mEntry->RawPath());
      if (!path.empty() && path.back() == '/') path.pop_back();
      break;
    }
    reached = node->mParent.lock();
    if (!reached) {
      path = node->mName;
      break;
    }
    names.push_back(&node->mName);
    node = reached.get();
  }
  // Below the root the first name stands alone; below a stored name it
  // follows that name.
  std::vector<std::string> components;
  if (!fromRoot) components.push_back(std::move(path));
  for (auto name = names.rbegin(); name != names.rend(); ++name) components.push_back(**name);
  return FolderTreeJoin(components);
}

void ZipFolderItemBase::hangEntry(const EntryPtr& entry, std::size_t skip) {
  std::vector<std::string> components = entryComponents(*entry);
  const auto dropped = static_cast<std::ptrdiff_t>(std::min(skip, components.size()));
  components.erase(components.begin(), components.begin() + dropped);
  if (NodePtr node = findItem(components, static_cast<std::int32_t>(components.size()) - 1, true)) {
    node->setEntry(entry);
  }
}

void ZipFolderItemBase::buildTree(const std::shared_ptr<ZipArchiveData>& data) {
  mIsFolder = true;
  for (std::size_t i = 1; i < data->entries_1.size(); ++i) {
    if (data->entries_1[i]) hangEntry(data->entries_1[i]);
  }
}

}  // namespace archive
