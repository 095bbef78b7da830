#include "ServiceFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <random>

#include "NoRoom.h"
#include "jobs/SubmangaFetcher.h"
#include "platform/Exceptions.h"
#include "platform/SpecialFolders.h"
#include "tests/platform/gui/PictureFiles.h"

namespace {

constexpr const char* kAddress = "http://submanga.com/naruto/1/0123";

// A reader page: `selector` holds the page selector; page 1's image links to
// page 2 and names the address stem of every page.
std::string readerPage(const std::string& title, const std::string& selector,
                       const std::string& chapter = "0123") {
  return "<html><head><title>" + title + "</title></head>\n" + selector + "\n<div><a href=\"http://submanga.com/c/" +
         chapter + "/2\"><img src=\"http://img.submanga.com/p/" + chapter + "/1.jpg\"/></a>";
}

std::string selector(int entries) {
  std::string text = "<select><option selected=\"selected\" value=\"1\">1</option>";
  for (int i = 2; i <= entries; ++i) text += "<option value=\"" + std::to_string(i) + "\">x</option>";
  return text + "</select>";
}

class Submanga : public ServiceFixture {
 protected:
  // Pages of noise, which does not compress: each larger than 64 KiB.
  void putNoisePages(int count) const {
    QImage noise(200, 200, QImage::Format_RGB32);
    std::mt19937 random(13);
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, static_cast<QRgb>(random()));
    for (int p = 1; p <= count; ++p) {
      put("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg", "");
      const std::string file = www() + "/img.submanga.com/p/0123/" + std::to_string(p) + ".jpg";
      ASSERT_TRUE(noise.save(QString::fromStdString(file), "PNG"));
    }
  }
  void putPages(int count, const std::string& chapter = "0123", int width = 60) const {
    for (int p = 1; p <= count; ++p)
      putPicture("img.submanga.com", "p/" + chapter + "/" + std::to_string(p) + ".jpg", width, 90);
  }
};

TEST_F(Submanga, DownloadsEveryPageOfTheSelectorIntoThePagesFolder) {
  // A second selector after the first's end is not counted.
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(4) + selector(9)));
  putPages(4);
  auto j = job(kAddress);
  EXPECT_TRUE(j->getSubmanga(kAddress));
  EXPECT_TRUE(requested("GET submanga.com/c/0123"));
  EXPECT_EQ(j->cbzTitle, "Naruto 1");
  EXPECT_EQ(j->outputPageCount, 4);
  EXPECT_EQ(j->outputFiles,
            (std::vector<std::string>{"Naruto 1-1.jpg", "Naruto 1-2.jpg", "Naruto 1-3.jpg", "Naruto 1-4.jpg"}));
  EXPECT_TRUE(filesIn("Naruto 1-thumbs", kAddress).empty());
  EXPECT_TRUE(requested("HEAD img.submanga.com/p/0123/4.jpg"));
}

TEST_F(Submanga, PageCountFollowsTheSelectorAndIsAtLeastTwo) {
  const std::string selected = "<option selected=\"selected\" value=\"1\">";
  const struct {
    std::string select;
    int pages;
  } cases[] = {
      {selector(20), 20},
      {selector(3) + "\n" + selector(9), 3},
      {selected, 2},
      {"no selector at all", 2},
      // Without an end after the entries the count stops at the second.
      {"<select></select>" + selected + "<option value=\"2\"><option value=\"3\"><option value=\"4\">", 2},
      {selected + "<option value=\"2\"></select><option value=\"3\">", 2},
  };
  putPages(20);
  for (const auto& c : cases) {
    put("submanga.com", "c/0123", readerPage("Naruto &mdash; x", c.select));
    auto j = job(kAddress);
    EXPECT_TRUE(j->getSubmanga(kAddress)) << c.select;
    EXPECT_EQ(j->outputPageCount, c.pages) << c.select;
  }
}

