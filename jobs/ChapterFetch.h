#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/PageDownloadLoop.h"
#include "jobs/PageFolders.h"
#include "platform/FolderItem.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

class MyComicCell;

// What the two chapter services (MangaStream, Submanga) share: a chapter
// named by its number in the address, one client that runs the events while
// it waits, one timeout for every request and header check, the job named
// after the title on its first page, and each page saved as
// "<title>-<page>.<extension>" in the pages folder. Every failure ends the
// job through MyComicCell::fail with its reason.
class ChapterFetch {
 public:
  // Seconds without data before any request of the chapter gives up.
  static constexpr std::int32_t kTimeoutSeconds = 40;

  explicit ChapterFetch(MyComicCell& job);

  // Takes the chapter number the address gave, and names the job
  // provisionalTitle until a page gives its title; false, the job failed,
  // when the address names no chapter.
  bool takeChapter(const std::string& chapter, const std::string& provisionalTitle);

  // The page at address; empty, the job failed ("<what> could not be read"
  // and why), when it cannot be read whole.
  std::string readPage(const std::string& address, const std::string& what);

  // Names the job after the title read from the page `what`, cleaned (the
  // fallback when nothing is left); false, the job failed, when the page
  // had none.
  bool takeTitle(const std::string& title, const std::string& fallback, const std::string& what);

  // The file page p is saved to.
  platform::FolderItemPtr pageFile(const PageFolders& folders, std::int32_t p, std::string_view extension) const;

  // Runs the page loop with this fetch's client and timeout.
  bool runPages(PageLoopSlots& loop);

 private:
  MyComicCell& job_;
  platform::HttpSocket client_;
};

}  // namespace jobs
