#include <sys/resource.h>

#include "ServiceFixture.h"
#include "jobs/Services.h"

namespace {

constexpr const char* kAddress = "http://issuu.com/someone/docs/mag";

// Peak resident memory of this process so far, in MiB.
long peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

class IssuuFetcher : public ServiceFixture {
 protected:
  void putDocumentPage(const std::string& model) const {
    put("issuu.com", "someone/docs/mag", "<html><script>window.app.server.model = " + model + ";\nvar other = {};</script></html>");
  }
  void putDescription(const std::string& xml) const {
    put("document.issuu.com", "doc-1/document.xml", xml);
  }
  void putPages(int count) const {
    for (int p = 1; p <= count; ++p) {
      putPicture("image.issuu.com", "doc-1/jpg/page_" + std::to_string(p) + "_thumb_small.jpg", 30, 40);
      putPicture("image.issuu.com", "doc-1/jpg/page_" + std::to_string(p) + ".jpg", 300, 400);
    }
  }
};

TEST_F(IssuuFetcher, DownloadsEveryPageAndHandsThePagesFolderOn) {
  putDocumentPage(R"json({"loadingInfoText":"My: Mag (1)","documentId":"doc-1"})json");
  putDescription("<?xml version=\"1.0\"?>\n<!-- pages -->\n<document pageCount=\"3.5\" title=\"x\"/>");
  putPages(3);
  auto j = job(kAddress);
  EXPECT_TRUE(j->getIssuu(kAddress));
  EXPECT_EQ(j->cbzTitle, "My Mag 1");
  EXPECT_EQ(j->outputCalls, 1);
  EXPECT_EQ(j->outputPageCount, 3);
  EXPECT_EQ(j->outputFolder, "My Mag 1");
  EXPECT_EQ(j->outputFiles, (std::vector<std::string>{"My Mag 1-1.jpg", "My Mag 1-2.jpg", "My Mag 1-3.jpg"}));
  EXPECT_EQ(filesIn("My Mag 1-thumbs", kAddress),
            (std::vector<std::string>{"My Mag 1-1-thumb.jpg", "My Mag 1-2-thumb.jpg", "My Mag 1-3-thumb.jpg"}));
  EXPECT_TRUE(requested("GET issuu.com/someone/docs/mag"));
  EXPECT_TRUE(requested("GET document.issuu.com/doc-1/document.xml"));
  EXPECT_TRUE(requested("HEAD image.issuu.com/doc-1/jpg/page_2_thumb_small.jpg"));
}

// A whole job through the output step: the archive holds every full page,
// byte for byte, and no thumbnail.
TEST_F(IssuuFetcher, AJobThatEndsDoneSavedEveryFullPageByteForByte) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"2\"/>");
  putPages(2);
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  EXPECT_EQ(saved(), (std::vector<std::string>{"Mag.cbz:Mag/Mag-1.jpg", "Mag.cbz:Mag/Mag-2.jpg"}));
  for (int p = 1; p <= 2; ++p)
    EXPECT_EQ(savedBytes("Mag.cbz:Mag/Mag-" + std::to_string(p) + ".jpg"),
              served("image.issuu.com", "doc-1/jpg/page_" + std::to_string(p) + ".jpg"));
}

// An image host that takes only GET (HEAD answers 405 or 501): each GET
// answers the header check of its picture and is that picture, thumbnail
// and page alike; a restarted job asks again, and a page the service
// changed meanwhile is saved as it is now.
TEST_F(IssuuFetcher, AnImageHostThatRefusesHeadServesEveryPageByItsGet) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"2\"/>");
  putPages(2);
  for (int p = 1; p <= 2; ++p) {
    const std::string stem = "doc-1/jpg/page_" + std::to_string(p);
    put("image.issuu.com", stem + "_thumb_small.jpg.head.raw", "HTTP/1.0 405 Method Not Allowed\r\n\r\n");
    put("image.issuu.com", stem + ".jpg.head.raw", "HTTP/1.0 501 Not Implemented\r\n\r\n");
  }
  const auto expectSaved = [&](const char* run) {
    EXPECT_EQ(saved(), (std::vector<std::string>{"Mag.cbz:Mag/Mag-1.jpg", "Mag.cbz:Mag/Mag-2.jpg"})) << run;
    for (int p = 1; p <= 2; ++p)
      EXPECT_EQ(savedBytes("Mag.cbz:Mag/Mag-" + std::to_string(p) + ".jpg"),
                served("image.issuu.com", "doc-1/jpg/page_" + std::to_string(p) + ".jpg"))
          << run << ", page " << p;
    const auto seen = requests();
    for (const std::string picture : {"1_thumb_small", "1", "2_thumb_small", "2"})
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET image.issuu.com/doc-1/jpg/page_" + picture + ".jpg"), 1)
          << run << ", " << picture;
  };
  auto first = runJob(kAddress);
  EXPECT_EQ(first->getStatus(), "done") << first->titleText;
  expectSaved("first run");

  putPicture("image.issuu.com", "doc-1/jpg/page_2_thumb_small.jpg", 31, 40);
  putPicture("image.issuu.com", "doc-1/jpg/page_2.jpg", 310, 400);
  std::filesystem::remove_all(scratch.Path("save"));
  server->ForgetRequests();
  auto again = runJob(kAddress);
  EXPECT_EQ(again->getStatus(), "done") << again->titleText;
  expectSaved("restarted");
}

