#include "jobs/PageFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/Utilities.h"
#include "platform/Exceptions.h"
#include "platform/SpecialFolders.h"

namespace jobs {
namespace {

// The folder `name` in `parent` as a real folder of this user, made when
// missing. A link in its place would lead the job's writes and removals
// elsewhere: the link goes (never its target) and the folder is made.
// Anything else in its place fails the job. The item returned does not
// follow links.
platform::FolderItemPtr realFolder(MyComicCell& job, const platform::FolderItemPtr& parent,
                                   const std::string& name) {
  const auto named = parent ? parent->Child(name) : nullptr;
  if (!named) {
    job.fail("no temporary folder can be named \"" + name + "\"");
    return nullptr;
  }
  const std::string& path = named->PosixPath();
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && unlink(path.c_str()) != 0) {
    const int error = errno;
    job.fail("the link \"" + path + "\" in the temporary folder cannot be removed: " + std::strerror(error));
    return nullptr;
  }
  if (lstat(path.c_str(), &info) != 0) {
    const int missing = errno;
    auto folder = platform::FolderItem::FromPath(path, false);
    if (missing != ENOENT) folder->SetLastError(missing);
    if (missing != ENOENT || !folder->CreateAsFolder(0700) || lstat(path.c_str(), &info) != 0) {
      if (folder->LastErrorCode() == 0) folder->SetLastError(errno);
      job.fail("the temporary folder \"" + name + "\" cannot be made: " + folder->LastErrorText());
      return nullptr;
    }
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    job.fail("\"" + path + "\" is in the way of a temporary folder: it is no folder of this user");
    return nullptr;
  }
  return platform::FolderItem::FromPath(path, false);
}

// The publication's folder for this job alone: an advisory lock on the
// folder itself, opened without following a link. Null, with the reason in
// the job, when another job holds it.
std::shared_ptr<PublicationLock> lockPublication(MyComicCell& job, const platform::FolderItem& publication) {
  const int descriptor = open(publication.PosixPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    job.fail("the temporary folder of this publication cannot be opened: " + std::string(std::strerror(error)));
    return nullptr;
  }
  auto lock = std::make_shared<PublicationLock>(descriptor);
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    job.fail(error == EWOULDBLOCK
                 ? "another job is downloading this publication (another row of this address, or another copy "
                   "of the application); restart this one when that one has ended"
                 : "the temporary folder of this publication cannot be locked: " +
                       std::string(std::strerror(error)));
    return nullptr;
  }
  return lock;
}

// Under the lock no job of the publication runs, so an archive still being
// built here is one whose job was killed.
void removeKilledArchives(const platform::FolderItemPtr& publication) {
  for (const std::string& name : publication->ChildNames()) {
    if (!Utilities::IsBuildingArchiveName(name)) continue;
    const auto item = platform::FolderItem::FromPath(publication->PosixPath() + "/" + name, false);
    if (!item->IsFolder()) item->Delete();
  }
}

// A companion a crash left behind would otherwise be packed with the pages.
void removeCompanions(const platform::FolderItemPtr& folder) {
  for (const std::string& name : folder->ChildNames())
    if (name.ends_with(ImageDownloader::kCompanionSuffix)) folder->Child(name)->Delete();
}

// Links anywhere below `folder` are removed, never followed: whatever a
// job reads, packs or leaves behind then lies inside its folders.
bool removeLinksWithin(MyComicCell& job, const platform::FolderItemPtr& folder) {
  std::vector<std::string> pending{folder->PosixPath()};
  while (!pending.empty()) {
    const auto current = platform::FolderItem::FromPath(pending.back(), false);
    pending.pop_back();
    const std::vector<std::string> names = current->ChildNames();
    if (current->LastErrorCode() != 0)
      return job.fail("the temporary folder \"" + current->PosixPath() + "\" cannot be read: " +
                      current->LastErrorText());
    for (const std::string& name : names) {
      const auto item = platform::FolderItem::FromPath(current->PosixPath() + "/" + name, false);
      const std::uint32_t mode = item->LstatMode();
      if (S_ISDIR(mode)) {
        pending.push_back(item->PosixPath());
      } else if (S_ISLNK(mode) && !item->Delete()) {
        return job.fail("the link \"" + item->PosixPath() + "\" in the temporary folder cannot be removed: " +
                        item->LastErrorText());
      }
    }
  }
  return true;
}

}  // namespace

bool isSafeItemName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string publicationFolderName(const std::string& address) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha256);
  return digest.toHex().left(32).toStdString();
}

PublicationLock::~PublicationLock() { close(descriptor_); }

PageFolders makePageFolders(MyComicCell& job) {
  PageFolders folders;
  if (!isSafeItemName(job.cbzTitle)) {
    job.fail("no temporary folder can be named after \"" + job.cbzTitle + "\"");
    return folders;
  }
  platform::FolderItemPtr temporary;
  try {
    temporary = platform::TemporaryFolder();
  } catch (const platform::IOException& refused) {
    job.fail(refused.Message());
    return folders;
  }
  const auto publication = realFolder(job, temporary, publicationFolderName(job.address()));
  if (!publication) return folders;
  auto lock = lockPublication(job, *publication);
  if (!lock) return folders;
  removeKilledArchives(publication);
  if (!removeLinksWithin(job, publication)) return folders;
  folders.pages = realFolder(job, publication, job.cbzTitle);
  folders.thumbs = folders.pages ? realFolder(job, publication, job.cbzTitle + "-thumbs") : nullptr;
  if (!folders.pages || !folders.thumbs) return {};
  folders.publication = publication;
  folders.lock = std::move(lock);
  job.thumbDir = folders.thumbs;
  for (const auto& folder : {folders.pages, folders.thumbs}) removeCompanions(folder);
  return folders;
}

bool removeLinks(MyComicCell& job, const PageFolders& folders) {
  return removeLinksWithin(job, folders.publication);
}

}  // namespace jobs
