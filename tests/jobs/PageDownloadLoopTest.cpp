#include "jobs/PageDownloadLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <map>

#include <QImage>

#include "jobs/MyComicCell.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Application.h"
#include "tests/jobs/DownloadScratch.h"
#include "tests/jobs/OwnResources.h"
#include "tests/platform/net/FixtureServer.h"

namespace {

using platform::FolderItemPtr;
using platform::HttpHeaders;
using platform::PicturePtr;

// Header answers by address, each a 200; no network.
class ScriptedClient : public platform::HttpSocket {
 public:
  std::map<std::string, std::string> contentTypes;  // absent: a page (text/html)
  std::vector<std::string> asked;

  HttpHeaders GetHeaders(const std::string& address, std::int32_t) override {
    asked.push_back(address);
    HttpHeaders headers;
    const auto found = contentTypes.find(address);
    headers.Add("Content-Type", found != contentTypes.end() ? found->second : "text/html");
    return headers;
  }
  std::int32_t HTTPStatusCode() const override { return 200; }
};

// A job whose pictures come from a script (nullptr: that try fails) and
// whose output step only records its call.
class LoopJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;

  std::deque<PicturePtr> pictures;
  std::vector<std::string> statusAtTry;
  std::vector<FolderItemPtr> files;
  int outputCalls = 0;
  std::int32_t outputCount = -99;
  FolderItemPtr outputFolder;
  std::string statusAtOutput;

  PicturePtr getPictFromURL(const FolderItemPtr& file, const std::string&, bool) override {
    statusAtTry.push_back(titleText);
    files.push_back(file);
    if (pictures.empty()) return nullptr;
    PicturePtr next = pictures.front();
    pictures.pop_front();
    return next;
  }
  bool getResults(const FolderItemPtr& folder, std::int32_t count) override {
    ++outputCalls;
    outputFolder = folder;
    outputCount = count;
    statusAtOutput = titleText;
    return true;
  }
};

PicturePtr picture(int width, int height) { return std::make_shared<platform::Picture>(width, height); }

std::string pageAddress(std::int32_t page) { return "http://img.example/" + std::to_string(page); }

class PageDownloadLoopTest : public ::testing::Test {
 protected:
  DownloadScratch scratch;
  ScriptedClient client;
  std::shared_ptr<LoopJob> job = std::make_shared<LoopJob>("http://issuu.example/d", 400, 100);
  std::vector<std::int32_t> steps;
  jobs::PageLoopSlots setup;

  void SetUp() override {
    platform::GuiRuntime::ensure();
    job->cbzTitle = "Title";
    setup.client = &client;
    setup.locatePage = [this](std::int32_t page, const jobs::PageFolders& folders,
                              jobs::PagePicture& target) {
      target.address = pageAddress(page);
      target.file = folders.thumbs->Child(job->cbzTitle + "-" + std::to_string(page) + "-thumb.jpg");
      return true;
    };
    // A thumbnail with the full page as the page step.
    setup.pictureIsPage = false;
    setup.pageStep = [this](std::int32_t page, const jobs::PageFolders&, const jobs::PagePicture&) {
      steps.push_back(page);
      return true;
    };
  }
  void allImages(std::int32_t pages) {
    for (std::int32_t p = 1; p <= pages; ++p) client.contentTypes[pageAddress(p)] = "image/jpeg";
  }
  bool run(std::int32_t pages) {
    setup.pageCount = pages;
    return jobs::runPageDownloadLoop(*job, setup);
  }
};

TEST_F(PageDownloadLoopTest, APublicationWithoutPagesFailsBeforeAnything) {
  for (std::int32_t pages : {0, -3}) {
    EXPECT_FALSE(run(pages));
    EXPECT_EQ(job->failReason, "no pages found");
    EXPECT_EQ(platform::TemporaryFolder()->Count(), 0);
    EXPECT_EQ(job->outputCalls, 0);
    EXPECT_TRUE(client.asked.empty());
  }
}

