#include "platform/OpenFolder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <sys/sendfile.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <string>

#include "platform/ChildPath.h"

namespace platform {

namespace {

// The name by which the system reaches a descriptor of this process.
std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether a descriptor can be reached by its entry in /proc.
bool ProcMounted() {
  static const bool mounted = access("/proc/self/fd", X_OK) == 0;
  return mounted;
}

// An unnamed file is named through its entry in /proc (as anyone may) or,
// without /proc, by its descriptor alone (which needs a privilege). Where
// neither can work, none is made: the file could never take its name.
bool UnnamedFilesCanBeNamed() {
  static const bool canBeNamed = ProcMounted() || geteuid() == 0;
  return canBeNamed;
}

// The local disk file systems, whose close of a file reports nothing that its
// writes did not (they have no flush at close). Any other may fail a write
// only when the file is closed, as NFS, SMB and FUSE do.
bool CloseReportsNothingNew(int folderFd) {
  struct statfs info {};
  if (fstatfs(folderFd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

std::atomic<int> linkRefusalForTests{0};

}  // namespace

std::unique_ptr<OpenFolder> OpenFolder::Open(const FolderItem& folder, int& error) {
  const int fd = open(folder.PosixPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<OpenFolder>(new OpenFolder(fd, folder.PosixPath(), !CloseReportsNothingNew(fd)));
}

std::unique_ptr<OpenFolder> OpenFolder::OpenChild(const OpenFolder& parent, std::string_view name,
                                                  bool make, mode_t mode, bool& made, int& error) {
  made = false;
  const std::string child(name);
  std::string path = ChildPath(parent.path_, child);
  // A folder no path can name could be reached by nothing but this walk, and
  // each level holds a descriptor: as deep as a path goes and no deeper.
  if (path.size() >= PATH_MAX) {
    error = ENAMETOOLONG;
    return nullptr;
  }
  if (make) {
    if (mkdirat(parent.fd_, child.c_str(), mode) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      error = errno;
      return nullptr;
    }
  }
  // Held readable, so that its dates and mode are set on the descriptor; a
  // folder its owner may not read is still held for lookups.
  bool pathOnly = false;
  int fd = openat(parent.fd_, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    pathOnly = true;
    fd = openat(parent.fd_, child.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    // A link at the name answers ELOOP (or, held for lookups, is opened as
    // the link itself, which the check below refuses).
    error = errno == ELOOP ? ENOTDIR : errno;
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    close(fd);
    error = ENOTDIR;
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<OpenFolder>(
      new OpenFolder(fd, std::move(path), parent.closeMayFailWrites_, pathOnly));
}

OpenFolder::~OpenFolder() { close(fd_); }

FolderItem::Identity OpenFolder::ItemIdentity() const {
  return FolderItem::IdentityOfDescriptor(fd_);
}

BinaryStreamPtr OpenFolder::CreateFile(std::string_view name, mode_t mode, int& error) const {
  const std::string child(name);
  const int fd = openat(fd_, child.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  BinaryStreamPtr stream = BinaryStream::OverNewFile(fd, error);
  close(fd);
  if (!stream) unlinkat(fd_, child.c_str(), 0);
  return stream;
}

int OpenFolder::CreateSymlink(std::string_view target, std::string_view name) const {
  const std::string text(target);
  const std::string child(name);
  return symlinkat(text.c_str(), fd_, child.c_str()) == 0 ? 0 : errno;
}

int OpenFolder::Rename(std::string_view from, std::string_view to, bool replace) const {
  const std::string source(from);
  const std::string destination(to);
  if (!replace) return RenameNoReplaceAt(fd_, source, fd_, destination);
  return renameat(fd_, source.c_str(), fd_, destination.c_str()) == 0 ? 0 : errno;
}

int OpenFolder::Remove(std::string_view name, bool folder) const {
  const std::string child(name);
  return unlinkat(fd_, child.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

std::string OpenFolder::ChildItemPath(std::string_view name) const {
  return ChildPath(ProcMounted() ? descriptorPath() : path_, name);
}

std::string OpenFolder::descriptorPath() const { return ProcPathOf(fd_); }

int OpenFolder::SetModificationDate(const Date& date) const {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {date.ToTimeT(), 0}};
  const int rc = pathOnly_ ? utimensat(AT_FDCWD, descriptorPath().c_str(), times, 0) : futimens(fd_, times);
  return rc == 0 ? 0 : errno;
}

std::uint16_t OpenFolder::Permissions() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return 0;
  return static_cast<std::uint16_t>(info.st_mode & 07777);
}

int OpenFolder::SetPermissions(std::uint16_t mode) const {
  const int rc = pathOnly_ ? chmod(descriptorPath().c_str(), mode) : fchmod(fd_, mode);
  return rc == 0 ? 0 : errno;
}

int OpenFolder::StatChild(std::string_view name, struct stat& info) const {
  const std::string child(name);
  return fstatat(fd_, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::unique_ptr<UnnamedFile> UnnamedFile::Create(const OpenFolder& folder, mode_t mode,
                                                 int& error) {
  if (!UnnamedFilesCanBeNamed() || folder.unnamedLinkRefused_) {
    error = EOPNOTSUPP;
    return nullptr;
  }
  const int fd = openat(folder.fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) {
    // Kernels and file systems without it answer one of these.
    error = errno == EISDIR || errno == EINVAL || errno == ENOTSUP ? EOPNOTSUPP : errno;
    return nullptr;
  }
  error = 0;
  std::unique_ptr<UnnamedFile> file(new UnnamedFile(fd, folder, mode));
  if (folder.modeLearnt_ && folder.askedMode_ == mode) {
    file->mode_ = static_cast<std::uint16_t>(folder.givenMode_);
  }
  return file;
}

UnnamedFile::~UnnamedFile() { close(fd_); }

BinaryStreamPtr UnnamedFile::Stream(int& error) const {
  if (folder_.closeMayFailWrites_) return BinaryStream::OverNewFile(fd_, error);
  error = 0;
  return BinaryStream::BorrowingNewFile(fd_);
}

int UnnamedFile::SetModificationDate(const Date& date) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {date.ToTimeT(), 0}};
  return futimens(fd_, times) == 0 ? 0 : errno;
}

std::uint16_t UnnamedFile::Permissions() const {
  if (mode_) return *mode_;
  struct stat info {};
  if (fstat(fd_, &info) != 0) return 0;
  const auto mode = static_cast<std::uint16_t>(info.st_mode & 07777);
  folder_.askedMode_ = asked_;
  folder_.givenMode_ = mode;
  folder_.modeLearnt_ = true;
  return mode;
}

int UnnamedFile::SetPermissions(std::uint16_t mode) {
  if (fchmod(fd_, mode) != 0) {
    mode_.reset();
    return errno;
  }
  mode_ = mode;
  return 0;
}

int UnnamedFile::RefuseLinksForTests(int error) { return linkRefusalForTests.exchange(error); }

int UnnamedFile::Link(std::string_view name) {
  const std::string child(name);
  if (const int refusal = linkRefusalForTests.load()) return refusal;
  // By its descriptor the file is linked without the kernel walking /proc
  // for it, but only a caller with the privilege to may (ENOENT otherwise):
  // once /proc has done what the descriptor was refused, it is used alone.
  static std::atomic<bool> descriptorRefused{false};
  const bool tryDescriptor = !descriptorRefused.load(std::memory_order_relaxed);
  if (tryDescriptor) {
    if (linkat(fd_, "", folder_.fd_, child.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT || !ProcMounted()) return errno;
  }
  const std::string self = ProcPathOf(fd_);
  if (linkat(AT_FDCWD, self.c_str(), folder_.fd_, child.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  if (tryDescriptor) descriptorRefused.store(true, std::memory_order_relaxed);
  return 0;
}

int UnnamedFile::CopyAs(std::string_view name) {
  folder_.unnamedLinkRefused_ = true;
  const std::string child(name);
  struct stat info {};
  if (fstat(fd_, &info) != 0) return errno;
  const int copy = openat(folder_.fd_, child.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                          info.st_mode & 07777);
  if (copy < 0) return errno;
  int error = 0;
  off_t offset = 0;
  while (error == 0 && offset < info.st_size) {
    const ssize_t sent = sendfile(copy, fd_, &offset, static_cast<std::size_t>(info.st_size - offset));
    if (sent < 0 && errno != EINTR) error = errno;
    if (sent == 0) error = EIO;
  }
  // The umask narrowed the mode asked for; the copy keeps the file's.
  if (error == 0 && fchmod(copy, info.st_mode & 07777) != 0) error = errno;
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  if (error == 0 && futimens(copy, times) != 0) error = errno;
  if (close(copy) != 0 && error == 0) error = errno;
  if (error != 0) unlinkat(folder_.fd_, child.c_str(), 0);
  return error;
}

}  // namespace platform
