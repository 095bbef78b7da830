/*
 * Gives Mac-style access to a file's resource fork and Finder info, both kept in Mac extended
 * attributes through the current attribute store. Results are OSErr codes made by negating errno
 * values. ResourceFork::Open reads the whole fork into memory, and the other calls work on that
 * copy. Flush or Close writes the copy back in one call, and only after a change. FinderInfo reads
 * and writes big-endian fields at fixed offsets of its 32 bytes.
 */
#include "platform/FileManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/ExtendedAttributes.h"

namespace platform {

namespace {
// errno 0 gives 0 and each error becomes negative; for example, errno 2 gives -2.
OSErr Result(int errorNumber) { return -static_cast<OSErr>(errorNumber); }

// Only regular files carry our Mac metadata; a link is refused for writing so
// that nothing is ever written through it.
OSErr CheckItem(const FolderItem& item, bool forWriting) {
  struct stat info {};
  if (lstat(item.PosixPath().c_str(), &info) != 0) return Result(errno);
  if (S_ISDIR(info.st_mode)) return Result(EISDIR);
  if (S_ISLNK(info.st_mode)) return forWriting ? Result(EPERM) : kNoErr;
  return S_ISREG(info.st_mode) ? kNoErr : Result(ENOTSUP);
}
}  // namespace

std::string ResultText(OSErr result) {
  if (result == kNoErr) return {};
  if (result == Result(E2BIG)) return "Resource fork too large for an extended attribute";
  if (result == Result(EPERM)) return SystemErrorText(EPERM) + " (symbolic links keep no Mac metadata)";
  if (result == Result(ENOTSUP)) return SystemErrorText(ENOTSUP) + " (the file system keeps no user attributes)";
  // ext4 answers so for attributes past the room it keeps a file, however
  // much the disk has free.
  if (result == Result(ENOSPC)) {
    return SystemErrorText(ENOSPC) + " (or no room for the file's extended attributes, about 4 KB on ext4)";
  }
  // For any other code, a negative one is a negated errno and gets the system text, while a
  // positive one is shown by number: 5 gives "error 5".
  return result < 0 ? SystemErrorText(-result) : "error " + std::to_string(result);
}

std::unique_ptr<ResourceFork> ResourceFork::Open(const FolderItem& item, Permission permission,
                                                 OSErr& result) {
  // Only a read-write open refuses a symbolic link; a read-only one reads the link's own
  // attribute.
  result = CheckItem(item, permission == Permission::ReadWrite);
  if (result != kNoErr) return nullptr;
  std::string contents;
  result = Result(CurrentAttributeStore()->Get(item.PosixPath(), kResourceForkAttribute, contents));
  // A file system without user attributes holds no fork to start from. One
  // opened for writing learns at Flush that it cannot be stored, so that its
  // writer hands over every byte first and the refusal comes last.
  if (result == Result(ENOTSUP) && permission == Permission::ReadWrite) result = kNoErr;
  if (result != kNoErr) return nullptr;
  return std::unique_ptr<ResourceFork>(new ResourceFork(item.PosixPath(), permission, std::move(contents)));
}

ResourceFork::ResourceFork(std::string path, Permission permission, std::string contents)
    : path_(std::move(path)), permission_(permission), contents_(std::move(contents)) {}

ResourceFork::~ResourceFork() { Close(); }

OSErr ResourceFork::Read(std::int64_t count, std::string& out) {
  out.clear();
  if (!open_) return Result(EBADF);
  // The end of the fork shows as success with an empty out, not as an error.
  if (count <= 0 || position_ >= contents_.size()) return kNoErr;
  // For example, a 10-byte fork at position 6 gives the last 4 bytes for Read(100) and leaves the
  // position at 10.
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), contents_.size() - position_);
  out.assign(contents_, position_, n);
  position_ += n;
  return kNoErr;
}

OSErr ResourceFork::Write(std::string_view data) {
  if (!open_ || permission_ != Permission::ReadWrite) return Result(EBADF);
  if (data.empty()) return kNoErr;
  // The limit applies to the end the write would reach, and a refused write changes nothing.
  if (position_ + data.size() > kMaxResourceForkSize) return Result(E2BIG);
  // position_ never passes the size, since SetPosition refuses that and SetEOF clamps, so this
  // resize leaves no gap; replace overwrites its zero fill at once.
  if (contents_.size() < position_ + data.size()) contents_.resize(position_ + data.size(), '\0');
  contents_.replace(position_, data.size(), data);
  position_ += data.size();
  dirty_ = true;
  return kNoErr;
}

OSErr ResourceFork::GetEOF(std::uint64_t& length) const {
  length = contents_.size();
  return open_ ? kNoErr : Result(EBADF);
}

OSErr ResourceFork::SetEOF(std::uint64_t length) {
  if (!open_ || permission_ != Permission::ReadWrite) return Result(EBADF);
  if (length > kMaxResourceForkSize) return Result(E2BIG);
  if (length != contents_.size()) {
    contents_.resize(length, '\0');
    dirty_ = true;
  }
  // For example, position 8 after SetEOF(5) becomes 5.
  position_ = std::min<std::uint64_t>(position_, length);
  return kNoErr;
}

