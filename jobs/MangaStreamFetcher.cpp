#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

namespace {

// Seconds without data before any request of the chapter gives up.
constexpr std::int32_t kTimeoutSeconds = 40;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields(1);
  for (const char c : text) {
    if (c == separator) fields.emplace_back();
    else fields.back().push_back(c);
  }
  return fields;
}

// Every reader page lists links to the chapter's pages, one a line, plus two
// that are not pages. The page is scanned in place from one link to the end
// of its line, so however many lines it has, counting keeps none of them.
std::int32_t pageCountOf(std::string_view firstPage, std::string_view linkMarker) {
  std::int32_t lines = 0;
  // A marker that spans a line break lies on no single line.
  if (linkMarker.find('\n') != std::string_view::npos) return -2;
  for (std::size_t from = 0; from < firstPage.size();) {
    const std::size_t found = cut::find(firstPage.substr(from), linkMarker);
    if (found == 0) break;
    ++lines;
    const std::size_t lineEnd = firstPage.find('\n', from + found - 1);
    if (lineEnd == std::string_view::npos) break;
    from = lineEnd + 1;
  }
  return lines - 2;
}

}  // namespace

bool MyComicCell::getMangaStream(const std::string& address) {
  const std::vector<std::string> fields = split(address, '/');
  // Series and chapter stand before the page number: ".../read/series/chapter/page".
  const std::string chapter = fields.size() >= 2 ? fields[fields.size() - 2] : std::string();
  const std::string series = fields.size() >= 3 ? fields[fields.size() - 3] : std::string();
  if (!cut::isDecimalNumber(chapter)) {
    m("Couldn't figure out the comic ID");
    return fail("the address names no chapter");
  }
  const std::string chapterPath = "/read/" + series + "/" + chapter + "/";
  const std::string baseAddress = services::serviceAddress(services::kMangaStreamChapterHost, chapterPath);
  m("ID: " + chapter);
  cbzTitle = series;

  platform::HttpSocket client;
  client.Yield = true;
  PageLoopSlots loop;
  std::string failure;
  {
    // The page is dropped once its title and count are taken.
    const std::string firstPage = services::readPage(client, baseAddress + "1", kTimeoutSeconds, failure);
    if (firstPage.empty()) return fail("the chapter's first page could not be read" + failure);

    const std::string title = cut::trimmed(cut::before(cut::afterView(firstPage, "<title>"), "- Read Online"));
    if (title.empty()) return fail("the chapter's first page has no title");
    // A title with nothing left after cleaning falls back to the series' name.
    cbzTitle = services::safeTitle(title, series);
    t(cbzTitle);
    loop.pageCount = pageCountOf(firstPage, "<a href=\"" + chapterPath);
  }

  const std::string imageMarker = "<img src=\"" + services::serviceAddress(services::kMangaStreamImageHost, "/");
  loop.client = &client;
  loop.headerTimeoutSeconds = kTimeoutSeconds;
  // Each page's reader page names its image; one that cannot be read ends
  // the fetch.
  loop.locatePage = [&](std::int32_t p, const PageFolders& folders, PagePicture& picture) {
    const std::string reader = services::readPage(client, baseAddress + std::to_string(p), kTimeoutSeconds, failure);
    if (reader.empty()) return fail("page " + std::to_string(p) + "'s reader page could not be read" + failure);
    const std::string path = cut::trimmed(cut::before(cut::afterView(reader, imageMarker), "\" border=\"0\" /></a>"));
    if (path.empty()) return fail("page " + std::to_string(p) + "'s reader page names no picture");
    // The extension comes from the page: cleaned, it can only name a file
    // beside the others, never a path.
    const std::string extension =
        services::cutToBytes(services::fileNameFrom(cut::lastField(path, '.')), services::kMaxExtensionBytes);
    picture.address = services::serviceAddress(services::kMangaStreamImageHost, "/" + path);
    picture.file = services::childOf(folders.pages, cbzTitle + "-" + std::to_string(p) + "." + extension);
    return picture.file != nullptr;
  };
  return runPageDownloadLoop(*this, loop);
}

}  // namespace jobs
