#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace io {

// A file reference with the Unix side of the item the archive package needs:
// its POSIX path, its lstat mode word, whether it is itself a symbolic link,
// permission changes that never go through a link, link creation, and deleting
// a link rather than its target.
//
// The Unix state is a cache read at the first query (one lstat serves every
// question) and again after each change made through this object. An item
// that does not exist stays stale, so its path and mode become real once it
// is created. Failures of the POSIX calls are not exceptions: they leave the
// errno value in LastErrorCode (0 after a success).
class KrolsFolderItem : public platform::FolderItem {
 public:
  // The same item as file; a KrolsFolderItem hands over its cache too.
  // A null file raises platform::NilObjectException.
  explicit KrolsFolderItem(const platform::FolderItemPtr& file);

  // Aliases do not exist on this system: always false.
  bool IsMacAlias();
  // The item itself is a symbolic link (never followed); the cached answer.
  // A const item asks the file system each time.
  bool IsSymlink();
  using platform::FolderItem::IsSymlink;
  std::string UnixPath();
  // The whole st_mode of lstat; 0 when the item does not exist.
  std::uint16_t UnixStatMode();
  // UnixStatMode & 07777: set-ID and sticky bits and the nine rwx bits.
  std::uint16_t UnixPermissions();

  // Sets the permission bits of the item itself. A symbolic link's own mode
  // cannot be changed on Linux, and its target is never changed instead:
  // the link stays as it is.
  void SetUnixPermissions(std::uint16_t mode);
  // A symbolic link with that target text (absolute or relative, unchanged)
  // at this item's path; an existing item is left alone (EEXIST).
  void CreateSymlink(const std::string& target);
  // Deletes the item; a symbolic link is removed itself, its target stays.
  // False, with the error in LastErrorCode, when nothing was deleted.
  bool Delete() override;

  // The item's file-system reference: here the bytes of its POSIX path,
  // nullptr when the item does not exist. A null file raises
  // platform::NilObjectException.
  static platform::MemoryBlockPtr FSRefOfFolderItem(const platform::FolderItemPtr& file);
  // The same object, by device and inode (see platform::FolderItem::SameItem).
  static bool SameFolderItem(const platform::FolderItemPtr& a, const platform::FolderItemPtr& b);

  // Looks lchmod up again after a test made it missing.
  static void ForgetMissingFunctionsForTesting();

 private:
  void update();
  void refreshIfStale();

  bool mIsAlias = false;
  bool mIsSymlink = false;
  std::string mPath;
  std::uint16_t mMode = 0;
  bool mNeedsUpdate = true;
};

using KrolsFolderItemPtr = std::shared_ptr<KrolsFolderItem>;

}  // namespace io
