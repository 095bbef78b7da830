/*
 * Implements FolderItem over POSIX calls: paths are normalised once at construction, and each
 * query runs stat, lstat or statx on the stored path and records the outcome through SetLastError,
 * whose system text is fetched only when LastErrorText asks for it. Identities combine statx data
 * with file handles, under two process-wide switches. Folder listings are cached on the folder's
 * inode and modification time. Changes go through the file-scope helpers RemoveTree, CopyTree,
 * CopyFile and RenameNoReplaceAt, and a move across file systems falls back to a copy followed by
 * a delete.
 */
#include "platform/FolderItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/ChildPath.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/WholeBuffer.h"

namespace platform {

namespace {
// An absolute path without empty or "." components and without a trailing
// "/" is its own normal form; most paths made here (a folder's path joined
// with a child's name) are, and need no rebuilding.
bool AlreadyNormal(std::string_view path) {
  // An empty or relative path is never normal, because it still needs the working directory put in
  // front of it.
  if (path.empty() || path.front() != '/') return false;
  if (path.size() == 1) return true;
  // Examples: "/a/b" passes; "/a//b", "/a/./b", "/a/." and "/a/" do not. ".." is not looked at
  // here, and Normalise keeps it as a component too.
  return path.back() != '/' && !path.ends_with("/.") && path.find("//") == std::string_view::npos &&
         path.find("/./") == std::string_view::npos;
}

std::string Normalise(std::string_view path) {
  if (AlreadyNormal(path)) return std::string(path);
  std::string absolute;
  // A relative path is joined to the working directory, or to "/" when getcwd fails. With a
  // working directory of "/home", "x/./y" becomes "/home/x/./y" and then "/home/x/y".
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    absolute = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    absolute += '/';
  }
  absolute += path;
  std::string out;
  out.reserve(absolute.size());
  std::size_t i = 0;
  while (i < absolute.size()) {
    // The last component has no '/' after it, so find returns npos and min turns it into the
    // string's end; i = end + 1 then passes the size and the loop stops.
    const std::size_t end = std::min(absolute.find('/', i), absolute.size());
    const std::string_view part(absolute.data() + i, end - i);
    // Empty parts, which come from "//" or a trailing "/", and "." parts are dropped.
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = end + 1;
  }
  // A path whose parts were all dropped, such as "/./", normalises to "/".
  return out.empty() ? "/" : out;
}

bool Lstat(const std::string& path, struct stat& info) { return lstat(path.c_str(), &info) == 0; }

// The whole target of a link, whatever its length.
bool ReadLinkTarget(const std::string& path, std::string& target) {
  // readlink neither adds a NUL nor reports a cut, so a result that fills the buffer may be cut
  // short; the buffer doubles (256, 512, ...) until the target fits with room to spare.
  std::size_t size = 256;
  for (;;) {
    target.resize(size);
    const ssize_t n = readlink(path.c_str(), target.data(), size);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < size) {
      target.resize(static_cast<std::size_t>(n));
      return true;
    }
    size *= 2;
  }
}

// Deletes a tree without following links; 0 or the first errno.
int RemoveTree(const std::string& path) {
  struct stat info {};
  // lstat, so a link is unlinked as itself and never descended into.
  if (!Lstat(path, info)) return errno;
  if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0 ? 0 : errno;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno;
  // All names are read and the stream is closed before the recursion starts, so only one directory
  // stream is open at any moment.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  for (const auto& name : names) {
    // The first failure stops the walk; whatever was already removed stays removed.
    if (const int rc = RemoveTree(ChildPath(path, name)); rc != 0) return rc;
  }
  return rmdir(path.c_str()) == 0 ? 0 : errno;
}

