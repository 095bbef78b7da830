#include "platform/OpenFolder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// An unnamed file is named through its entry in /proc (as anyone may) or,
// without /proc, by its descriptor alone (which needs a privilege). Where
// neither can work, none is made: the file could never take its name.
bool UnnamedFilesCanBeNamed() {
  static const bool canBeNamed = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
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

OpenFolder::~OpenFolder() { close(fd_); }

int OpenFolder::StatChild(std::string_view name, struct stat& info) const {
  const std::string child(name);
  return fstatat(fd_, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::unique_ptr<UnnamedFile> UnnamedFile::Create(const OpenFolder& folder, mode_t mode,
                                                 int& error) {
  if (!UnnamedFilesCanBeNamed()) {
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

int UnnamedFile::Link(std::string_view name) {
  const std::string child(name);
  // By its descriptor the file is linked without the kernel walking /proc
  // for it, but only a caller with the privilege to may (ENOENT otherwise):
  // once /proc has done what the descriptor was refused, it is used alone.
  static std::atomic<bool> descriptorRefused{false};
  const bool tryDescriptor = !descriptorRefused.load(std::memory_order_relaxed);
  if (tryDescriptor) {
    if (linkat(fd_, "", folder_.fd_, child.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT || access("/proc/self/fd", X_OK) != 0) return errno;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), folder_.fd_, child.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  if (tryDescriptor) descriptorRefused.store(true, std::memory_order_relaxed);
  return 0;
}

}  // namespace platform