TEST(SubmangaPageCount, EntriesWithoutQuotesOrInCapitalsCountAsTheMarkersSay) {
  const std::string selected = "<option selected=\"selected\" value=\"1\">";
  auto repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  const struct {
    std::string page;
    int pages;
  } cases[] = {
      // Unquoted entries: each step moves on by the quoted marker's length.
      {selected + repeated("<option value=2>", 5) + "</select>", 6},
      {selected + repeated("<option value=2>", 5), 2},
      {"<OPTION SELECTED=\"SELECTED\" VALUE=\"1\">" + repeated("<OPTION VALUE=\"2\">", 6) + "</SELECT>", 7},
      {selected + "<option value=2>" + repeated("<option value=\"3\">", 3) + "</select>", 4},
      {repeated("<option value=\"2\">", 4) + "</select>", 3},
      // An end before the scan's start does not stop it.
      {selected + "</select>" + repeated("<option value=\"2\">", 4) + "</select>", 5},
      {"", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::submanga::pageCount(c.page), c.pages) << c.page;
}

TEST_F(Submanga, ATitleWithNothingLeftAfterCleaningFallsBackToTheChapter) {
  put("submanga.com", "c/0123", readerPage("??? &mdash; x", selector(2)));
  putPages(2);
  auto j = job(kAddress);
  EXPECT_TRUE(j->getSubmanga(kAddress));
  EXPECT_EQ(j->outputFolder, "0123");
}

TEST_F(Submanga, GivesUpOnABadAddressOrChapterPage) {
  const char* noChapter = "the address names no chapter";
  const char* noTitle = "the chapter page has no title";
  const struct {
    const char* address;
    const char* page;  // nullptr: not requested
    const char* title;
    const char* reason;  // shown in the failed row
  } cases[] = {
      {"http://submanga.com/naruto/", nullptr, "http://submanga.com/naruto/", noChapter},
      {"http://submanga.com/naruto/12?x=1", nullptr, "http://submanga.com/naruto/12?x=1", noChapter},
      {"http://submanga.com/naruto/abc", nullptr, "http://submanga.com/naruto/abc", noChapter},
      {"http://submanga.com/naruto/-1", nullptr, "http://submanga.com/naruto/-1", noChapter},
      {kAddress, "", "0123", "the chapter page could not be read"},
      {kAddress, "<title>Naruto</title>", "0123", noTitle},
      {kAddress, "<title> &mdash; x</title>", "0123", noTitle},
  };
  for (const auto& c : cases) {
    put("submanga.com", "c/0123", c.page ? c.page : "");
    server->ForgetRequests();
    auto j = job(c.address);
    EXPECT_FALSE(j->getSubmanga(c.address)) << c.address;
    EXPECT_EQ(j->cbzTitle, c.title) << c.address;
    EXPECT_EQ(j->failReason, c.reason) << c.address;
    EXPECT_EQ(j->outputCalls, 0) << c.address;
    EXPECT_EQ(requests().empty(), c.page == nullptr) << c.address;
  }
}

TEST_F(Submanga, AnExceptionOnTheWayReachesTheJob) {
  put("submanga.com", "c/0123", readerPage("Naruto &mdash; x", selector(2)));
  putPages(2);
  auto j = job(kAddress);
  j->outputThrows = true;
  EXPECT_THROW(j->getSubmanga(kAddress), platform::IOException);
}

// A whole job through the output step: the archive holds exactly the pages
// the service answered with pictures, byte for byte (page 4 is a page that
// is no picture, so it is left out).
TEST_F(Submanga, AJobThatEndsDoneSavedEveryPictureByteForByte) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(4)));
  putPages(3);
  put("img.submanga.com", "p/0123/4.jpg.raw", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>4</html>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done");
  EXPECT_EQ(saved(), (std::vector<std::string>{"Naruto 1.cbz:Naruto 1/Naruto 1-1.jpg", "Naruto 1.cbz:Naruto 1/Naruto 1-2.jpg",
                                               "Naruto 1.cbz:Naruto 1/Naruto 1-3.jpg"}));
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(savedBytes("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg"),
              served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"));
}

// Page 2's answer has no Content-Length and its connection closes half way,
// which HTTP/1.0 takes for the whole answer: each try is failed by the
// picture's missing end, and the job fails instead of saving half a page.
TEST_F(Submanga, APictureCutShortFailsTheJobAfterItsTries) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(3)));
  putPages(3);
  const std::string jpeg = platform::testing::jpegBytes(300, 420);
  put("img.submanga.com", "p/0123/2.jpg", jpeg);
  put("img.submanga.com", "p/0123/2.jpg.cut", std::to_string(jpeg.size() / 2));
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_EQ(j->titleText,
            "(ERROR: Click to restart) Naruto 1: page 2 of 3: the picture is "
            "cut short: it does not reach the end its format marks");
  const auto seen = requests();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET img.submanga.com/p/0123/2.jpg"), 5);
  EXPECT_FALSE(requested("HEAD img.submanga.com/p/0123/3.jpg"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save")));
}

// Page 2's picture lies behind a redirect of each kind an image host sends:
// the job saves exactly the picture the redirects lead to. A redirect that
// cannot be followed fails the job with its reason after the page's tries.
TEST_F(Submanga, APageBehindRedirectsIsSavedOrFailsTheJobWithTheReason) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(3)));
  putPages(3);
  putPicture("img.submanga.com", "moved/2.jpg", 61, 90);
  putPicture("img.submanga.com", "p/0123/2b.jpg", 62, 90);
  put("img.submanga.com", "p/0123/hop.jpg.redirect", "302 /moved/2.jpg");
  put("img.submanga.com", "p/0123/loop.jpg.redirect", "302 2.jpg");
  const std::string moved = served("img.submanga.com", "moved/2.jpg");
  const struct {
    const char* redirect;
    std::string page2;   // the bytes saved as page 2
    std::string reason;  // when the job fails
  } cases[] = {
      {"301 http://img.submanga.com/moved/2.jpg", moved, ""},
      {"302 2b.jpg", served("img.submanga.com", "p/0123/2b.jpg"), ""},
      {"303 /moved/2.jpg?from=http://x", moved, ""},
      {"307 ../../moved/2.jpg", moved, ""},
      {"308 //img.submanga.com/moved/2.jpg", moved, ""},
      {"302 hop.jpg", moved, ""},
      {"302 loop.jpg", "", "page 2 of 3: redirects in a loop"},
      {"301 ftp://img.submanga.com/moved/2.jpg", "", "page 2 of 3: a redirect leads to an address that is not http or https"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(scratch.Path("save"));
    std::filesystem::remove_all(temporaryFolder());
    put("img.submanga.com", "p/0123/2.jpg.redirect", c.redirect);
    auto j = runJob(kAddress);
    if (!c.reason.empty()) {
      EXPECT_EQ(j->getStatus(), "Failed") << c.redirect;
      EXPECT_EQ(j->titleText, "(ERROR: Click to restart) Naruto 1: " + c.reason) << c.redirect;
      EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save"))) << c.redirect;
      continue;
    }
    EXPECT_EQ(j->getStatus(), "done") << c.redirect << ": " << j->titleText;
    ASSERT_EQ(saved().size(), 3u) << c.redirect;
    for (int p = 1; p <= 3; ++p)
      EXPECT_EQ(savedBytes("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg"),
                p == 2 ? c.page2 : served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"))
          << c.redirect << ", page " << p;
  }
}

// A restarted job keeps the pages an earlier run saved, but not one the
// service has changed since: page 1 is now another picture, whose header
// declares another length, and is fetched again, while page 2 is kept.
TEST_F(Submanga, ARestartFetchesAgainAPageTheServiceChanged) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(3)));
  putPages(3);
  put("img.submanga.com", "p/0123/3.jpg", "no picture yet");
  put("img.submanga.com", "p/0123/3.jpg.cut", "4");
  EXPECT_EQ(runJob(kAddress)->getStatus(), "Failed");
  ASSERT_EQ(filesIn("Naruto 1", kAddress).size(), 2u);

  std::filesystem::remove(www() + "/img.submanga.com/p/0123/3.jpg.cut");
  putPages(3, "0123", 75);
  putPicture("img.submanga.com", "p/0123/2.jpg", 60, 90);  // as it was
  server->ForgetRequests();
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  ASSERT_EQ(saved().size(), 3u);
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(savedBytes("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg"),
              served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"))
        << p;
  EXPECT_TRUE(requested("GET img.submanga.com/p/0123/1.jpg"));
  EXPECT_FALSE(requested("GET img.submanga.com/p/0123/2.jpg"));
}