// Copies a file's data, then its Mac data, and gives the copy its mode last:
// storing attributes needs a file its owner may write, which a copy of a
// read-only file would no longer be.
int CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  // O_NOFOLLOW makes a link at `from` fail instead of copying its target.
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL never overwrites an existing item, and 0600 keeps the copy owner-writable until fchmod,
  // so its attributes can still be stored.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int rc = errno;
    close(in);
    return rc;
  }
  int rc = 0;
  std::vector<char> buffer(1 << 16);
  // A read shorter than the buffer ends the loop. A 100 KB file (102400 bytes) is copied as 65536
  // and then 36864 bytes.
  for (std::size_t n = buffer.size(); rc == 0 && n == buffer.size();) {
    n = ReadWhole(in, buffer.data(), buffer.size(), rc);
    if (rc == 0) rc = WriteWhole(out, std::string_view(buffer.data(), n));
  }
  if (rc == 0) rc = CopyMacAttributes(from, to);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (rc == 0 && fchmod(out, mode & 07777) != 0) rc = errno;
  close(in);
  // A failing close is reported only when nothing failed before it.
  if (close(out) != 0 && rc == 0) rc = errno;
  return rc;
}

// Copies without following links; folder modes are applied last so that a
// read-only folder can still be filled.
int CopyTree(const std::string& from, const std::string& to) {
  struct stat info {};
  if (!Lstat(from, info)) return errno;
  int rc = 0;
  if (S_ISLNK(info.st_mode)) {
    std::string target;
    if (!ReadLinkTarget(from, target)) return errno;
    // The link is recreated with the same target text, so a relative target stays relative to the
    // copy.
    return symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (S_ISDIR(info.st_mode)) {
    // Created 0700 so children can be added even when the source folder is read-only; its own mode
    // is applied at the end.
    if (mkdir(to.c_str(), 0700) != 0) return errno;
    // A non-following item, so ChildNames lists this folder itself (lstat has already found it to
    // be a folder).
    FolderItem folder(from, false);
    for (const auto& name : folder.ChildNames()) {
      if ((rc = CopyTree(ChildPath(from, name), ChildPath(to, name))) != 0) return rc;
    }
    // ChildNames returns an empty list on failure, and only the recorded code tells an unreadable
    // folder from an empty one.
    if (folder.LastErrorCode() != 0) return folder.LastErrorCode();
    if (chmod(to.c_str(), info.st_mode & 07777) != 0) return errno;
  } else if (S_ISREG(info.st_mode)) {
    if ((rc = CopyFile(from, to, info.st_mode)) != 0) return rc;
  } else {
    return ENOTSUP;  // devices, sockets and pipes are not copied
  }
  // Times are set last because adding children and changing the mode would alter them. Links
  // returned earlier, so AT_SYMLINK_NOFOLLOW meets only files and folders here.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  return utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Whole seconds only; any nanoseconds are dropped.
DatePtr DateOf(std::time_t seconds) { return std::make_shared<Date>(Date::FromTimeT(seconds)); }

// Why a name given for a child or a new name is refused.
std::string NotPlainChildNameText(std::string_view name) {
  return "Not a single file name: \"" + std::string(name) + "\"";
}
}  // namespace

bool IsPlainChildName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Normalising here keeps path_ absolute for every later call, which Name, Parent and CopyTo rely
// on.
FolderItem::FolderItem(std::string_view path, bool followLinks)
    : path_(Normalise(path)), followLinks_(followLinks) {}

FolderItem::~FolderItem() = default;

FolderItemPtr FolderItem::FromPath(std::string_view path, bool followLinks) {
  return std::make_shared<FolderItem>(path, followLinks);
}

void FolderItem::SetLastError(int errorNumber) const {
  // The two-argument form clears the due flag, so the flag must be set after it. A nonzero code
  // then gets its text lazily.
  SetLastError(errorNumber, std::string());
  lastErrorTextDue_ = errorNumber != 0;
}

void FolderItem::SetLastError(int errorNumber, std::string text) const {
  lastErrorCode_ = errorNumber;
  lastErrorText_ = std::move(text);
  lastErrorTextDue_ = false;
}

const std::string& FolderItem::LastErrorText() const {
  // Fetches the system text once, on first demand, and caches it until the next outcome is
  // recorded.
  if (lastErrorTextDue_) {
    lastErrorText_ = SystemErrorText(lastErrorCode_);
    lastErrorTextDue_ = false;
  }
  return lastErrorText_;
}

bool FolderItem::Stat(struct stat& info, bool follow) const {
  const int rc = follow ? stat(path_.c_str(), &info) : lstat(path_.c_str(), &info);
  SetLastError(rc == 0 ? 0 : errno);
  return rc == 0;
}

std::string FolderItem::ShellPath() const {
  std::string quoted = "'";
  // Each quote becomes '\'' (close the quote, an escaped quote, reopen it): it's becomes
  // 'it'\''s'.
  for (char c : path_) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string FolderItem::Name() const {
  // path_ is normal, so it has no trailing slash and the part after the last '/' is never empty.
  return path_ == "/" ? path_ : path_.substr(path_.rfind('/') + 1);
}

FolderItemPtr FolderItem::Parent() const {
  if (path_ == "/") return nullptr;
  const std::size_t slash = path_.rfind('/');
  // "/a" has its slash at 0, so its parent is "/". The parent follows links by default.
  return FromPath(slash == 0 ? "/" : path_.substr(0, slash));
}

bool FolderItem::SameItem(const FolderItemPtr& a, const FolderItemPtr& b) {
  // The same pointer, including two nulls, counts as the same item.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->SameItemAs(*b);
}

bool FolderItem::SameItemAs(const FolderItem& other) const {
  if (this == &other) return true;
  struct stat mine {
  }, theirs{};
  const bool mineExists = Lstat(path_, mine), theirsExist = Lstat(other.path_, theirs);
  // When both exist, only the device and inode decide; the names do not matter.
  if (mineExists && theirsExist) return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  if (mineExists || theirsExist) return false;
  // When neither exists, the names must match and the parents are compared the same way, climbing
  // towards the root. "/tmp/a/new" and "/link/new" are the same when "/link" is a link to
  // "/tmp/a".
  const FolderItemPtr p = Parent(), q = other.Parent();
  return Name() == other.Name() && (p == nullptr) == (q == nullptr) &&
         (p == nullptr || p->SameItemAs(*q));
}

std::uint64_t FolderItem::DeviceId() const {
  struct stat info {};
  return Stat(info, false) ? static_cast<std::uint64_t>(info.st_dev) : 0;
}

std::uint64_t FolderItem::Inode() const {
  struct stat info {};
  return Stat(info, false) ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

namespace {
// Process-wide and read on every IdentityAt call, so a change affects all items at once.
std::atomic<bool> identityTakesBirthTime{true};
std::atomic<bool> identityTakesHandle{true};
}  // namespace

FolderItem::IdentityMarks FolderItem::UseIdentityMarks(IdentityMarks marks) {
  // exchange stores the new choice and hands back the old one in a single step for each flag.
  return {identityTakesBirthTime.exchange(marks.birthTime), identityTakesHandle.exchange(marks.handle)};
}

namespace {

// The identity of what path names relative to folder (flags as statx's; an
// empty path with AT_EMPTY_PATH names the descriptor itself); errno is set
// when it cannot be read, and the identity is empty.
FolderItem::Identity IdentityAt(int folder, const char* path, int flags) {
  struct statx info {};
  // AT_SYMLINK_NOFOLLOW is always added, so a link's own identity is taken. On failure the
  // identity stays all zero and statx's errno is left for the caller.
  if (statx(folder, path, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) return {};
  // Cleared so that a caller reading errno after a success sees no error.
  errno = 0;
  FolderItem::Identity identity;
  // Rebuilt from major and minor the way st_dev is, so it matches DeviceId for the same item.
  identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  // The birth time counts only when the file system reported it in stx_mask.
  if ((info.stx_mask & STATX_BTIME) != 0 && identityTakesBirthTime) {
    identity.bornKnown = true;
    identity.bornSeconds = info.stx_btime.tv_sec;
    identity.bornNanoseconds = info.stx_btime.tv_nsec;
  }
  // Ext2, ext4 of small inodes and others keep no birth time but number
  // each inode's generation anew; a file system that cannot give handles
  // (ramfs) leaves the identity to device, inode and birth time.
  if (identityTakesHandle) {
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + MAX_HANDLE_SZ]{};
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    // On input, handle_bytes gives the capacity the kernel may fill.
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    // Only AT_EMPTY_PATH is passed on, so links are not followed. A failure leaves the handle
    // empty and the identity falls back to device, inode and birth time.
    if (name_to_handle_at(folder, path, handle, &mountId, flags & AT_EMPTY_PATH) == 0) {
      // The handle type comes first, so equal handle bytes of different types still compare as
      // different.
      identity.handle.assign(reinterpret_cast<const char*>(&handle->handle_type),
                             sizeof handle->handle_type);
      identity.handle.append(reinterpret_cast<const char*>(handle->f_handle),
                             std::min<std::size_t>(handle->handle_bytes, MAX_HANDLE_SZ));
    }
  }
  // Cleared again because a failed name_to_handle_at sets errno, and that failure is not an error
  // here.
  errno = 0;
  return identity;
}

}  // namespace

FolderItem::Identity FolderItem::IdentityOfDescriptor(int fd) { return IdentityAt(fd, "", AT_EMPTY_PATH); }

FolderItem::Identity FolderItem::ItemIdentity() const {
  // Cleared first so that a stale errno is not mistaken for a failure. A failure shows as inode 0
  // with errno set.
  errno = 0;
  Identity identity = IdentityAt(AT_FDCWD, path_.c_str(), 0);
  SetLastError(identity.inode == 0 && errno != 0 ? errno : 0);
  return identity;
}

bool FolderItem::Exists() const {
  struct stat info {};
  return Stat(info, false);
}

bool FolderItem::IsFolder() const {
  struct stat info {};
  return Stat(info, followLinks_) && S_ISDIR(info.st_mode);
}

bool FolderItem::IsSymlink() const {
  struct stat info {};
  return Stat(info, false) && S_ISLNK(info.st_mode);
}

// Name is never empty (the root gives "/"), so front() is always valid and the root counts as
// visible.
bool FolderItem::Visible() const { return Name().front() != '.'; }

bool FolderItem::Locked() const {
  struct stat info {};
  // Only the owner's write bit is checked; the group and other bits are ignored.
  return Stat(info, followLinks_) && (info.st_mode & S_IWUSR) == 0;
}

std::uint32_t FolderItem::Mode() const {
  struct stat info {};
  return Stat(info, followLinks_) ? info.st_mode : 0;
}

std::uint32_t FolderItem::LstatMode() const {
  struct stat info {};
  return Stat(info, false) ? info.st_mode : 0;
}

std::uint64_t FolderItem::Length() const {
  struct stat info {};
  if (!Stat(info, followLinks_) || S_ISDIR(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t FolderItem::ResourceForkLength() const {
  std::size_t size = 0;
  // The attribute store's result goes straight into the last error, and any nonzero result reads
  // as length 0.
  const int rc = CurrentAttributeStore()->Size(path_, kResourceForkAttribute, size);
  SetLastError(rc);
  return rc == 0 ? size : 0;
}

std::string FolderItem::Type() const {
  FinderInfo info;
  // GetFinderInfo answers a negated errno, so negating it again gives the positive code that
  // SetLastError keeps.
  SetLastError(-GetFinderInfo(*this, info));
  return info.Type();
}

std::string FolderItem::Creator() const {
  FinderInfo info;
  SetLastError(-GetFinderInfo(*this, info));
  return info.Creator();
}

DatePtr FolderItem::CreationDate() const {
  struct statx info {};
  const int flags = followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path_.c_str(), flags, STATX_BTIME | STATX_CTIME, &info) != 0) {
    SetLastError(errno);
    return nullptr;
  }
  SetLastError(0);
  // The birth time is used when statx reports it, and the status change time otherwise.
  return DateOf((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec);
}

DatePtr FolderItem::ModificationDate() const {
  struct stat info {};
  return Stat(info, followLinks_) ? DateOf(info.st_mtim.tv_sec) : nullptr;
}

bool FolderItem::SetModificationDate(const Date& date) {
  // UTIME_OMIT leaves the access time alone. The new modification time has zero nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {date.ToTimeT(), 0}};
  const int rc = utimensat(AT_FDCWD, path_.c_str(), times, followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW);
  SetLastError(rc == 0 ? 0 : errno);
  return rc == 0;
}

bool FolderItem::SetCreationDate(const Date&) {
  SetLastError(ENOTSUP, "Creation dates cannot be set on this system");
  return false;
}

FolderItemPtr FolderItem::Child(std::string_view name) const {
  if (!IsPlainChildName(name)) {
    SetLastError(EINVAL, NotPlainChildNameText(name));
    return nullptr;
  }
  SetLastError(0);
  // A child always follows links, whatever this item does.
  return FromPath(ChildPath(path_, name), true);
}

std::vector<std::string> FolderItem::ChildNames() const {
  struct stat info {};
  if (!Stat(info, followLinks_)) return {};
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ENOTDIR);
    return {};
  }
  // Adding or removing an entry changes the folder's modification time, so an unchanged inode and
  // nanosecond time lets the cached list be reused. This keeps a ChildAt walk from 1 to Count at
  // one directory read.
  const std::int64_t changeNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  if (info.st_ino == listedInode_ && changeNs == listedChangeNs_) return childNames_;
  DIR* dir = opendir(path_.c_str());
  if (dir == nullptr) {
    SetLastError(errno);
    return {};
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno set during the loop tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int rc = errno;
  closedir(dir);
  SetLastError(rc);
  if (rc != 0) return {};
  // Byte order of the names, so ChildAt indices stay the same for as long as the folder is
  // unchanged.
  std::sort(names.begin(), names.end());
  // The cache is updated only after a successful, complete read.
  childNames_ = names;
  listedInode_ = info.st_ino;
  listedChangeNs_ = changeNs;
  return names;
}

std::int64_t FolderItem::Count() const { return static_cast<std::int64_t>(ChildNames().size()); }

FolderItemPtr FolderItem::ChildAt(std::int64_t index) const {
  const auto names = ChildNames();
  if (index < 1 || index > static_cast<std::int64_t>(names.size())) {
    // A failed listing has already recorded its own error; the index text is used only when the
    // listing succeeded.
    if (lastErrorCode_ == 0) SetLastError(EINVAL, "No item at index " + std::to_string(index));
    return nullptr;
  }
  // Index 1 is names[0]. The result does not follow links.
  return FromPath(ChildPath(path_, names[static_cast<std::size_t>(index - 1)]), false);
}

bool FolderItem::CreateAsFolder(mode_t mode) {
  // The mode is reduced by the umask, and mkdir fails on any existing item.
  const int rc = mkdir(path_.c_str(), mode);
  SetLastError(rc == 0 ? 0 : errno);
  return rc == 0;
}

bool FolderItem::Delete() {
  struct stat info {};
  if (!Stat(info, false)) return false;
  // Decided by lstat, so a link to a folder is unlinked, not rmdir'd.
  const int rc = S_ISDIR(info.st_mode) ? rmdir(path_.c_str()) : unlink(path_.c_str());
  SetLastError(rc == 0 ? 0 : errno);
  return rc == 0;
}

bool FolderItem::DeleteRecursively() {
  if (path_ == "/") {
    SetLastError(EPERM, "The root folder is never deleted");
    return false;
  }
  const int rc = RemoveTree(path_);
  SetLastError(rc);
  return rc == 0;
}

int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS is taken to mean that RENAME_NOREPLACE itself is unsupported; any other error
  // is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a new link fails as one step where
  // the name is taken; folders, and file systems without links, are checked
  // and then renamed.
  struct stat info {};
  if (fstatat(fromFolder, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
    if (linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
      // The new link has already reserved the name, so removing the old name completes the move.
      return unlinkat(fromFolder, from.c_str(), 0) == 0 ? 0 : errno;
    }
    if (errno == EEXIST) return EEXIST;
  }
  if (fstatat(toFolder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

namespace {
// Where a move or copy lands: inside an existing folder, or at the path given.
std::string Destination(const FolderItem& item, const FolderItem& destination) {
  // The destination follows links when it was made by FromPath: moving "/a/f" to an existing
  // folder "/b" gives "/b/f", and to a missing "/b/g" gives "/b/g".
  return destination.IsFolder() ? ChildPath(destination.PosixPath(), item.Name()) : destination.PosixPath();
}

bool Occupied(const std::string& path) {
  struct stat info {};
  // lstat, so a dangling link still counts as occupied.
  return Lstat(path, info);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

// The root is never renamed, nor another item put in its place; false when
// neither is asked.
bool RefusedAsRoot(const FolderItem& item, const FolderItemPtr& target) {
  if (target == nullptr) throw NilObjectException("no target");
  // Refused when either side is the root.
  if (item.PosixPath() != "/" && target->PosixPath() != "/") return false;
  item.SetLastError(EINVAL, "The root folder is never renamed");
  return true;
}
}  // namespace

bool FolderItem::Rename(std::string_view newName) {
  if (!IsPlainChildName(newName) || path_ == "/") {
    SetLastError(EINVAL, NotPlainChildNameText(newName));
    return false;
  }
  // Parent is never null here, because the root was refused above.
  const std::string target = ChildPath(Parent()->PosixPath(), newName);
  const int rc = RenameNoReplace(path_, target);
  SetLastError(rc);
  if (rc == 0) path_ = target;
  return rc == 0;
}

bool FolderItem::MoveTo(const FolderItemPtr& destination) {
  if (destination == nullptr) throw NilObjectException("no destination");
  const std::string target = Destination(*this, *destination);
  int rc = RenameNoReplace(path_, target);
  if (rc == EXDEV) {
    // Another file system: copy, and delete the original only once the copy is whole.
    rc = Occupied(target) ? EEXIST : CopyTree(path_, target);
    if (rc != 0) {
      if (rc != EEXIST) RemoveTree(target);
    } else {
      // The original is deleted only after the copy is complete. If that deletion fails, the copy
      // remains and path_ keeps the old place.
      rc = RemoveTree(path_);
    }
  }
  SetLastError(rc);
  if (rc == 0) path_ = target;
  return rc == 0;
}

bool FolderItem::CopyTo(const FolderItemPtr& destination) {
  if (destination == nullptr) throw NilObjectException("no destination");
  const std::string target = Destination(*this, *destination);
  // An occupied target is refused before copying, so the cleanup after a failed copy removes only
  // what this call made.
  if (Occupied(target)) {
    SetLastError(EEXIST);
    return false;
  }
  // Compared with a trailing "/", so for "/a/b" the target "/a/b/c" is refused while "/a/bc" is
  // allowed.
  if (target.size() > path_.size() && target.compare(0, path_.size() + 1, path_ + "/") == 0) {
    SetLastError(EINVAL, "Cannot copy a folder into itself");
    return false;
  }
  const int rc = CopyTree(path_, target);
  if (rc != 0) RemoveTree(target);
  SetLastError(rc);
  return rc == 0;
}

bool FolderItem::RenameTo(const FolderItemPtr& target) {
  if (RefusedAsRoot(*this, target)) return false;
  // Across file systems this answers EXDEV, and no copy is made.
  const int rc = RenameNoReplace(path_, target->PosixPath());
  SetLastError(rc);
  if (rc == 0) path_ = target->PosixPath();
  return rc == 0;
}

bool FolderItem::RenameReplacing(const FolderItemPtr& target) {
  if (RefusedAsRoot(*this, target)) return false;
  // rename(2) itself refuses to put a file or link in a folder's place.
  const int rc = rename(path_.c_str(), target->PosixPath().c_str()) == 0 ? 0 : errno;
  SetLastError(rc);
  if (rc == 0) path_ = target->PosixPath();
  return rc == 0;
}

}  // namespace platform
