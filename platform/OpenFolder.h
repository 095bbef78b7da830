#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace platform {

// A folder held open, so that work on many items in it names each by its own
// name: the system then looks up one component, not the whole path, and the
// folder stays the one that was opened. Results are 0 or the errno value.
class OpenFolder {
 public:
  // The folder at the item's path (a link to a folder is followed, as a path
  // is); nullptr with the errno value in error.
  static std::unique_ptr<OpenFolder> Open(const FolderItem& folder, int& error);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The child folder of that name, made first when make is set (made then
  // says whether this call made it). Only a real folder is taken: whatever
  // else stands at the name, a symbolic link above all (also one put there
  // after the folder was made), is refused with ENOTDIR and never followed,
  // so that a folder below stays below.
  static std::unique_ptr<OpenFolder> OpenChild(const OpenFolder& parent, std::string_view name,
                                               bool make, mode_t mode, bool& made, int& error);

  const std::string& PosixPath() const { return path_; }
  // A path to the child of that name that reaches the folder through the
  // descriptor held here (its entry in /proc), so that whatever works by a
  // path (extended attributes, dates, a rename) stays in this folder even
  // when the folder's own path has been swapped for a link meanwhile. The
  // child itself is the last component, looked at by the caller's call
  // without following a link. Without /proc, the folder's own path.
  std::string ChildItemPath(std::string_view name) const;
  // lstat of the child of that name: a link is looked at itself.
  int StatChild(std::string_view name, struct stat& info) const;
  // The folder itself, as FolderItem::ItemIdentity gives it for its path.
  FolderItem::Identity ItemIdentity() const;

  // Work on the children of the folder, each by its name in it and never
  // through a link standing at that name.
  // A stream over a new regular file of that name, made exclusively;
  // nullptr with the errno value in error (EEXIST: the name is taken).
  BinaryStreamPtr CreateFile(std::string_view name, mode_t mode, int& error) const;
  int CreateSymlink(std::string_view target, std::string_view name) const;
  // The item at from takes the name to; with replace a file or link standing
  // there goes, without it the name must be free (EEXIST).
  int Rename(std::string_view from, std::string_view to, bool replace) const;
  // Removes the file or link of that name, or with folder the empty folder.
  int Remove(std::string_view name, bool folder) const;

  // The folder's own dates and mode, set on the folder held open.
  int SetModificationDate(const Date& date) const;
  std::uint16_t Permissions() const;  // st_mode & 07777; 0 when it cannot be read
  int SetPermissions(std::uint16_t mode) const;

 private:
  friend class UnnamedFile;
  OpenFolder(int fd, std::string path, bool closeMayFailWrites, bool pathOnly = true)
      : fd_(fd), path_(std::move(path)), closeMayFailWrites_(closeMayFailWrites), pathOnly_(pathOnly) {}
  // The name by which the system reaches the folder held by a descriptor
  // that serves lookups only (O_PATH), which changes no date or mode.
  std::string descriptorPath() const;
  int fd_;
  std::string path_;
  // Whether the folder's file system may report a failed write only when a
  // descriptor of the file is closed (network and FUSE file systems flush
  // there); on the local disk file systems a write reports its own failure.
  bool closeMayFailWrites_;
  bool pathOnly_;
  // The mode the last file made here was asked for and the one it got (the
  // umask or the folder's default ACL decide): the next file asked for the
  // same mode gets the same, which saves asking the system for each one.
  mutable mode_t askedMode_ = 0;
  mutable mode_t givenMode_ = 0;
  mutable bool modeLearnt_ = false;
  // Linking an unnamed file in was refused here: files are made by name.
  mutable bool unnamedLinkRefused_ = false;
};

// A regular file made in a folder without a name (O_TMPFILE): it is seen by
// nobody and vanishes with its descriptor, whatever ends the process, until
// it is linked in under a name. Not every file system offers one.
class UnnamedFile {
 public:
  // nullptr with the errno value in error; EOPNOTSUPP where the file system
  // (or the system's way of naming such a file later) offers none.
  static std::unique_ptr<UnnamedFile> Create(const OpenFolder& folder, mode_t mode, int& error);
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // A stream over the file, for writing its data; nullptr with the errno
  // value in error. Its Close answers for every byte written: where the file
  // system reports failed writes only at a close, the stream has a
  // descriptor of its own to close.
  BinaryStreamPtr Stream(int& error) const;
  int SetModificationDate(const Date& date);
  // st_mode & 07777; 0 when fstat fails. Where a file made before in the
  // same folder was asked for the same mode, what that one got.
  std::uint16_t Permissions() const;
  int SetPermissions(std::uint16_t mode);
  // Gives the file that name in its folder; an item standing there is never
  // replaced (EEXIST). Once named, the file stays when this object goes.
  int Link(std::string_view name);
  // Where the system refuses to link the file in for another reason than a
  // taken name (EPERM, EXDEV, ENOENT), a copy of its bytes, mode and
  // modification date made exclusively under that name does as well; the
  // folder then makes no more unnamed files. 0 or the errno value.
  int CopyAs(std::string_view name);
  // Makes every Link answer error (0: links work again), so that tests can
  // reach the copy; answers the previous setting.
  static int RefuseLinksForTests(int error);

 private:
  UnnamedFile(int fd, const OpenFolder& folder, mode_t asked)
      : fd_(fd), folder_(folder), asked_(asked) {}
  int fd_;
  const OpenFolder& folder_;
  mode_t asked_;
  // Known without asking the system: learnt from the folder or set here.
  std::optional<std::uint16_t> mode_;
};

}  // namespace platform
