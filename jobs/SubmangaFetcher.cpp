#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

namespace {

// The number of entries of the reader page's page selector: the selected
// entry, then every further entry up to the selector's end. The count is at
// least 2 even when the markers are missing: the pages that do not exist are
// skipped by the header check.
std::int32_t selectorCount(std::string_view page) {
  constexpr std::string_view kEntry = "<option value=";
  constexpr std::string_view kEnd = "</select>";
  // Past the page's last selector end none follows; before it, the end that
  // counts lies ahead of the next entry. Either way no search runs beyond the
  // next entry, so a long page costs one pass.
  const std::size_t lastEnd = cut::lastPosition(page, kEnd);
  std::string_view rest = cut::afterView(page, "<option selected=\"selected\" value=\"");
  for (std::int32_t count = 2;; ++count) {
    rest = cut::afterView(rest, "<option value=\"");
    const std::size_t next = cut::find(rest, kEntry);
    const std::size_t restAt = page.size() - rest.size() + 1;  // 1-based
    if (next == 0 || lastEnd < restAt || cut::find(rest.substr(0, next - 1 + kEnd.size()), kEnd) != 0)
      return count;
  }
}

}  // namespace

bool MyComicCell::getSubmanga(const std::string& address) {
  const std::string chapter = cut::lastField(address, '/');
  if (!cut::isDecimalNumber(chapter)) {
    m("Couldn't figure out the comic ID");
    return false;
  }
  const std::string chapterAddress = "http://" + std::string(services::kSubmangaChapterHost) + "/c/" + chapter;
  m("ID: " + chapter);
  cbzTitle = chapter;

  platform::HttpSocket client;
  client.Yield = true;
  const std::string readerPage = client.Get(chapterAddress, 40);
  if (readerPage.empty()) return false;

  const std::string title = cut::before(cut::after(readerPage, "<title>"), " &mdash;");
  if (title.empty()) return false;
  // A title with nothing left after cleaning falls back to the chapter number.
  cbzTitle = services::safeTitle(title, chapter);
  t(cbzTitle);

  const std::string stem = cut::before(
      cut::after(readerPage, "<div><a href=\"" + chapterAddress + "/2\"><img src=\""), "1.jpg\"/></a>");

  PageLoopSlots loop;
  loop.pageCount = selectorCount(readerPage);
  loop.client = &client;
  loop.headerTimeoutSeconds = 40;
  loop.locatePage = [&](std::int32_t p, const PageFolders& folders, PagePicture& picture) {
    picture.address = stem + std::to_string(p) + ".jpg";
    picture.file = services::childOf(folders.pages, cbzTitle + "-" + std::to_string(p) + ".jpg");
    return picture.file != nullptr;
  };
  return runPageDownloadLoop(*this, loop);
}

}  // namespace jobs
