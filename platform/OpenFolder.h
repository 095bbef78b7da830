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

  const std::string& PosixPath() const { return path_; }
  // lstat of the child of that name: a link is looked at itself.
  int StatChild(std::string_view name, struct stat& info) const;

 private:
  friend class UnnamedFile;
  OpenFolder(int fd, std::string path, bool closeMayFailWrites)
      : fd_(fd), path_(std::move(path)), closeMayFailWrites_(closeMayFailWrites) {}
  int fd_;
  std::string path_;
  // Whether the folder's file system may report a failed write only when a
  // descriptor of the file is closed (network and FUSE file systems flush
  // there); on the local disk file systems a write reports its own failure.
  bool closeMayFailWrites_;
  // The mode the last file made here was asked for and the one it got (the
  // umask or the folder's default ACL decide): the next file asked for the
  // same mode gets the same, which saves asking the system for each one.
  mutable mode_t askedMode_ = 0;
  mutable mode_t givenMode_ = 0;
  mutable bool modeLearnt_ = false;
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
