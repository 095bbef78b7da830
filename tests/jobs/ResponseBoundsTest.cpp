#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "ServiceFixture.h"

namespace {

// Peak resident memory of this process so far, in MiB.
long peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Every document each fetcher reads, served whole with a Content-Length:
// the pages of a Submanga chapter, of a MangaStream chapter of 40 pages and
// of a YouKioske story, and the Issuu document page and description it
// leads to.
class ResponseBounds : public ServiceFixture {
 protected:
  void serveEveryDocument() const {
    const std::string end = "</html>\n";
    put("submanga.com", "c/0123",
        "<html><head><title>Naruto: 1 &mdash; Submanga</title></head>\n<select><option selected=\"selected\" "
        "value=\"1\">1</option><option value=\"2\">2</option></select>\n<div><a href=\"http://submanga.com/c/0123/2\">"
        "<img src=\"http://img.submanga.com/p/0123/1.jpg\"/></a></div>\n" +
            end);
    for (int p = 1; p <= 2; ++p) putPicture("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg", 60, 90);
    // 40 pages: a first page cut half way lists about half of them.
    std::string first =
        "<html><head><title>One Piece 12 - Read Online</title></head>\n<a href=\"x\"><img "
        "src=\"http://img.mangastream.com/png/40x60/p1.png\" border=\"0\" /></a>\n";
    for (int i = 1; i <= 42; ++i) first += "<li><a href=\"/read/one_piece/12/" + std::to_string(i) + "\"></a></li>\n";
    put("mangastream.com", "read/one_piece/12/1", first + end);
    for (int p = 2; p <= 40; ++p)
      put("mangastream.com", "read/one_piece/12/" + std::to_string(p),
          "<html><title>x - Read Online</title>\n<a href=\"x\"><img src=\"http://img.mangastream.com/png/40x60/p" +
              std::to_string(p) + ".png\" border=\"0\" /></a>\n" + end);
    put("www.youkioske.com", "revistas/abril.html",
        "<html><div class=\"publication_title\" id=\"t\">Abril</div>\n<a id=\"id_story-4711\">x</a>\n" + end);
    put("www.youkioske.com", "modules/video_plus/video_plus.php",
        "<html><iframe frameborder=\"0\" src=\"http://issuu.com/someone/docs/abril?e=1\"></iframe>\n" + end);
    put("issuu.com", "someone/docs/abril",
        "<html><script>x.server.model = {\"loadingInfoText\":\"Abril\",\"documentId\":\"doc-9\"};</script>\n" + end);
    put("document.issuu.com", "doc-9/document.xml", "<document pageCount=\"2\"></document>");
    for (int p = 1; p <= 2; ++p) {
      putPicture("image.issuu.com", "doc-9/jpg/page_" + std::to_string(p) + "_thumb_small.jpg", 30, 40);
      putPicture("image.issuu.com", "doc-9/jpg/page_" + std::to_string(p) + ".jpg", 300, 400);
    }
  }

  // Each case's job starts with nothing saved or kept.
  void forgetEarlierRuns() const {
    std::filesystem::remove_all(scratch.Path("save"));
    std::filesystem::remove_all(temporaryFolder());
  }