// Two publications of the same title each have their own folders, named
// from their addresses; a companion file a crash left is cleared away.
TEST_F(PageDownloadLoopTest, EachPublicationHasItsOwnFolders) {
  allImages(1);
  auto other = std::make_shared<LoopJob>("http://issuu.example/other", 400, 100);
  other->cbzTitle = "Title";
  const auto mine = platform::TemporaryFolder()->Child(jobs::publicationFolderName(job->address()));
  const auto theirs = platform::TemporaryFolder()->Child(jobs::publicationFolderName(other->address()));
  ASSERT_NE(mine->Name(), theirs->Name());
  ASSERT_TRUE(mine->CreateAsFolder() && mine->Child("Title-thumbs")->CreateAsFolder());
  std::ofstream(mine->PosixPath() + "/Title-thumbs/Title-1-thumb.jpg.part") << "cut off";
  job->pictures = {picture(60, 90)};
  other->pictures = {picture(60, 90)};
  EXPECT_TRUE(run(1));
  EXPECT_TRUE(jobs::runPageDownloadLoop(*other, setup));
  EXPECT_EQ(job->outputFolder->PosixPath(), mine->Child("Title")->PosixPath());
  EXPECT_EQ(other->outputFolder->PosixPath(), theirs->Child("Title")->PosixPath());
  EXPECT_EQ(job->thumbDir->PosixPath(), mine->Child("Title-thumbs")->PosixPath());
  EXPECT_EQ(other->thumbDir->PosixPath(), theirs->Child("Title-thumbs")->PosixPath());
  EXPECT_TRUE(job->thumbDir->ChildNames().empty());
}

TEST_F(PageDownloadLoopTest, APageCountOverTheLimitFailsBeforeAnything) {
  EXPECT_FALSE(run(10001));
  EXPECT_EQ(job->failReason, "10,001 pages are more than the 10,000 a job takes");
  EXPECT_EQ(platform::TemporaryFolder()->Count(), 0);
  EXPECT_TRUE(client.asked.empty());
  EXPECT_FALSE(run(10000));  // allowed; none of its pages has a picture
  EXPECT_EQ(client.asked.size(), 10000u);
}

TEST_F(PageDownloadLoopTest, NoPageWithAPictureFailsTheJob) {
  client.contentTypes[pageAddress(1)] = "text/html";
  EXPECT_FALSE(run(2));
  EXPECT_EQ(client.asked.size(), 2u);
  EXPECT_EQ(job->failReason, "none of the 2 pages has a picture");
  EXPECT_EQ(job->outputCalls, 0);
}

TEST_F(PageDownloadLoopTest, APagePictureThatFailsFiveTimesFailsTheJob) {
  setup.pictureIsPage = true;
  setup.pageStep = nullptr;
  allImages(3);
  job->pictures = {picture(60, 90)};
  EXPECT_FALSE(run(3));
  EXPECT_EQ(job->statusAtTry.size(), 1u + 5u);
  EXPECT_EQ(client.asked.size(), 2u);  // page 3 is not asked for
  EXPECT_EQ(job->failReason, "page 2 of 3 could not be downloaded");
  EXPECT_EQ(job->oldWidth, 42 + 42);  // the placeholder still shows where it failed
  EXPECT_EQ(job->outputCalls, 0);
}

TEST_F(PageDownloadLoopTest, OnlyImageContentTypesAreFetched) {
  client.contentTypes[pageAddress(1)] = "IMAGE/JPEG";
  client.contentTypes[pageAddress(2)] = "text/html";
  job->pictures = {picture(60, 90)};
  EXPECT_TRUE(run(3));
  EXPECT_EQ(client.asked, (std::vector<std::string>{pageAddress(1), pageAddress(2), pageAddress(3)}));
  EXPECT_EQ(job->statusAtTry, std::vector<std::string>{"Title - 1 of 3"});
  EXPECT_EQ(steps, std::vector<std::int32_t>{1});
  EXPECT_EQ(job->page, 4);
  EXPECT_EQ(job->cellState, "downloading");
  EXPECT_EQ(job->titleText, "Title - 3 of 3");  // no retry text for skipped pages
  EXPECT_EQ(job->outputCount, 3);
}

