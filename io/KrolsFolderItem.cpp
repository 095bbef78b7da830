#include "io/KrolsFolderItem.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DynamicLibrary.h"
#include "platform/Exceptions.h"

namespace io {

namespace {

// Cleared for the rest of the run the first time lchmod cannot be found.
bool has_lchmod = true;

const platform::FolderItemPtr& nonNull(const platform::FolderItemPtr& file) {
  if (!file) {
    throw platform::NilObjectException();
  }
  return file;
}

}  // namespace

KrolsFolderItem::KrolsFolderItem(const platform::FolderItemPtr& file)
    : platform::FolderItem(nonNull(file)->PosixPath(), nonNull(file)->FollowsLinks()) {
  if (const auto* other = dynamic_cast<const KrolsFolderItem*>(file.get())) {
    mIsAlias = other->mIsAlias;
    mIsSymlink = other->mIsSymlink;
    mPath = other->mPath;
    mMode = other->mMode;
    mNeedsUpdate = other->mNeedsUpdate;
  }
}

void KrolsFolderItem::update() {
  SetLastError(0);
  mPath = PosixPath();
  struct stat info {};
  if (::lstat(mPath.c_str(), &info) != 0) {
    SetLastError(errno);
    return;  // stays stale: the item may be created later
  }
  mMode = static_cast<std::uint16_t>(info.st_mode);
  mIsSymlink = S_ISLNK(info.st_mode);
  if (!mIsSymlink) {
    mIsAlias = IsAlias();
  }
  mNeedsUpdate = false;
}

void KrolsFolderItem::refreshIfStale() {
  if (mNeedsUpdate) {
    update();
  }
}

bool KrolsFolderItem::IsMacAlias() {
  refreshIfStale();
  return mIsAlias;
}

bool KrolsFolderItem::IsSymlink() {
  refreshIfStale();
  return mIsSymlink;
}

std::string KrolsFolderItem::UnixPath() {
  refreshIfStale();
  return mPath;
}

std::uint16_t KrolsFolderItem::UnixStatMode() {
  refreshIfStale();
  return mMode;
}

std::uint16_t KrolsFolderItem::UnixPermissions() {
  return static_cast<std::uint16_t>(UnixStatMode() & 07777);
}

// lchmod is looked up at run time so that a C library without it still runs;
// then chmod serves plain items and a link is left as it is. glibc's lchmod
// refuses a link (EOPNOTSUPP) rather than following it, which the error code
// reports.
void KrolsFolderItem::SetUnixPermissions(std::uint16_t mode) {
  mode &= 07777;
  refreshIfStale();
  int error = 0;
  if (has_lchmod) {
    try {
      auto lchmod = platform::LoadFunctionAs<int(const char*, mode_t)>(platform::kSystemLibrary,
                                                                       "lchmod");
      error = lchmod(mPath.c_str(), mode) == 0 ? 0 : errno;
    } catch (const platform::FunctionNotFoundException&) {
      has_lchmod = false;
    }
  }
  if (!has_lchmod && !IsSymlink()) {
    error = ::chmod(mPath.c_str(), mode) == 0 ? 0 : errno;
  }
  SetLastError(error);
  mNeedsUpdate = true;
}

void KrolsFolderItem::CreateSymlink(const std::string& target) {
  refreshIfStale();
  const int result = ::symlink(target.c_str(), mPath.c_str());
  SetLastError(result != 0 ? errno : 0);
  mNeedsUpdate = true;
}

bool KrolsFolderItem::Delete() {
  bool deleted = false;
  if (IsSymlink()) {
    try {
      auto unlinkFn = platform::LoadFunctionAs<int(const char*)>(platform::kSystemLibrary, "unlink");
      deleted = unlinkFn(mPath.c_str()) == 0;
      SetLastError(deleted ? 0 : errno);
    } catch (const platform::FunctionNotFoundException&) {
      SetLastError(ENOSYS);
    }
  } else {
    deleted = platform::FolderItem::Delete();
  }
  mNeedsUpdate = true;
  return deleted;
}

platform::MemoryBlockPtr KrolsFolderItem::FSRefOfFolderItem(const platform::FolderItemPtr& file) {
  if (!nonNull(file)->Exists()) {
    return nullptr;
  }
  return std::make_shared<platform::MemoryBlock>(file->PosixPath());
}

void KrolsFolderItem::ForgetMissingFunctionsForTesting() {
  has_lchmod = true;
}

bool KrolsFolderItem::SameFolderItem(const platform::FolderItemPtr& a, const platform::FolderItemPtr& b) {
  return platform::FolderItem::SameItem(a, b);
}

}  // namespace io
