#include "jobs/SubmangaFetcher.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/ChapterFetch.h"
#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"

namespace jobs {

namespace {

// Where one marker next occurs in the page, found without regard to case.
// The answer is kept until the scan moves past it, and a marker found
// nowhere ahead is never looked for again, so however the scan advances each
// character of the page is searched at most once for each marker.
class NextMarker {
 public:
  NextMarker(std::string_view page, std::string_view marker) : page_(page), marker_(marker) {}

  // The first position (from 0) of the marker at or after `from`; npos when
  // none follows.
  std::size_t from(std::size_t position) {
    if (!searched_ || (at_ != std::string_view::npos && at_ < position)) {
      const std::size_t found = cut::find(page_.substr(std::min(position, page_.size())), marker_);
      at_ = found == 0 ? std::string_view::npos : position + found - 1;
      searched_ = true;
    }
    return at_;
  }

  // Where the text after the first marker at or after `position` starts; as
  // with the cuts, an absent marker still moves past as many characters as
  // the marker has, less one.
  std::size_t after(std::size_t position) {
    const std::size_t at = from(position);
    const std::size_t start = at == std::string_view::npos ? position + marker_.size() - 1 : at + marker_.size();
    return std::min(start, page_.size());
  }

 private:
  std::string_view page_;
  std::string_view marker_;
  std::size_t at_ = std::string_view::npos;
  bool searched_ = false;
};

}  // namespace

namespace submanga {

std::int32_t pageCount(std::string_view readerPage) {
  NextMarker selected(readerPage, "<option selected=\"selected\" value=\"");
  NextMarker quotedEntry(readerPage, "<option value=\"");
  NextMarker entry(readerPage, "<option value=");
  NextMarker end(readerPage, "</select>");
  std::size_t rest = selected.after(0);
  for (std::int32_t count = 2;; ++count) {
    rest = quotedEntry.after(rest);
    const std::size_t nextEntry = entry.from(rest);
    const std::size_t nextEnd = end.from(rest);
    // The selector ends before its next entry, or no entry follows.
    if (nextEntry == std::string_view::npos || nextEnd == std::string_view::npos || nextEnd < nextEntry)
      return count;
  }
}

}  // namespace submanga

bool MyComicCell::getSubmanga(const std::string& address) {
  const std::string chapter = cut::lastField(address, '/');
  ChapterFetch fetch(*this);
  if (!fetch.takeChapter(chapter, chapter)) return false;
  const std::string chapterAddress = services::serviceAddress(services::kSubmangaChapterHost, "/c/" + chapter);

  PageLoopSlots loop;
  std::string stem;
  {
    // The page is dropped once its title, count and stem are taken.
    const std::string what = "the chapter page";
    const std::string readerPage = fetch.readPage(chapterAddress, what);
    if (readerPage.empty()) return false;

    const std::string title = cut::before(cut::afterView(readerPage, "<title>"), " &mdash;");
    // A title with nothing left after cleaning falls back to the chapter number.
    if (!fetch.takeTitle(title, chapter, what)) return false;

    stem = cut::before(cut::afterView(readerPage, "<div><a href=\"" + chapterAddress + "/2\"><img src=\""),
                       "1.jpg\"/></a>");
    loop.pageCount = submanga::pageCount(readerPage);
  }
  loop.locatePage = [&](std::int32_t p, const PageFolders& folders, PagePicture& picture) {
    picture.address = stem + std::to_string(p) + ".jpg";
    picture.file = fetch.pageFile(folders, p, "jpg");
    return picture.file != nullptr;
  };
  return fetch.runPages(loop);
}

}  // namespace jobs