  const std::string submanga = "http://submanga.com/naruto/1/0123";
  const std::string mangaStream = "http://mangastream.com/read/one_piece/12/1";
  const std::string youKioske = "http://www.youkioske.com/revistas/abril.html";
};

TEST_F(ResponseBounds, AnEndlessPageFailsTheFetchWithMemoryBounded) {
  const std::string address = "http://www.youkioske.com/endless";
  auto j = job(address);
  const long peakBefore = peakMebibytes();
  EXPECT_FALSE(j->getYouKioske(address));
  EXPECT_LT(peakMebibytes() - peakBefore, 100);
  EXPECT_EQ(j->outputCalls, 0);
}

TEST_F(ResponseBounds, AnEndlessPictureEndsAtItsLimitAndLeavesNoFile) {
  auto j = job("http://submanga.com/naruto/1/0123");
  const std::string path = scratch.Path("page.jpg");
  const long peakBefore = peakMebibytes();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(j->getPictFromURL(platform::FolderItem::FromPath(path), "http://img.submanga.com/endless?type=image/jpeg",
                              true),
            nullptr);
  // The window waits without events for a picture, but not for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_LT(peakMebibytes() - peakBefore, 100);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Every document a fetcher reads, sent without a Content-Length and cut
// where its connection closed (to HTTP/1.0 a whole answer): an HTML page
// short of its closing </html>, an XML or JSON document short of its end.
// Each fails the job with the reason; the same page sent whole without a
// length, followed by a comment, is read.
TEST_F(ResponseBounds, ADocumentCutWithoutALengthFailsTheJob) {
  serveEveryDocument();
  const std::string cutShort = ": it stops before its closing </html>";
  const struct {
    std::string address;
    std::string file;  // host/path of the document cut
    long keep;         // bytes of it sent; negative: counted from its end
    std::string reason;
  } cases[] = {
      {submanga, "submanga.com/c/0123", -8, "the chapter page could not be read" + cutShort},
      {mangaStream, "mangastream.com/read/one_piece/12/1", 1000, "the chapter's first page could not be read" + cutShort},
      {mangaStream, "mangastream.com/read/one_piece/12/2", -8, "page 2's reader page could not be read" + cutShort},
      {youKioske, "www.youkioske.com/revistas/abril.html", -8, "the publication page could not be read" + cutShort},
      {youKioske, "www.youkioske.com/modules/video_plus/video_plus.php", -8, "the player page could not be read" + cutShort},
      {youKioske, "issuu.com/someone/docs/abril", -8, "the document page could not be read" + cutShort},
      // The description short of its end.
      {youKioske, "document.issuu.com/doc-9/document.xml", -11, "Premature end of document. at line 1, column 24"},
      // Whole, without a length.
      {submanga, "submanga.com/c/0123", 0, ""},
      {mangaStream, "mangastream.com/read/one_piece/12/1", 0, ""},
      {youKioske, "issuu.com/someone/docs/abril", 0, ""},
  };
  for (const auto& c : cases) {
    forgetEarlierRuns();
    const std::string file = www() + "/" + c.file;
    std::string body = read(file);
    if (c.keep == 0) std::ofstream(file, std::ios::binary | std::ios::app) << "<!-- sent without a length -->\n";
    const long size = static_cast<long>(read(file).size());
    std::ofstream(file + ".cut") << (c.keep == 0 ? size : c.keep < 0 ? size + c.keep
                                                                     : c.keep);
    auto j = runJob(c.address);
    std::filesystem::remove(file + ".cut");
    std::ofstream(file, std::ios::binary) << body;
    if (c.reason.empty()) {
      EXPECT_EQ(j->getStatus(), "done") << c.file << ": " << j->titleText;
      EXPECT_FALSE(saved().empty()) << c.file;
      continue;
    }
    EXPECT_EQ(j->getStatus(), "Failed") << c.file;
    EXPECT_EQ(j->failReason, c.reason) << c.file;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save"))) << c.file;
  }
}

// A document counts only from an answer that carries the whole of it: a
// part of it (206), an error page or a redirect's note, each here holding
// the whole document's text, fails the job with the status, so that no job
// ends "done" with the pages a part or an error page happened to list (the
// first half of MangaStream's first page lists 17 of its 40 pages).
TEST_F(ResponseBounds, ADocumentCountsOnlyFromAnAnswerThatCarriesAllOfIt) {
  serveEveryDocument();
  const struct {
    std::string address;
    std::string file;  // host/path of the document answered so
    int status;
    std::string reason;
  } cases[] = {
      {mangaStream, "mangastream.com/read/one_piece/12/1", 206, "the chapter's first page could not be read"},
      {submanga, "submanga.com/c/0123", 404, "the chapter page could not be read"},
      {mangaStream, "mangastream.com/read/one_piece/12/2", 500, "page 2's reader page could not be read"},
      {youKioske, "www.youkioske.com/modules/video_plus/video_plus.php", 302, "the player page could not be read"},
      {youKioske, "document.issuu.com/doc-9/document.xml", 206, "the document description could not be read"},
  };
  for (const auto& c : cases) {
    forgetEarlierRuns();
    const std::string file = www() + "/" + c.file;
    const std::string body = read(file);
    const std::string sent = c.status == 206 ? body.substr(0, body.size() / 2) : body;
    std::ofstream(file + ".raw", std::ios::binary)
        << "HTTP/1.0 " << c.status << " X\r\nContent-Type: text/html\r\nLocation: /elsewhere\r\nContent-Length: "
        << sent.size() << "\r\n\r\n"
        << sent;
    auto j = runJob(c.address);
    std::filesystem::remove(file + ".raw");
    EXPECT_EQ(j->getStatus(), "Failed") << c.file;
    EXPECT_EQ(j->failReason, c.reason + ": the server answered " + std::to_string(c.status)) << c.file;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save"))) << c.file;
  }
}

}  // namespace