// A page in ISO-8859-1 gives a title that is not UTF-8; its bytes name the
// folders and the page files as any title's do.
TEST_F(Submanga, ATitleThatIsNotUtf8NamesItsPagesByItsBytes) {
  put("submanga.com", "c/0123", readerPage("Cap\xEDtulo 5 &mdash; Submanga", selector(3)));
  putPages(3);
  auto j = job(kAddress);
  EXPECT_TRUE(j->getSubmanga(kAddress)) << j->failReason;
  EXPECT_EQ(j->cbzTitle, "Cap\xEDtulo 5");
  EXPECT_EQ(j->outputFiles, (std::vector<std::string>{"Cap\xEDtulo 5-1.jpg", "Cap\xEDtulo 5-2.jpg",
                                                      "Cap\xEDtulo 5-3.jpg"}));
  EXPECT_EQ(requests().size(), 7u);  // the reader page, then HEAD and GET of each page once
}

// Two chapters of the same title: the second is saved under the next free
// name with its own pictures, not with the first one's pages.
TEST_F(Submanga, TwoPublicationsOfTheSameTitleKeepTheirOwnPages) {
  const std::string second = "http://submanga.com/naruto/1/0124";
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(2)));
  put("submanga.com", "c/0124", readerPage("Naruto: 1 &mdash; Submanga", selector(2), "0124"));
  putPages(2);
  putPages(2, "0124", 70);
  EXPECT_EQ(runJob(kAddress)->getStatus(), "done");
  EXPECT_EQ(runJob(second)->getStatus(), "done");
  EXPECT_EQ(saved().size(), 4u);
  for (int p = 1; p <= 2; ++p) {
    const std::string page = ":Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg";
    EXPECT_EQ(savedBytes("Naruto 1.cbz" + page), served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"));
    EXPECT_EQ(savedBytes("Naruto 1 - 1.cbz" + page), served("img.submanga.com", "p/0124/" + std::to_string(p) + ".jpg"));
  }
}