TEST_F(PageDownloadLoopTest, RetriesCountFromTwoAndStayShownAfterSuccess) {
  allImages(1);
  job->pictures = {nullptr, nullptr, picture(60, 90)};
  EXPECT_TRUE(run(1));
  EXPECT_EQ(job->statusAtTry, (std::vector<std::string>{"Title - 1 of 1", "Title - 1 of 1 (Retry 2/5)",
                                                        "Title - 1 of 1 (Retry 3/5)"}));
  EXPECT_EQ(job->statusAtOutput, "Title - 1 of 1 (Retry 3/5)");
}

TEST_F(PageDownloadLoopTest, FiveFailuresGiveAPlaceholderAndNoCover) {
  allImages(1);
  EXPECT_TRUE(run(1));
  EXPECT_EQ(job->statusAtTry.size(), 5u);
  EXPECT_EQ(job->statusAtTry.back(), "Title - 1 of 1 (Retry 5/5)");
  EXPECT_EQ(job->statusAtOutput, "Title - 1 of 1 (thumb error)");
  EXPECT_EQ(job->coverPic, nullptr);
  EXPECT_EQ(job->baseWidth, 120);
  EXPECT_EQ(job->baseHeight, 80);
  EXPECT_EQ(job->oldWidth, 96);                    // a 120 x 80 tile in a 64-pixel strip
  EXPECT_EQ(steps, std::vector<std::int32_t>{1});  // the page step runs after a placeholder too
}

TEST_F(PageDownloadLoopTest, TheFirstPictureSizesLaterPlaceholdersAndIsTheCover) {
  allImages(3);
  job->pictures = {picture(100, 130), nullptr, nullptr, nullptr, nullptr, nullptr, picture(50, 50)};
  EXPECT_TRUE(run(3));
  EXPECT_EQ(job->baseWidth, 100);
  EXPECT_EQ(job->baseHeight, 130);
  ASSERT_NE(job->coverPic, nullptr);
  EXPECT_EQ(job->coverPic->Name(), "Title-1-thumb.jpg");
  // 49 for each 100 x 130 tile (the second a placeholder), 64 for the square.
  EXPECT_EQ(job->oldWidth, 49 + 49 + 64);
}

TEST_F(PageDownloadLoopTest, AFailedPageLookupOrPageStepEndsTheFetch) {
  allImages(3);
  setup.locatePage = [base = setup.locatePage](std::int32_t page, const jobs::PageFolders& folders,
                                               jobs::PagePicture& target) {
    return page < 2 && base(page, folders, target);
  };
  EXPECT_FALSE(run(3));
  EXPECT_EQ(client.asked.size(), 1u);
  EXPECT_EQ(job->outputCalls, 0);

  client.asked.clear();
  SetUp();
  setup.pageStep = [](std::int32_t, const jobs::PageFolders&, const jobs::PagePicture&) { return false; };
  EXPECT_FALSE(run(3));
  EXPECT_EQ(client.asked.size(), 1u);
  EXPECT_EQ(job->outputCalls, 0);
}

TEST_F(PageDownloadLoopTest, TitlesThatCannotNameAChildFolderAreRefused) {
  for (const std::string& title :
       {std::string(""), std::string("."), std::string(".."), std::string("../x"),
        std::string("a/b"), std::string("a\0b", 3)}) {
    job->cbzTitle = title;
    EXPECT_FALSE(run(2)) << title;
    EXPECT_EQ(platform::TemporaryFolder()->Count(), 0) << title;
    EXPECT_TRUE(client.asked.empty());
    EXPECT_EQ(job->outputCalls, 0);
  }
}

TEST_F(PageDownloadLoopTest, FoldersThatCannotBeMadeFailWithTheReason) {
  allImages(1);
  job->cbzTitle = std::string(300, 'x');
  EXPECT_FALSE(run(1));
  EXPECT_NE(job->failReason.find("cannot be made: File name too long"), std::string::npos) << job->failReason;

  job->cbzTitle = "Title";
  const auto publication = platform::TemporaryFolder()->Child(jobs::publicationFolderName(job->address()));
  std::ofstream(publication->PosixPath() + "/Title-thumbs") << "a file";
  EXPECT_FALSE(run(1));
  EXPECT_NE(job->failReason.find("Title-thumbs\" is in the way"), std::string::npos) << job->failReason;
  EXPECT_TRUE(client.asked.empty());
  EXPECT_EQ(job->outputCalls, 0);
}