OSErr ResourceFork::GetPosition(std::uint64_t& position) const {
  position = position_;
  return open_ ? kNoErr : Result(EBADF);
}

OSErr ResourceFork::SetPosition(std::uint64_t position) {
  if (!open_) return Result(EBADF);
  if (position > contents_.size()) return Result(EINVAL);
  position_ = position;
  return kNoErr;
}

OSErr ResourceFork::Flush() {
  if (!open_) return Result(EBADF);
  if (!dirty_) return kNoErr;
  // An emptied fork removes the attribute instead of storing zero bytes.
  const auto store = CurrentAttributeStore();
  // One call replaces the whole attribute, so a failure leaves the old fork intact.
  const int rc = contents_.empty() ? store->Remove(path_, kResourceForkAttribute)
                                   : store->Set(path_, kResourceForkAttribute, contents_);
  // On failure dirty_ stays set, so a later Flush tries the same contents again.
  if (rc == 0) dirty_ = false;
  return Result(rc);
}

OSErr ResourceFork::Close() {
  if (!open_) return Result(EBADF);
  // The fork closes even when Flush fails, and unwritten contents are then dropped; the destructor
  // ignores this result.
  const OSErr result = Flush();
  open_ = false;
  contents_.clear();
  return result;
}

std::string FinderInfo::Type() const {
  const bool none = std::all_of(bytes.begin(), bytes.begin() + 4, [](auto b) { return b == 0; });
  return none ? std::string() : std::string(bytes.begin(), bytes.begin() + 4);
}

std::string FinderInfo::Creator() const {
  const bool none = std::all_of(bytes.begin() + 4, bytes.begin() + 8, [](auto b) { return b == 0; });
  return none ? std::string() : std::string(bytes.begin() + 4, bytes.begin() + 8);
}

namespace {
void SetCode(std::array<std::uint8_t, 32>& bytes, std::size_t at, std::string_view code) {
  for (std::size_t i = 0; i < 4; ++i) {
    // A shorter code is padded with zeros and a longer one is cut to four bytes, so an empty code
    // clears the field, which then reads back as "".
    bytes[at + i] = i < code.size() ? static_cast<std::uint8_t>(code[i]) : 0;
  }
}
std::uint16_t Get16(const std::array<std::uint8_t, 32>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(LoadUnsigned(bytes.data() + at, 2, false));
}
void Set16(std::array<std::uint8_t, 32>& bytes, std::size_t at, std::uint16_t value) {
  StoreUnsigned(bytes.data() + at, 2, false, value);
}
}  // namespace

void FinderInfo::SetType(std::string_view code) { SetCode(bytes, 0, code); }
void FinderInfo::SetCreator(std::string_view code) { SetCode(bytes, 4, code); }
std::uint16_t FinderInfo::FinderFlags() const { return Get16(bytes, 8); }
void FinderInfo::SetFinderFlags(std::uint16_t flags) { Set16(bytes, 8, flags); }
std::uint16_t FinderInfo::ExtendedFlags() const { return Get16(bytes, 24); }
void FinderInfo::SetExtendedFlags(std::uint16_t value) { Set16(bytes, 24, value); }
bool FinderInfo::IsEmpty() const {
  return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
}

OSErr GetFinderInfo(const FolderItem& item, FinderInfo& info) {
  // Reset first, so that a missing attribute, a failed read or a value of the wrong size all leave
  // info all zeros.
  info = FinderInfo();
  std::string value;
  const OSErr result = Result(CurrentAttributeStore()->Get(item.PosixPath(), kFinderInfoAttribute, value));
  // A value of another size is not ours to interpret; treat it as none.
  if (result == kNoErr && value.size() == info.bytes.size()) {
    std::memcpy(info.bytes.data(), value.data(), value.size());
  }
  return result;
}

OSErr SetFinderInfo(const FolderItem& item, const FinderInfo& info) {
  struct stat status {};
  if (lstat(item.PosixPath().c_str(), &status) != 0) return Result(errno);
  // Unlike CheckItem, this does not refuse a directory or other non-regular item.
  if (S_ISLNK(status.st_mode)) return Result(EPERM);
  const auto store = CurrentAttributeStore();
  if (info.IsEmpty()) return Result(store->Remove(item.PosixPath(), kFinderInfoAttribute));
  return Result(store->Set(item.PosixPath(), kFinderInfoAttribute,
                           std::string_view(reinterpret_cast<const char*>(info.bytes.data()), info.bytes.size())));
}

OSErr SetCatalogDates(FolderItem& item, const Date* creation, const Date* modification) {
  if (modification != nullptr && !item.SetModificationDate(*modification)) {
    return Result(item.LastErrorCode());
  }
  // A creation date always gives ENOTSUP, but only after any modification date has been set.
  return creation != nullptr ? Result(ENOTSUP) : kNoErr;
}

}  // namespace platform