// A chapter saved again after the service shortened it holds only the pages
// the service serves now, though the longer version's pages are still on
// disk from a first run that failed at its end: pages 7 to 10 are gone, and
// page 3 is a page that is no picture any more.
TEST_F(Submanga, ARunOfAShorterVersionSavesOnlyItsOwnPages) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(10)));
  putPages(10);
  // The first run fails at its end: the save folder is a file.
  std::ofstream(scratch.Path("save")) << "in the way";
  EXPECT_EQ(runJob(kAddress)->getStatus(), "Failed");
  EXPECT_EQ(filesIn("Naruto 1", kAddress).size(), 10u);

  std::filesystem::remove(scratch.Path("save"));
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(6)));
  put("img.submanga.com", "p/0123/3.jpg.raw", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>3</html>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  std::vector<std::string> expected;
  for (int p : {1, 2, 4, 5, 6}) expected.push_back("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg");
  EXPECT_EQ(saved(), expected);
}

// A page that cannot be written fails the job with the system's reason, not
// as a page that: past the file-size limit, and on a
// full file system (a small tmpfs; only where this test may mount one).
TEST_F(Submanga, APageThatCannotBeWrittenFailsWithTheSystemsReason) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(2)));
  putNoisePages(2);
  ASSERT_GT(std::filesystem::file_size(www() + "/img.submanga.com/p/0123/1.jpg"), 64u * 1024);

  const std::string small = scratch.Path("small");
  const struct {
    const char* what;
    std::function<std::unique_ptr<NoRoom>()> arrange;  // nullptr: cannot be arranged here
  } cases[] = {
      {"file-size limit", [] { return fileSizeLimit(4096); }},
      {"full file system",
       [&] {
         auto full = smallFileSystem(small, "64k");
         if (full) setenv("TMPDIR", small.c_str(), 1);
         return full;
       }},
  };
  const auto firstPageGets = [&] {
    const auto seen = requests();
    return std::count(seen.begin(), seen.end(), "GET img.submanga.com/p/0123/1.jpg");
  };
  for (const auto& c : cases) {
    auto noRoom = c.arrange();
    if (!noRoom) {
      std::cout << "skipped (" << c.what << "): this test cannot arrange it here\n";
      continue;
    }
    const auto before = firstPageGets();
    auto j = runJob(kAddress);
    const int error = noRoom->error();
    noRoom.reset();
    setenv("TMPDIR", runtime().c_str(), 1);
    EXPECT_EQ(j->getStatus(), "Failed") << c.what;
    EXPECT_NE(j->titleText.find(platform::SystemErrorText(error)), std::string::npos) << c.what << ": " << j->titleText;
    // Ended at once, not tried again as a picture that did not arrive.
    EXPECT_EQ(firstPageGets() - before, 1) << c.what << ": " << j->titleText;
    EXPECT_TRUE(saved().empty()) << c.what;
  }
}