TEST_F(IssuuFetcher, WithoutATitleOfItsOwnTheJobKeepsItsNameAsAFileName) {
  for (const char* title : {"", "No Title", "???"}) {
    putDocumentPage(std::string(R"json({"loadingInfoText":")json") + title + R"json(","documentId":"doc-1"})json");
    putDescription("<document pageCount=\"1\"/>");
    putPages(1);
    auto j = job(kAddress);
    EXPECT_TRUE(j->getIssuu(kAddress)) << title;
    const std::string expected = std::string(title) == "???" ? "doc-1" : "httpissuu.comsomeonedocsmag";
    EXPECT_EQ(j->cbzTitle, expected) << title;
    EXPECT_EQ(j->outputFolder, expected) << title;
    EXPECT_EQ(j->outputPageCount, 1) << title;
  }
}

TEST_F(IssuuFetcher, PageCountIsTheLeadingNumberOfTheDocumentElement) {
  const struct {
    const char* xml;
    int pages;
  } cases[] = {
      {"<?xml version=\"1.0\"?><?style x?><document pageCount=\"2\"/>", 2},
      {"<document pageCount=\"\"/>", 0},
      {"<document pageCount=\"many\"/>", 0},
      {"<DOCUMENT pageCount=\"1\"/>", 1},
      {"<other pageCount=\"2\"/>", 0},
      {"<document PAGECOUNT=\"2\"/>", 0},
  };
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putPages(2);
  for (const auto& c : cases) {
    putDescription(c.xml);
    auto j = job(kAddress);
    // Without a page count there is nothing to save: the job fails.
    EXPECT_EQ(j->getIssuu(kAddress), c.pages > 0) << c.xml;
    EXPECT_EQ(j->outputPageCount, c.pages > 0 ? c.pages : -1) << c.xml;
    if (c.pages == 0) {
      EXPECT_EQ(j->failReason, "no pages found") << c.xml;
    }
  }
}

// A description as long as a page may be, of millions of tiny elements, is
// read through for its page count without a node kept for each element.
TEST_F(IssuuFetcher, ADescriptionOfMillionsOfElementsCostsNoMoreThanItsSize) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putPages(2);
  const std::string open = "<document pageCount=\"2\">", close = "</document>";
  std::string elements;
  const std::size_t limit = platform::HttpSocket::Limits{}.textBytes;
  elements.reserve(limit);
  while (elements.size() + open.size() + close.size() + 4 <= limit) elements += "<p/>";
  putDescription(open + elements + close);
  elements = std::string();
  const long before = peakMebibytes();
  auto j = job(kAddress);
  EXPECT_TRUE(j->getIssuu(kAddress)) << j->failReason;
  EXPECT_EQ(j->outputPageCount, 2);
  EXPECT_LT(peakMebibytes() - before, 160);
}

// The reader's reason for a broken description quotes the encoding it
// names, here a MiB long: the failed row shows the start of the reason, not
// a text it would lay out again at every repaint.
TEST_F(IssuuFetcher, AReasonQuotingWhatTheServerSentIsCutWhereTheRowShowsIt) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putPages(2);
  putDescription("<?xml version=\"1.0\" encoding=\"" + std::string(1 << 20, 'x') + "\"?><document pageCount=\"2\"/>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_NE(j->failReason.find("xxxx"), std::string::npos) << j->failReason;
  EXPECT_LE(j->failReason.size(), jobs::services::kMaxReasonBytes);
  EXPECT_TRUE(j->failReason.ends_with("\u2026"));
  EXPECT_EQ(j->titleText, "(ERROR: Click to restart) Mag: " + j->failReason);
  EXPECT_TRUE(saved().empty());
}