TEST_F(PageDownloadLoopTest, PageFilesOnlyInsideTheJobsFolders) {
  allImages(1);
  setup.locatePage = [this](std::int32_t, const jobs::PageFolders&, jobs::PagePicture& target) {
    target.address = pageAddress(1);
    target.file = scratch.Item("elsewhere.jpg");
    return true;
  };
  EXPECT_FALSE(run(1));
  EXPECT_TRUE(job->files.empty());
}

TEST(PagePlaceholder, SignIsAThirdOfTheWidthSquareInTheMiddle) {
  platform::GuiRuntime::ensure();
  // A black sign in the resources folder, where the bundle's picture is looked for.
  OwnResources resources;
  QImage sign(20, 20, QImage::Format_RGB32);
  sign.fill(Qt::black);
  ASSERT_TRUE(sign.save(QString::fromStdString(platform::ResourcesFolder()->PosixPath() + "/20-no@2x.png")));
  struct Case {
    int width, height, x, y, side;
  };
  for (const Case& c : {Case{120, 80, 40, 20, 40}, Case{100, 130, 33, 48, 33}}) {
    auto tile = jobs::pagePlaceholder(c.width, c.height);
    ASSERT_EQ(tile->width(), c.width);
    ASSERT_EQ(tile->height(), c.height);
    const QImage& image = tile->image();
    auto at = [&](int x, int y) { return image.pixelColor(x, y).rgb() & 0xFFFFFF; };
    EXPECT_EQ(at(0, 0), 0xCCCCCCu);
    EXPECT_EQ(at(c.width - 1, c.height - 1), 0xCCCCCCu);
    EXPECT_EQ(at(c.x, c.y), 0u) << c.width;
    EXPECT_EQ(at(c.x + c.side - 1, c.y + c.side - 1), 0u) << c.width;
    EXPECT_EQ(at(c.x - 1, c.y), 0xCCCCCCu) << c.width;
    EXPECT_EQ(at(c.x, c.y + c.side), 0xCCCCCCu) << c.width;
    EXPECT_EQ(at(c.x + c.side, c.y), 0xCCCCCCu) << c.width;
  }
}

// The real client and downloader against the loopback server, which serves
// fixture files from www/img.example as http://img.example/.
class ResumeJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;
  bool getResults(const FolderItemPtr&, std::int32_t) override { return true; }
};

class PageDownloadLoopOverServer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GuiRuntime::ensure();
    mkdir(scratch.Path("www").c_str(), 0755);
    mkdir(scratch.Path("www/img.example").c_str(), 0755);
    client.Yield = true;
    setup.client = &client;
  }
  // Page p's picture is http://img.example/ + path(p), saved in the pages
  // folder as the title, "-", p and the extension.
  void picturesAt(std::function<std::string(std::int32_t)> path, const std::string& extension) {
    setup.locatePage = [this, path, extension](std::int32_t page, const jobs::PageFolders& folders,
                                               jobs::PagePicture& target) {
      // The folders alone: a test holding the job's lock would refuse its next run.
      made.pages = folders.pages;
      made.thumbs = folders.thumbs;
      target.address = "http://img.example/" + path(page);
      target.file = folders.pages->Child(job->cbzTitle + "-" + std::to_string(page) + extension);
      return true;
    };
  }
  std::string methods() {
    std::string seen;
    for (const auto& line : server.Requests()) seen += line.find("\"HEAD\"") != std::string::npos ? "H" : "G";
    server.ForgetRequests();
    return seen;
  }
  long heads(const std::string& path) const {
    const auto seen = server.Requests();
    return std::count_if(seen.begin(), seen.end(), [&](const std::string& line) {
      return line.find("\"HEAD\"") != std::string::npos && line.find("\"" + path + "\"") != std::string::npos;
    });
  }

  DownloadScratch scratch;
  platform::testing::FixtureServer server{scratch.Path("www")};
  platform::testing::ProxyThrough proxy{server};
  std::shared_ptr<ResumeJob> job = std::make_shared<ResumeJob>("http://issuu.example/d", 400, 100);
  platform::HttpSocket client;
  jobs::PageLoopSlots setup;
  jobs::PageFolders made;
};