// A chapter page without a selector or page pictures: no page can be
// checked, and the job fails with the reason in its row.
TEST_F(Submanga, AChapterPageWithoutPicturesFailsWithItsReason) {
  put("submanga.com", "c/0123", "<title>Naruto &mdash; x</title> nothing else");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_EQ(j->titleText, "(ERROR: Click to restart) Naruto: page 1 of 2: Not an http or https address");
  EXPECT_TRUE(saved().empty());
}

// Every page's address is built on the one the chapter page names: one
// longer than a server takes fails the job at its first page, unsent, rather
// than being sent again for each of the selector's pages.
TEST_F(Submanga, APictureAddressLongerThanItsLimitFailsTheJobUnsent) {
  const std::string stem = "http://img.submanga.com/p/0123/" + std::string(9000, 'a') + "/";
  put("submanga.com", "c/0123",
      "<html><head><title>Naruto &mdash; x</title></head>\n" + selector(1000) +
          "\n<div><a href=\"http://submanga.com/c/0123/2\"><img src=\"" + stem + "1.jpg\"/></a></html>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_NE(j->titleText.find("page 1 of 1000: The address is longer than 8 KiB"), std::string::npos)
      << j->titleText;
  EXPECT_EQ(requests(), std::vector<std::string>{"GET submanga.com/c/0123"});
  EXPECT_TRUE(saved().empty());
}

// The application quits while page 2's header request waits on a server
// that answers late: the request is cancelled through the real event pump,
// and the job fails instead of skipping the remaining pages and saving an
// archive of page 1.
TEST_F(Submanga, QuittingWhileAHeaderRequestWaitsFailsTheJobAndSavesNothing) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(4)));
  putPages(4);
  hold("img.submanga.com", "p/0123/2.jpg");
  auto j = runJob(kAddress, 2);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_EQ(j->titleText, "(ERROR: Click to restart) Naruto 1: page 2 of 4 cancelled");
  EXPECT_FALSE(requested("HEAD img.submanga.com/p/0123/3.jpg"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save")));
  for (const auto& item : std::filesystem::recursive_directory_iterator(runtime()))
    EXPECT_NE(item.path().extension(), ".cbz") << item.path();
}

// The whole job of `address` in a child process (another copy of the
// application), against the same loopback server; gives its row's status
// word and text as "word|text".
std::string runInAnotherProcess(const std::string& address) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The parent's event loop is not this process's to run.
    platform::HttpSocket::SetEventPump(nullptr);
    auto other = std::make_shared<jobs::MyComicCell>(address, 430, 100);
    other->cellStart(1, 1);
    const std::string row = other->getStatus() + "|" + other->titleText;
    [[maybe_unused]] const ssize_t n = write(ends[1], row.data(), row.size());
    _exit(0);
  }
  close(ends[1]);
  std::string row;
  char buffer[512];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) row.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return row;
}

