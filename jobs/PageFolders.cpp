#include "jobs/PageFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/Services.h"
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
    job.fail("the link \"" + path + "\" in the temporary folder cannot be removed: " + platform::SystemErrorText(error));
    return nullptr;
  }
  if (lstat(path.c_str(), &info) != 0) {
    const int missing = errno;
    auto folder = platform::FolderItem::FromPath(path, false);
    if (missing != ENOENT) folder->SetLastError(missing);
    // One that another job made meanwhile is checked below like one found.
    const bool made = missing == ENOENT && (folder->CreateAsFolder(0700) || folder->LastErrorCode() == EEXIST);
    if (!made || lstat(path.c_str(), &info) != 0) {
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
      const auto item = services::listedItemOf(current, name);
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

// The publication's folder for this job alone. Null, with the reason in the
// job, when another job holds it or it cannot be locked.
std::shared_ptr<PublicationLock> lockPublication(MyComicCell& job, const platform::FolderItemPtr& temporary,
                                                 const platform::FolderItem& publication) {
  const auto records = realFolder(job, temporary, publicationRecordsName(job.address()));
  if (!records) return nullptr;
  bool conflict = false;
  std::string failure;
  auto lock = PublicationLock::take(publication.PosixPath(), records->PosixPath(), conflict, failure);
  if (lock) return removeLinksWithin(job, records) ? lock : nullptr;
  job.fail(conflict ? "another job is downloading this publication (another row of this address, or another copy "
                      "of the application); restart this one when that one has ended"
                    : "the temporary folder of this publication cannot be locked: " + failure);
  return nullptr;
}

// Under the lock no job of the publication runs, so an archive still being
// built here is one whose job was killed, whatever its process.
void removeKilledArchives(const platform::FolderItemPtr& publication) {
  const int folder = open(publication->PosixPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;  // the folders made in it next say why
  Utilities::ClearLeftovers(folder, [](const std::string& name, int in) {
    struct stat info {};
    const bool archive = Utilities::IsBuildingArchiveName(name) &&
                         fstatat(in, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    return archive ? Utilities::Leftover::Gone : Utilities::Leftover::NotOurs;
  });
  close(folder);
}

// A companion a crash left behind would otherwise be packed with the pages.
void removeCompanions(const platform::FolderItemPtr& folder) {
  for (const std::string& name : folder->ChildNames())
    if (name.ends_with(ImageDownloader::kCompanionSuffix)) folder->Child(name)->Delete();
}

}  // namespace

std::string publicationFolderName(const std::string& address) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha256);
  return digest.toHex().left(32).toStdString();
}

// Beside the publication's folder, not in it: a title may name anything
// there.
std::string publicationRecordsName(const std::string& address) { return publicationFolderName(address) + ".lock"; }

PageFolders makePageFolders(MyComicCell& job) {
  PageFolders folders;
  if (!platform::IsPlainChildName(job.cbzTitle)) {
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
  auto lock = lockPublication(job, temporary, *publication);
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