// A job run again finds every page on disk and only asks for the headers.
TEST_F(PageDownloadLoopOverServer, ARunAgainOnlyAsksForHeaders) {
  job->cbzTitle = "Resumed";
  setup.pageCount = 2;
  picturesAt([](std::int32_t page) { return "png/" + std::to_string(page * 10) + "x10"; }, ".jpg");
  EXPECT_TRUE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(methods(), "HGHG");
  EXPECT_EQ(job->oldWidth, 64 + 128);
  EXPECT_TRUE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(methods(), "HH");
}

// Large JPEG pages, which are decoded reduced, make the tiles of their whole
// pictures (also where no side divides by 8) and size the placeholders as
// their files, and their files are the bodies as served.
TEST_F(PageDownloadLoopOverServer, LargeJpegPagesMakeTheTilesOfTheirShapes) {
  const std::vector<QSize> sizes{{800, 1200}, {1000, 1000}, {1200, 808}, {805, 1100}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    QImage image(sizes[i], QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("www/img.example/" + std::to_string(i + 1) + ".jpg")),
                           "JPG"));
  }
  job->cbzTitle = "Large";
  setup.pageCount = 4;
  picturesAt([](std::int32_t page) { return std::to_string(page) + ".jpg"; }, ".jpg");
  EXPECT_TRUE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(job->oldWidth, 42 + 64 + 95 + 46);  // each page's width times 64 over its height
  EXPECT_EQ(job->baseWidth, 800);
  EXPECT_EQ(job->baseHeight, 1200);
  for (int page = 1; page <= 4; ++page) {
    EXPECT_EQ(testsupport::ReadFile(made.pages->Child("Large-" + std::to_string(page) + ".jpg")->PosixPath()),
              scratch.ReadFile("www/img.example/" + std::to_string(page) + ".jpg"));
  }
}

// A header request that gets no answer in time (a server that answers too
// late) or a server error is a failed try of its page; when the tries are
// spent the fetch fails instead of skipping the page.
TEST_F(PageDownloadLoopOverServer, AHeaderRequestWithoutAnAnswerIsAFailedTry) {
  for (int page = 1; page <= 3; ++page) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("www/img.example/" + std::to_string(page) + ".png"))));
  }
  // Page 2 is held past the time-out, which is itself far above what the
  // fixture takes to answer the other pages on a loaded machine.
  scratch.WriteFile("www/img.example/2.png.hold", "");
  job->cbzTitle = "Late";
  setup.pageCount = 3;
  setup.headerTimeoutSeconds = 3;
  picturesAt([](std::int32_t page) { return std::to_string(page) + ".png"; }, ".png");

  EXPECT_FALSE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(heads("/2.png"), 5);
  EXPECT_EQ(heads("/3.png"), 0);
  EXPECT_EQ(job->titleText, "Late - 2 of 3 (Retry 5/5)");
  EXPECT_EQ(job->failReason.rfind("page 2 of 3 did not answer", 0), 0u) << job->failReason;

  // A server error says nothing of the page: a failed try, not a page to skip.
  server.ForgetRequests();
  picturesAt([](std::int32_t page) { return page == 2 ? std::string("status/503") : std::to_string(page) + ".png"; },
             ".png");
  EXPECT_FALSE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(heads("/status/503"), 5);
  EXPECT_EQ(job->failReason, "page 2 of 3: the server answered 503");

  // Once the server answers in time the page is fetched, not skipped.
  picturesAt([](std::int32_t page) { return std::to_string(page) + ".png"; }, ".png");
  std::remove(scratch.Path("www/img.example/2.png.hold").c_str());
  EXPECT_TRUE(jobs::runPageDownloadLoop(*job, setup));
  EXPECT_EQ(made.pages->ChildNames(), (std::vector<std::string>{"Late-1.png", "Late-2.png", "Late-3.png"}));
}