// While a job downloads a publication, a second job of it, a row of this
// copy or of another copy of the application, fails at once with the
// reason; the first saves exactly its pages, and once it has ended the
// publication is free again.
TEST_F(Submanga, APublicationIsDownloadedByOneJobAtATime) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(3)));
  putPages(3);
  hold("img.submanga.com", "p/0123/2.jpg");  // the first job waits at page 2
  std::shared_ptr<jobs::MyComicCell> sameCopy;
  std::string otherCopy;
  auto first = runJob(kAddress, 2, [&] {
    sameCopy = std::make_shared<jobs::MyComicCell>(kAddress, 430, 100);
    sameCopy->cellStart(1, 1);
    otherCopy = runInAnotherProcess(kAddress);
  });
  const std::string refused =
      "(ERROR: Click to restart) Naruto 1: another job is downloading this publication (another row of this "
      "address, or another copy of the application); restart this one when that one has ended";
  ASSERT_TRUE(sameCopy);
  EXPECT_EQ(sameCopy->getStatus() + "|" + sameCopy->titleText, "Failed|" + refused);
  EXPECT_EQ(otherCopy, "Failed|" + refused);
  EXPECT_EQ(first->getStatus(), "done") << first->titleText;
  std::vector<std::string> expected;
  for (int p = 1; p <= 3; ++p) expected.push_back("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg");
  EXPECT_EQ(saved(), expected);
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(savedBytes(expected[p - 1]), served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"));

  std::filesystem::remove(www() + "/img.submanga.com/p/0123/2.jpg.hold");
  EXPECT_EQ(runInAnotherProcess(kAddress).substr(0, 5), "done|");
}

