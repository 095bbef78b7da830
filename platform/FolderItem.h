#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/Date.h"

namespace platform {

class FolderItem;
using FolderItemPtr = std::shared_ptr<FolderItem>;

// Whether a name stands for exactly one item inside its folder: not empty,
// not "." or "..", without "/" or NUL. A name that fails would reach another
// item (the folder, its parent, one further down) or be cut short by the
// system, so every name from outside that is given to a folder passes here.
bool IsPlainChildName(std::string_view name);

// renameat that never replaces an existing item (EEXIST), also on file
// systems without RENAME_NOREPLACE. 0 or the errno value.
int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// A reference to a file-system item by its absolute POSIX path. The item need
// not exist. Operations report failure through their result and leave the
// errno value and the system's text in LastErrorCode()/LastErrorText()
// (0 and "" after a success); nothing fails silently.
//
// An item either follows symbolic links or not. One that follows (the default,
// and every Child()) answers IsFolder, Length and dates for the link's target;
// one that does not (every ChildAt()) answers them for the link itself, so
// folder walks see links as links and never leave the folder through one.
// Identity, Delete, IsSymlink, Exists and renaming always act on the item
// itself, never on a link's target.
class FolderItem : public std::enable_shared_from_this<FolderItem> {
 public:
  // A relative path is made absolute against the working directory; trailing
  // slashes and repeated slashes are dropped.
  explicit FolderItem(std::string_view path, bool followLinks = true);
  virtual ~FolderItem();
  static FolderItemPtr FromPath(std::string_view path, bool followLinks = true);

  // --- identity and naming
  const std::string& PosixPath() const noexcept { return path_; }
  const std::string& NativePath() const noexcept { return path_; }
  // The path quoted for a POSIX shell (single quotes).
  std::string ShellPath() const;
  std::string Name() const;      // the last component; "/" for the root
  FolderItemPtr Parent() const;  // nullptr for the root
  bool FollowsLinks() const noexcept { return followLinks_; }
  // The same item by device and inode (never by name). Items that do not exist
  // are the same when their parents are the same item and their names are equal
  // bytes. Either null: true only when both are.
  static bool SameItem(const FolderItemPtr& a, const FolderItemPtr& b);
  bool SameItemAs(const FolderItem& other) const;
  // Device and inode of the item itself (lstat); 0 when it does not exist.
  std::uint64_t DeviceId() const;
  std::uint64_t Inode() const;
  // What tells the item itself apart from every other one, also from one
  // made later under a freed inode number: device and inode, with the birth
  // time where the file system keeps one and the file system's handle of the
  // item where it gives one (a handle carries the inode's generation, which
  // a later item on the same number does not share). All empty when the
  // item does not exist.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool bornKnown = false;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    std::string handle;
    auto operator<=>(const Identity&) const = default;
    // Device and inode alone name whichever item holds the number now.
    bool TellsLaterItemsApart() const { return bornKnown || !handle.empty(); }
  };
  Identity ItemIdentity() const;
  // The identity of the item an open descriptor refers to.
  static Identity IdentityOfDescriptor(int fd);
  // Which marks beyond device and inode ItemIdentity takes, for every item
  // from now on; returns the previous choice. Tests leave marks out to stand
  // in for file systems that keep no birth time or give no handles.
  struct IdentityMarks {
    bool birthTime = true;
    bool handle = true;
  };
  static IdentityMarks UseIdentityMarks(IdentityMarks marks);

  // --- state
  bool Exists() const;     // the item itself, so a dangling link exists
  bool IsFolder() const;   // follows a link when FollowsLinks()
  bool IsSymlink() const;  // the item itself is a symbolic link
  bool Visible() const;    // false when the name begins with "."
  bool Locked() const;     // the owner may not write it
  // st_mode of stat (following as above) or of lstat; 0 when stat fails.
  std::uint32_t Mode() const;
  std::uint32_t LstatMode() const;
  std::uint64_t Length() const;  // data length; 0 for a folder or a missing item
  std::uint64_t ResourceForkLength() const;
  // The Finder type and creator codes (4 bytes each); "" when none is set.
  std::string Type() const;
  std::string Creator() const;
  // nullptr when the item does not exist. The creation date is the birth time
  // where the file system records one, else the status change time.
  DatePtr CreationDate() const;
  DatePtr ModificationDate() const;
  bool SetModificationDate(const Date& date);
  // Linux cannot set a birth time: always false with ENOTSUP and a text saying so.
  bool SetCreationDate(const Date& date);
  bool IsAlias() const noexcept { return false; }  // aliases do not exist here

  // --- children (for folders)
  // The item of that name; follows links. A name that IsPlainChildName
  // refuses is refused here: nullptr with EINVAL.
  FolderItemPtr Child(std::string_view name) const;
  // The index-th item (1-based) in byte order of the names, "." and ".."
  // left out; does not follow links. nullptr when out of range or unreadable.
  FolderItemPtr ChildAt(std::int64_t index) const;
  std::int64_t Count() const;                   // number of children; 0 for a file
  std::vector<std::string> ChildNames() const;  // sorted as ChildAt counts

  // --- changes; each returns false with the error on failure
  bool CreateAsFolder(mode_t mode = 0777);  // mode before the umask
  // Deletes a file, a link (never its target) or an empty folder.
  virtual bool Delete();
  // Deletes a folder with everything in it; links inside are removed, never followed.
  bool DeleteRecursively();
  // Moves the item. When `destination` is an existing folder the item goes into
  // it under its own name, otherwise `destination` names the new item. An
  // existing item is never replaced (EEXIST). Moves across file systems copy
  // and then delete the original. On success this item refers to the new place.
  bool MoveTo(const FolderItemPtr& destination);
  // A new name in the same folder; an existing item is never replaced.
  bool Rename(std::string_view newName);
  // Gives the item exactly the path of `target` (in any folder of the same
  // file system) in one step: an item already there is never replaced
  // (EEXIST), and another file system is refused (EXDEV), never copied, so
  // that the target names either nothing or the whole item at every moment.
  // On success this item refers to the new place.
  bool RenameTo(const FolderItemPtr& target);
  // As RenameTo, but a file or symbolic link standing at `target` is
  // replaced in the same step (the link itself, never its target; a folder
  // never is): the target names the old item or the new one, each whole.
  bool RenameReplacing(const FolderItemPtr& target);
  // Copies the item (folders recursively; links as links; modes, dates and the
  // Mac attributes kept) with the same destination rule as MoveTo. A failed
  // copy removes what it made.
  bool CopyTo(const FolderItemPtr& destination);

  int LastErrorCode() const noexcept { return lastErrorCode_; }
  const std::string& LastErrorText() const;
  // Records an outcome: 0 clears; anything else keeps the code and its system text.
  void SetLastError(int errorNumber) const;
  void SetLastError(int errorNumber, std::string text) const;

 protected:
  // stat or lstat as FollowsLinks() says; false (error recorded) when it fails.
  bool Stat(struct stat& info, bool follow) const;

 private:
  std::string path_;
  bool followLinks_;
  mutable int lastErrorCode_ = 0;
  mutable std::string lastErrorText_;
  // The system's text for lastErrorCode_ is still to be fetched: most
  // outcomes (an item looked for and not there) are never shown.
  mutable bool lastErrorTextDue_ = false;
  // Directory listing cached while the folder is unchanged, so walking it by
  // ChildAt stays linear.
  mutable std::vector<std::string> childNames_;
  mutable std::uint64_t listedInode_ = 0;
  mutable std::int64_t listedChangeNs_ = -1;
};

}  // namespace platform