// Only a success that names another type than an image's says the page
// has no picture, and only such a page is skipped. Any other answer (a
// refusal, a page not found, a server error, a success without a type) says
// the picture could not be had: a failed try of its page, which fails the
// fetch with the last answer once the tries are spent.
TEST_F(PageDownloadLoopOverServer, OnlyASuccessOfAnotherTypeSkipsAPage) {
  scratch.WriteFile("www/img.example/untyped.raw", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  const struct {
    std::string answer;
    const char* reason;  // empty: the page is skipped
  } cases[] = {
      {"status/503", ": the server answered 503"},
      {"status/429", ": the server answered 429"},
      {"status/408", ": the server answered 408"},
      {"status/425", ": the server answered 425"},
      {"status/404", ": the server answered 404"},
      {"status/403", ": the server answered 403"},
      {"status/401", ": the server answered 401"},
      {"status/410", ": the server answered 410"},
      {"untyped", ": the answer names no type"},
      {"type/text%2Fhtml", ""},
  };
  for (const auto& c : cases) {
    job->cbzTitle = "Busy " + std::to_string(&c - cases);
    setup.pageCount = 3;
    picturesAt([&](std::int32_t page) { return page == 2 ? c.answer : "png/8x8/" + std::to_string(page); }, ".png");
    server.ForgetRequests();
    const bool tried = *c.reason != '\0';
    EXPECT_EQ(jobs::runPageDownloadLoop(*job, setup), !tried) << c.answer;
    EXPECT_EQ(heads("/" + c.answer), tried ? 5 : 1) << c.answer;
    if (tried) {
      EXPECT_EQ(job->failReason, "page 2 of 3" + std::string(c.reason)) << c.answer;
      EXPECT_EQ(heads("/png/8x8/3"), 0) << c.answer;
    } else {
      EXPECT_EQ(made.pages->ChildNames(), (std::vector<std::string>{job->cbzTitle + "-1.png", job->cbzTitle + "-3.png"}));
    }
  }
}

// A picture whose answer passes a limit while it arrives is asked for once
// and ends the fetch with the limit's text, even a thumbnail, which after
// ordinary failures would only get a placeholder. A length declared over the
// limit is refused before the body, and one cut short of its declared
// length is no picture: both are ordinary failed tries, whose reason the
// failure of the fetch gives.
TEST_F(PageDownloadLoopOverServer, OnlyAnAnswerThatPassesALimitWhileArrivingEndsTheFetchAtOnce) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("www/img.example/cut.png"))));
  scratch.WriteFile("www/img.example/cut.png.half", "close");
  const std::string declared = "endless?type=image/png&length=999999999999";
  const struct {
    std::string path;
    bool pictureIsPage;
    bool done;
    const char* requests;
    const char* reason;
  } cases[] = {
      {"endless?type=image/png", false, false, "HGHG", "page 2 of 3: The answer is larger than 4 MiB"},
      {declared, false, true, "HGHGGGGGHG", ""},
      {declared, true, false, "HGHGGGGG", "page 2 of 3: The answer is larger than 4 MiB"},
      {"cut.png", true, false, "HGHGGGGG", "page 2 of 3: Transferred a partial file"},
  };
  for (const auto& c : cases) {
    // A title of its own for each case: pages already on disk are not asked for.
    job->cbzTitle = "Flood " + std::to_string(&c - cases);
    job->failReason.clear();
    setup.pageCount = 3;
    setup.pictureIsPage = c.pictureIsPage;
    picturesAt([&](std::int32_t page) { return page == 2 ? c.path : "png/8x8/" + std::to_string(page); }, ".png");
    methods();
    EXPECT_EQ(jobs::runPageDownloadLoop(*job, setup), c.done) << c.path;
    EXPECT_EQ(job->failReason, c.reason) << c.path;
    EXPECT_EQ(methods(), c.requests) << c.path;
    EXPECT_FALSE(made.pages->Child(job->cbzTitle + "-2.png")->Exists()) << c.path;
    for (const std::string& name : made.pages->ChildNames())
      EXPECT_FALSE(name.ends_with(".part")) << c.path << ": " << name;
  }
}

}  // namespace