// Links inside the temporary folder never lead the job outside it: a pages
// folder that became a link to a folder of the user's, and a page file that
// became a link to a picture elsewhere, are removed as links and the job
// saves the pages it downloads; the user's files stay as they were. An
// archive a killed run left is removed too.
TEST_F(Submanga, LinksInTheTemporaryFolderAreRemovedNeverFollowed) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(2)));
  putPages(2);
  const std::string publication =
      platform::TemporaryFolder()->PosixPath() + "/" + jobs::publicationFolderName(kAddress);
  std::filesystem::create_directories(scratch.Path("mine/sub"));
  std::ofstream(scratch.Path("mine/important.txt")) << "keep me";
  std::ofstream(scratch.Path("mine/sub/notes.txt")) << "and me";
  // The outside picture is page 2 to the byte: only its being a link tells.
  std::filesystem::copy_file(www() + "/img.submanga.com/p/0123/2.jpg", scratch.Path("mine/picture.jpg"));
  std::filesystem::create_directories(publication);
  std::filesystem::create_directory_symlink(scratch.Path("mine"), publication + "/Naruto 1");
  std::ofstream(publication + "/.pelmora-archive-1-0123456789abcdef.cbz") << "a killed run's archive";

  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  EXPECT_EQ(read(scratch.Path("mine/important.txt")), "keep me");
  EXPECT_EQ(read(scratch.Path("mine/sub/notes.txt")), "and me");
  EXPECT_FALSE(std::filesystem::is_symlink(publication + "/Naruto 1"));
  EXPECT_FALSE(std::filesystem::exists(publication + "/.pelmora-archive-1-0123456789abcdef.cbz"));

  std::filesystem::remove(scratch.Path("save/Naruto 1.cbz"));
  std::filesystem::remove(publication + "/Naruto 1/Naruto 1-2.jpg");
  std::filesystem::create_symlink(scratch.Path("mine/picture.jpg"), publication + "/Naruto 1/Naruto 1-2.jpg");
  j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(publication + "/Naruto 1/Naruto 1-2.jpg")));
  EXPECT_EQ(saved(), (std::vector<std::string>{"Naruto 1.cbz:Naruto 1/Naruto 1-1.jpg",
                                               "Naruto 1.cbz:Naruto 1/Naruto 1-2.jpg"}));
  EXPECT_EQ(savedBytes("Naruto 1.cbz:Naruto 1/Naruto 1-2.jpg"), served("img.submanga.com", "p/0123/2.jpg"));
  EXPECT_EQ(read(scratch.Path("mine/picture.jpg")), served("img.submanga.com", "p/0123/2.jpg"));

  // A page file that becomes a link after it was downloaded is never packed.
  std::filesystem::remove_all(scratch.Path("save"));
  hold("img.submanga.com", "p/0123/2.jpg");
  j = runJob(kAddress, 2, [&] {
    std::filesystem::remove(publication + "/Naruto 1/Naruto 1-1.jpg");
    std::filesystem::create_symlink(scratch.Path("mine/picture.jpg"), publication + "/Naruto 1/Naruto 1-1.jpg");
  });
  EXPECT_EQ(j->titleText,
            "(ERROR: Click to restart) Naruto 1: the file of page \"Naruto 1-1.jpg\" in the pages folder is no longer "
            "a plain file");
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(read(scratch.Path("mine/picture.jpg")), served("img.submanga.com", "p/0123/2.jpg"));
}

// No link is left anywhere among a job's temporary files, whichever of its
// folders it lies in and whether it was there before the job or appeared
// while it ran; none is followed, so what they point to stays as it was.
TEST_F(Submanga, NoLinkIsLeftInAnyTemporaryFolderOfTheJob) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(2)));
  putPages(2);
  hold("img.submanga.com", "p/0123/2.jpg");
  const std::string publication =
      platform::TemporaryFolder()->PosixPath() + "/" + jobs::publicationFolderName(kAddress);
  std::filesystem::create_directories(scratch.Path("mine/sub"));
  std::ofstream(scratch.Path("mine/important.txt")) << "keep me";
  std::filesystem::create_directories(publication + "/Naruto 1-thumbs/sub");
  const std::string before[] = {publication + "/Naruto 1-thumbs/to-file", publication + "/Naruto 1-thumbs/to-folder",
                                publication + "/Naruto 1-thumbs/sub/dangling", publication + "/beside-the-folders"};
  std::filesystem::create_symlink(scratch.Path("mine/important.txt"), before[0]);
  std::filesystem::create_directory_symlink(scratch.Path("mine"), before[1]);
  std::filesystem::create_symlink(scratch.Path("nothing"), before[2]);
  std::filesystem::create_directory_symlink(scratch.Path("mine/sub"), before[3]);
  const std::string during[] = {publication + "/Naruto 1-thumbs/planted", publication + "/planted"};

  auto j = runJob(kAddress, 2, [&] {
    for (const auto& link : before) EXPECT_FALSE(std::filesystem::is_symlink(link)) << link;
    for (const auto& link : during) std::filesystem::create_directory_symlink(scratch.Path("mine"), link);
  });
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  for (const auto& item : std::filesystem::recursive_directory_iterator(publication))
    EXPECT_FALSE(item.is_symlink()) << item.path();
  EXPECT_EQ(read(scratch.Path("mine/important.txt")), "keep me");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path("mine/sub")));
  EXPECT_EQ(saved(), (std::vector<std::string>{"Naruto 1.cbz:Naruto 1/Naruto 1-1.jpg",
                                               "Naruto 1.cbz:Naruto 1/Naruto 1-2.jpg"}));
}

