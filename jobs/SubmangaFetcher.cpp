#include <cstdint>
#include <string>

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
std::int32_t selectorCount(const std::string& page) {
  std::int32_t count = 1;  // the selected entry
  std::string rest = cut::after(page, "<option selected=\"selected\" value=\"");
  for (;;) {
    rest = cut::after(rest, "<option value=\"");
    ++count;
    const std::size_t next = cut::find(rest, "<option value=");
    if (next == 0 || cut::find(rest, "</select>") < next) return count;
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
