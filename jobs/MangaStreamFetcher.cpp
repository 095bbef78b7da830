#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/ChapterFetch.h"
#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"

namespace jobs {

namespace {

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
  ChapterFetch fetch(*this);
  if (!fetch.takeChapter(chapter, series)) return false;
  const std::string chapterPath = "/read/" + series + "/" + chapter + "/";
  const std::string baseAddress = services::serviceAddress(services::kMangaStreamChapterHost, chapterPath);

  PageLoopSlots loop;
  {
    // The page is dropped once its title and count are taken.
    const std::string what = "the chapter's first page";
    const std::string firstPage = fetch.readPage(baseAddress + "1", what);
    if (firstPage.empty()) return false;

    const std::string title = cut::trimmed(cut::before(cut::afterView(firstPage, "<title>"), "- Read Online"));
    // A title with nothing left after cleaning falls back to the series' name.
    if (!fetch.takeTitle(title, series, what)) return false;
    loop.pageCount = pageCountOf(firstPage, "<a href=\"" + chapterPath);
  }

  const std::string imageMarker = "<img src=\"" + services::serviceAddress(services::kMangaStreamImageHost, "/");
  // Each page's reader page names its image; one that cannot be read ends
  // the fetch.
  loop.locatePage = [&](std::int32_t p, const PageFolders& folders, PagePicture& picture) {
    const std::string reader = fetch.readPage(baseAddress + std::to_string(p), "page " + std::to_string(p) + "'s reader page");
    if (reader.empty()) return false;
    const std::string path = cut::trimmed(cut::before(cut::afterView(reader, imageMarker), "\" border=\"0\" /></a>"));
    if (path.empty()) return fail("page " + std::to_string(p) + "'s reader page names no picture");
    // The extension comes from the page: cleaned, it can only name a file
    // beside the others, never a path.
    const std::string extension =
        services::cutToBytes(services::fileNameFrom(cut::lastField(path, '.')), services::kMaxExtensionBytes);
    picture.address = services::serviceAddress(services::kMangaStreamImageHost, "/" + path);
    picture.file = fetch.pageFile(folders, p, extension);
    return picture.file != nullptr;
  };
  return fetch.runPages(loop);
}

}  // namespace jobs
