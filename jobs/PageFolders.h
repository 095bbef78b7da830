#pragma once

#include <memory>
#include <string>

#include "jobs/PublicationLock.h"
#include "platform/FolderItem.h"

namespace jobs {

class MyComicCell;

// The two temporary folders of a job: the pages folder (named after the
// title) and the thumbs folder (the title followed by "-thumbs"). Both lie
// in the publication's own folder, named from the job's address, so that two
// publications of the same title never share pages. The publication's
// folder is one job's at a time (PublicationLock): while a PageFolders holds
// its lock, another job of that address is refused its folders.
struct PageFolders {
  // Both items are real folders (checked without following links) and do
  // not follow links themselves: a folder swapped for a link later reads as
  // no folder, never as the link's target.
  platform::FolderItemPtr pages;
  platform::FolderItemPtr thumbs;
  // The publication's folder, which holds both.
  platform::FolderItemPtr publication;
  std::shared_ptr<PublicationLock> lock;
};

// The job's pages folder and thumbs folder below the temporary folder,
// created when missing; sets job.thumbDir. A link found where one of the
// job's folders belongs is removed (never what it points to) and a real
// folder made there. Folders are null, and job.failReason says why, when the
// title is unsafe, the temporary folder is refused, another job holds the
// publication's folder or it cannot be locked, a folder cannot be made or
// read, something else than a folder of this user stands in its place, or a
// link in it cannot be removed. Archives that killed runs left in the
// publication's folder are removed, and so are links anywhere in it (never
// followed) and the downloads' companion files a crash left in the two
// folders.
PageFolders makePageFolders(MyComicCell& job);

// Removes the links that appeared anywhere in the publication's folder
// since the folders were made, never following one. False, with the reason
// in job.failReason, when one cannot be removed or a folder read.
bool removeLinks(MyComicCell& job, const PageFolders& folders);

// The name of the folder that holds the folders of the publication at
// `address`, and of the one beside it that holds its lock's records.
std::string publicationFolderName(const std::string& address);
std::string publicationRecordsName(const std::string& address);

}  // namespace jobs