TEST_F(IssuuFetcher, BrokenPagesEndTheJobWithoutOutput) {
  const struct {
    const char* why;
    const char* page;  // nullptr: no document page at all
    const char* description;
  } cases[] = {
      {"empty page", "", "<document pageCount=\"1\"/>"},
      {"no data model", "<html>nothing</html>", "<document pageCount=\"1\"/>"},
      {"model without end", "x.server.model = {\"documentId\":\"doc-1\"}", "<document pageCount=\"1\"/>"},
      {"end inside a text value", "x.server.model = {\"loadingInfoText\":\"a};b\",\"documentId\":\"doc-1\"};",
       "<document pageCount=\"1\"/>"},
      {"no document id", "x.server.model = {\"loadingInfoText\":\"a\"};", "<document pageCount=\"1\"/>"},
      {"no title key", "x.server.model = {\"documentId\":\"doc-1\"};", "<document pageCount=\"1\"/>"},
      {"empty description", "x.server.model = {\"loadingInfoText\":\"a\",\"documentId\":\"doc-1\"};", ""},
      {"malformed description", "x.server.model = {\"loadingInfoText\":\"a\",\"documentId\":\"doc-1\"};",
       "<document pageCount=\"1\">"},
  };
  for (const auto& c : cases) {
    put("issuu.com", "someone/docs/mag", c.page);
    putDescription(c.description);
    auto j = job(kAddress);
    EXPECT_FALSE(j->getIssuu(kAddress)) << c.why;
    EXPECT_EQ(j->outputCalls, 0) << c.why;
  }
}

TEST_F(IssuuFetcher, AFullPageThatNeverArrivesEndsTheJobAfterFiveTries) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"3\"/>");
  putPages(3);
  std::filesystem::remove(www() + "/image.issuu.com/doc-1/jpg/page_2.jpg");
  auto j = job(kAddress);
  EXPECT_FALSE(j->getIssuu(kAddress));
  EXPECT_EQ(j->titleText, "Mag - 2 of 3 (ERROR)");
  // The job's reason is the last try's.
  EXPECT_EQ(j->failReason, "page 2 of 3: the server answered 404");
  EXPECT_EQ(j->outputCalls, 0);
  EXPECT_EQ(filesIn("Mag", kAddress).front(), "Mag-1.jpg");
  EXPECT_TRUE(requested("GET image.issuu.com/doc-1/jpg/page_2.jpg"));
  EXPECT_FALSE(requested("HEAD image.issuu.com/doc-1/jpg/page_3_thumb_small.jpg"));
}

// A thumbnail the service lacks says nothing of its page: page 2's full
// page is there and is saved (behind a placeholder tile), while page 3,
// whose full page is a page that is no picture, is left out.
TEST_F(IssuuFetcher, APageWhoseThumbnailIsMissingIsStillSaved) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"3\"/>");
  putPages(3);
  std::filesystem::remove(www() + "/image.issuu.com/doc-1/jpg/page_2_thumb_small.jpg");
  std::filesystem::remove(www() + "/image.issuu.com/doc-1/jpg/page_3_thumb_small.jpg");
  put("image.issuu.com", "doc-1/jpg/page_3.jpg.raw",
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>no page</html>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  ASSERT_EQ(saved(), (std::vector<std::string>{"Mag.cbz:Mag/Mag-1.jpg", "Mag.cbz:Mag/Mag-2.jpg"}));
  EXPECT_EQ(savedBytes("Mag.cbz:Mag/Mag-2.jpg"), served("image.issuu.com", "doc-1/jpg/page_2.jpg"));
  EXPECT_EQ(filesIn("Mag-thumbs", kAddress), std::vector<std::string>{"Mag-1-thumb.jpg"});
  EXPECT_FALSE(requested("GET image.issuu.com/doc-1/jpg/page_2_thumb_small.jpg"));
  EXPECT_FALSE(requested("GET image.issuu.com/doc-1/jpg/page_3.jpg"));
}

// Page 2's thumbnail is no image and its full page lies behind a 301 (then
// a relative 307): the page is saved, as the service sends it.
TEST_F(IssuuFetcher, AFullPageBehindRedirectsIsSavedWhenItsThumbnailIsNoImage) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"3\"/>");
  putPages(3);
  // Its name alone would have it served as a JPEG.
  put("image.issuu.com", "doc-1/jpg/page_2_thumb_small.jpg.raw",
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>no thumbnail</html>");
  put("image.issuu.com", "doc-1/jpg/page_2.jpg.redirect", "301 http://image.issuu.com/elsewhere/2");
  put("image.issuu.com", "elsewhere/2.redirect", "307 full.jpg");
  putPicture("image.issuu.com", "elsewhere/full.jpg", 303, 400);
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  ASSERT_EQ(saved(), (std::vector<std::string>{"Mag.cbz:Mag/Mag-1.jpg", "Mag.cbz:Mag/Mag-2.jpg", "Mag.cbz:Mag/Mag-3.jpg"}));
  EXPECT_EQ(savedBytes("Mag.cbz:Mag/Mag-2.jpg"), served("image.issuu.com", "elsewhere/full.jpg"));
  // The page's own header decided, through the same redirects.
  EXPECT_TRUE(requested("HEAD image.issuu.com/elsewhere/full.jpg"));
}

