/*
 * Holds one HTTP client and a reference to its job for a chapter download. Each step reports
 * failure through the job's fail, and takeChapter and takeTitle set the job's cbzTitle. pageFile
 * and runPages build on that title and on the client.
 */
#include "jobs/ChapterFetch.h"

#include "jobs/MyComicCell.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"

namespace jobs {

// Yield is set once here, so every request of this fetch shares that setting.
ChapterFetch::ChapterFetch(MyComicCell& job) : job_(job) { client_.Yield = true; }

bool ChapterFetch::takeChapter(const std::string& chapter, const std::string& provisionalTitle) {
  // The chapter must be a decimal number; anything else ends the job before a request is made.
  if (!cut::isDecimalNumber(chapter)) {
    job_.m("Couldn't figure out the comic ID");
    return job_.fail("the address names no chapter");
  }
  job_.m("ID: " + chapter);
  job_.cbzTitle = provisionalTitle;
  return true;
}

std::string ChapterFetch::readPage(const std::string& address, const std::string& what) {
  std::string failure;
  // services::readPage fills failure, which is appended to the message as it stands.
  std::string page = services::readPage(client_, address, kTimeoutSeconds, failure);
  // An empty page counts as a failure even when the request itself succeeded.
  if (page.empty()) job_.fail(what + " could not be read" + failure);
  return page;
}

bool ChapterFetch::takeTitle(const std::string& title, const std::string& fallback, const std::string& what) {
  // An empty title fails the job, and cbzTitle keeps its provisional value.
  if (title.empty()) return job_.fail(what + " has no title");
  job_.cbzTitle = services::safeTitle(title, fallback);
  job_.t(job_.cbzTitle);
  return true;
}

platform::FolderItemPtr ChapterFetch::pageFile(const PageFolders& folders, std::int32_t p,
                                               std::string_view extension) const {
  // For title "Foo", page 3 and extension "jpg" the file is "Foo-3.jpg"; the title must already be
  // final.
  return services::childOf(folders.pages, job_.cbzTitle + "-" + std::to_string(p) + "." + std::string(extension));
}

bool ChapterFetch::runPages(PageLoopSlots& loop) {
  // The loop gets a pointer to this fetch's client, so it must finish before the fetch is
  // destroyed.
  loop.client = &client_;
  loop.headerTimeoutSeconds = kTimeoutSeconds;
  return runPageDownloadLoop(job_, loop);
}

}  // namespace jobs