// Every way a job fails that the row alone may show ends with the reason
// after the title: a temporary folder refused for what it is, a save folder
// gone during the job, a save folder without room (the archive moved there
// by a copy, or the folder copied there; a small tmpfs, only where this test
// may mount one). Those the output step meets show their box as well.
TEST_F(Submanga, EveryFailureEndsWithItsReasonInTheRow) {
  put("submanga.com", "c/0123", readerPage("Naruto: 1 &mdash; Submanga", selector(2)));
  putNoisePages(2);
  hold("img.submanga.com", "p/0123/2.jpg");  // a change during the job is made while page 2 waits
  const std::string temporary = temporaryFolder();
  const std::string small = scratch.Path("small");
  std::unique_ptr<NoRoom> full;
  const struct {
    const char* what;
    // False: cannot be arranged here.
    std::function<bool()> arrange;
    std::int32_t atPage;  // 0: arranged before the job
    std::function<void()> during;
    std::string reason;
    bool box;
  } cases[] = {
      {"temporary folder is a link",
       [&] {
         std::filesystem::create_directory(scratch.Path("elsewhere"));
         std::filesystem::create_directory_symlink(scratch.Path("elsewhere"), temporary);
         return true;
       },
       0,
       {},
       "is a symbolic link",
       false},
      {"temporary folder is open to others",
       [&] { return mkdir(temporary.c_str(), 0755) == 0 && chmod(temporary.c_str(), 0755) == 0; },
       0,
       {},
       "is open to other users",
       false},
      {"temporary folder is another user's",
       [&] { return mkdir(temporary.c_str(), 0700) == 0 && chown(temporary.c_str(), getuid() + 1, getgid()) == 0; },
       0,
       {},
       "belongs to another user",
       false},
      {"temporary folder is a file",
       [&] {
         std::ofstream(temporary) << "x";
         return true;
       },
       0,
       {},
       "is not a folder",
       false},
      {"save folder removed during the job", [] { return true; }, 2,
       [&] { std::filesystem::remove_all(scratch.Path("save")); }, "is not a folder.", true},
      {"no room for the archive in the save folder",
       [&] {
         full = smallFileSystem(small, "64k");
         return full != nullptr;
       },
       2, [&] { app::PrefValues::SavePath = small; }, platform::SystemErrorText(ENOSPC), true},
      {"no room for the folder in the save folder",
       [&] {
         full = smallFileSystem(small, "64k");
         saveAsArchive = false;
         return full != nullptr;
       },
       2, [&] { app::PrefValues::SavePath = small; }, platform::SystemErrorText(ENOSPC), true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(temporary);
    saveAsArchive = true;
    if (!c.arrange()) {
      std::cout << "skipped (" << c.what << "): this test cannot arrange it here\n";
      continue;
    }
    messages.clear();
    std::shared_ptr<jobs::MyComicCell> j;
    EXPECT_NO_THROW(j = runJob(kAddress, c.atPage, c.during)) << c.what;
    full.reset();
    if (!j) continue;
    EXPECT_EQ(j->getStatus(), "Failed") << c.what;
    EXPECT_EQ(j->titleText.rfind("(ERROR: Click to restart) ", 0), 0u) << c.what << ": " << j->titleText;
    EXPECT_NE(j->titleText.find(c.reason), std::string::npos) << c.what << ": " << j->titleText;
    EXPECT_EQ(messages.size(), c.box ? 1u : 0u) << c.what;
    if (c.box && !messages.empty()) {
      EXPECT_NE(messages[0].find(c.reason), std::string::npos) << c.what << ": " << messages[0];
    }
    std::filesystem::remove_all(temporary);
  }
}

}  // namespace