// A restart keeps the pages an earlier run saved unless the service changed
// them: page 1's thumbnail now declares another length, so its full page is
// fetched again with it; page 2's thumbnail is as it was, but its full page
// declares another length of its own.
TEST_F(IssuuFetcher, ARestartFetchesAgainAPageTheServiceChanged) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"3\"/>");
  putPages(3);
  std::filesystem::remove(www() + "/image.issuu.com/doc-1/jpg/page_3.jpg");
  EXPECT_EQ(runJob(kAddress)->getStatus(), "Failed");
  putPicture("image.issuu.com", "doc-1/jpg/page_1_thumb_small.jpg", 31, 40);
  putPicture("image.issuu.com", "doc-1/jpg/page_1.jpg", 301, 400);
  putPicture("image.issuu.com", "doc-1/jpg/page_2.jpg", 302, 400);
  putPicture("image.issuu.com", "doc-1/jpg/page_3.jpg", 300, 400);
  EXPECT_EQ(runJob(kAddress)->getStatus(), "done");
  ASSERT_EQ(saved(), (std::vector<std::string>{"Mag.cbz:Mag/Mag-1.jpg", "Mag.cbz:Mag/Mag-2.jpg", "Mag.cbz:Mag/Mag-3.jpg"}));
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(savedBytes("Mag.cbz:Mag/Mag-" + std::to_string(p) + ".jpg"),
              served("image.issuu.com", "doc-1/jpg/page_" + std::to_string(p) + ".jpg"))
        << p;
}

// A title too long for the file system's 255-byte names is cut at a
// character's boundary, so that the folders, page files, thumbnails and the
// archive with a " - 1" suffix can all be made.
TEST_F(IssuuFetcher, ALongTitleIsCutSoEveryNameMadeFromItFits) {
  std::string cjk = "a";
  for (int i = 0; i < 90; ++i) cjk += "\xE6\xBC\xAB";  // 271 bytes
  const struct {
    std::string title;
    std::size_t bytes;  // of the title as cut
  } cases[] = {{cjk, 1 + 66 * 3}, {std::string(245, 'b'), 200}, {std::string(200, 'c'), 200}};
  putDescription("<document pageCount=\"2\"/>");
  putPages(2);
  for (const auto& c : cases) {
    putDocumentPage(R"json({"loadingInfoText":")json" + c.title + R"json(","documentId":"doc-1"})json");
    std::filesystem::remove_all(scratch.Path("save"));
    const auto first = runJob(kAddress);
    const auto again = runJob(kAddress);
    const std::string cut = first->cbzTitle;
    EXPECT_EQ(cut, c.title.substr(0, c.bytes));
    EXPECT_EQ(first->getStatus(), "done") << first->titleText;
    EXPECT_EQ(again->getStatus(), "done") << again->titleText;
    EXPECT_EQ(filesIn(cut + "-thumbs", kAddress), (std::vector<std::string>{cut + "-1-thumb.jpg", cut + "-2-thumb.jpg"}));
    EXPECT_EQ(saved(), (std::vector<std::string>{cut + " - 1.cbz:" + cut + "/" + cut + "-1.jpg",
                                                 cut + " - 1.cbz:" + cut + "/" + cut + "-2.jpg",
                                                 cut + ".cbz:" + cut + "/" + cut + "-1.jpg",
                                                 cut + ".cbz:" + cut + "/" + cut + "-2.jpg"}));
  }
}

TEST_F(IssuuFetcher, AnExceptionOnTheWayEndsTheJobAsFailed) {
  putDocumentPage(R"json({"loadingInfoText":"Mag","documentId":"doc-1"})json");
  putDescription("<document pageCount=\"1\"/>");
  putPages(1);
  auto j = job(kAddress);
  j->outputThrows = true;
  EXPECT_FALSE(j->getIssuu(kAddress));
  EXPECT_EQ(j->outputCalls, 1);
  EXPECT_NE(j->failReason.find("No space left on device"), std::string::npos) << j->failReason;

  // One without a message still says what kind of error it was.
  j->outputThrowsSilently = true;
  EXPECT_FALSE(j->getIssuu(kAddress));
  EXPECT_EQ(j->failReason, "an unexpected NilObjectException stopped the job");
}

}  // namespace
