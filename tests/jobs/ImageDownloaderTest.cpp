#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "tests/jobs/DownloadScratch.h"
#include "tests/platform/gui/PictureFiles.h"
#include "tests/platform/net/FixtureServer.h"

namespace {

using platform::testing::FixtureServer;

constexpr const char* kAgent =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/xxx.x (KHTML like Gecko) "
    "Safari/12x.x";

class ImageDownloaderTest : public ::testing::Test {
 protected:
  DownloadScratch scratch;
  // Serves www/ beside the scratch files too, for answers a test shapes.
  FixtureServer server{scratch.Path("www")};
  std::shared_ptr<jobs::MyComicCell> job =
      std::make_shared<jobs::MyComicCell>("http://issuu.example/doc", 400, 100);

  platform::PicturePtr fetch(const std::string& address, bool flag = true) {
    return job->getPictFromURL(scratch.Item("page.jpg"), address, flag);
  }
  // A file the server gives at /name; with cutAfter, the answer has no
  // Content-Length and the connection closes after that many bytes.
  std::string serve(const std::string& name, const std::string& bytes, std::size_t cutAfter = 0) {
    std::filesystem::create_directories(scratch.Path("www"));
    scratch.WriteFile("www/" + name, bytes);
    if (cutAfter != 0) scratch.WriteFile("www/" + name + ".cut", std::to_string(cutAfter));
    return server.Url("/" + name);
  }
  std::size_t requestCount() const { return server.Requests().size(); }
  std::string requestPath(std::size_t index) const {
    auto requests = server.Requests();
    if (index >= requests.size()) return "";
    const std::string& line = requests[index];
    std::size_t start = line.find("\"path\": \"") + 9;
    return line.substr(start, line.find('"', start) - start);
  }
};

TEST_F(ImageDownloaderTest, MissingFileIsFetchedOnceWithTheBrowserAgent) {
  for (bool flag : {true, false}) {
    server.ForgetRequests();
    std::remove(scratch.Path("page.jpg").c_str());
    auto picture = fetch(server.Url("/png/7x5"), flag);
    ASSERT_NE(picture, nullptr) << flag;
    EXPECT_EQ(picture->width(), 7);
    EXPECT_EQ(picture->height(), 5);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(std::string("\"user-agent\": \"") + kAgent + "\""),
              std::string::npos)
        << requests[0];
  }
}

TEST_F(ImageDownloaderTest, OnlyAPictureLeftByAnEarlierRunSavesTheRequest) {
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("picture.png"))));
  struct Case {
    std::string bytes;
    bool requested;
  };
  // An empty file, one byte, and an error page an older run kept are no
  // pictures: each is replaced by what the server sends now.
  // Neither is a JPEG cut where an earlier run's connection closed, nor one
  // whose header claims more pixels than a picture may have.
  const std::string jpeg = platform::testing::jpegBytes(64, 96);
  const std::string claiming =
      platform::testing::withClaimedSize(platform::testing::jpegBytes(16, 16, true, true), 8000, 5008);
  for (const Case& c : {Case{"", true}, Case{"x", true}, Case{"<html>404</html>", true},
                        Case{jpeg.substr(0, jpeg.size() / 2), true}, Case{claiming, true},
                        Case{scratch.ReadFile("picture.png"), false}}) {
    server.ForgetRequests();
    scratch.WriteFile("page.jpg", c.bytes);
    auto picture = fetch(server.Url("/png/3x3"));
    EXPECT_EQ(requestCount(), c.requested ? 1u : 0u) << c.bytes.size() << " bytes";
    ASSERT_NE(picture, nullptr) << c.bytes.size() << " bytes";
    EXPECT_EQ(picture->width(), c.requested ? 3 : 2);
  }
}

// Every redirect status is followed, a few hops, to where a browser would
// resolve its Location; one that leads elsewhere than http or https, has no
// Location, loops or goes one hop too far is a failed try that says why.
TEST_F(ImageDownloaderTest, RedirectsAreFollowedAsABrowserResolvesThem) {
  const std::string origin = server.Origin();
  // hopN redirects to hopN+1 by a relative Location; hop7 is a picture.
  for (const char* folder : {"www/chain", "www/loop"}) std::filesystem::create_directories(scratch.Path(folder));
  for (int n = 1; n <= 6; ++n)
    scratch.WriteFile("www/chain/hop" + std::to_string(n) + ".redirect",
                      "307 hop" + std::to_string(n + 1) + (n == 6 ? "/../../png/4x3" : ""));
  scratch.WriteFile("www/loop/a.redirect", "302 b");
  scratch.WriteFile("www/loop/b.redirect", "301 ./a");
  const std::string notHttp = "a redirect leads to an address that is not http or https";
  struct Case {
    std::string path;
    std::vector<std::string> requested;
    std::string failure;  // empty: a picture
  };
  const Case cases[] = {
      {"/redirect?to=/png/4x3", {"/redirect?to=/png/4x3", "/png/4x3"}, ""},
      {"/redirect?to=" + origin + "/png/4x3", {"/redirect?to=" + origin + "/png/4x3", "/png/4x3"}, ""},
      {"/redirect301?to=/png/4x3", {"/redirect301?to=/png/4x3", "/png/4x3"}, ""},
      {"/redirect303?to=/png/4x3", {"/redirect303?to=/png/4x3", "/png/4x3"}, ""},
      {"/redirect307?to=/png/4x3", {"/redirect307?to=/png/4x3", "/png/4x3"}, ""},
      {"/redirect308?to=/png/4x3", {"/redirect308?to=/png/4x3", "/png/4x3"}, ""},
      // Two 302s.
      {"/redirect?to=/redirect%3Fto%3D/png/4x3", {"/redirect?to=/redirect%3Fto%3D/png/4x3", "/redirect?to=/png/4x3", "/png/4x3"}, ""},
      // A path beside the one asked, and one whose query names another
      // address: both stay on the asked host.
      {"/redirect?to=png/4x3", {"/redirect?to=png/4x3", "/png/4x3"}, ""},
      {"/redirect?to=/png/4x3%3Ffrom%3Dhttp://x", {"/redirect?to=/png/4x3%3Ffrom%3Dhttp://x", "/png/4x3?from=http://x"}, ""},
      // Scheme-relative: the asked scheme with the Location's host.
      {"/redirect?to=//" + origin.substr(7) + "/png/4x3", {"/redirect?to=//" + origin.substr(7) + "/png/4x3", "/png/4x3"}, ""},
      // Five hops are followed, a sixth is not.
      {"/chain/hop2", {"/chain/hop2", "/chain/hop3", "/chain/hop4", "/chain/hop5", "/chain/hop6", "/png/4x3"}, ""},
      {"/chain/hop1", {"/chain/hop1", "/chain/hop2", "/chain/hop3", "/chain/hop4", "/chain/hop5", "/chain/hop6"}, "more than 5 redirects"},
      {"/loop/a", {"/loop/a", "/loop/b"}, "redirects in a loop"},
      {"/redirect?to=file:///etc/passwd", {"/redirect?to=file:///etc/passwd"}, notHttp},
      {"/redirect?to=ftp://" + origin.substr(7) + "/png/4x3", {"/redirect?to=ftp://" + origin.substr(7) + "/png/4x3"}, notHttp},
      {"/redirect301", {"/redirect301"}, "a redirect names no address"},
  };
  for (const Case& c : cases) {
    server.ForgetRequests();
    std::remove(scratch.Path("page.jpg").c_str());
    auto picture = fetch(server.Url(c.path));
    EXPECT_EQ(picture == nullptr, !c.failure.empty()) << c.path;
    EXPECT_EQ(job->pictureFailure, c.failure) << c.path;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.requested.size()) << c.path;
    for (std::size_t i = 0; i < c.requested.size(); ++i)
      EXPECT_EQ(requestPath(i), c.requested[i]) << c.path;
  }
  // An error status is no redirect: the try fails with the status alone.
  EXPECT_EQ(fetch(server.Url("/status/404")), nullptr);
  EXPECT_EQ(job->pictureFailure, "the server answered 404");
}

// An answer that passes a limit while it arrives is asked for once, behind
// a redirect too, and its text is kept for the row; any other result leaves
// no limit behind, also a length declared over the limit, which is refused
// before its body and so is as cheap to ask for again as any failure.
TEST_F(ImageDownloaderTest, AnAnswerPastALimitIsNeverAskedAgain) {
  const std::string endless = "/endless?type=image/png";
  const std::string huge = "/endless?type=image/png&length=999999999999";
  const std::string tooLarge = "The answer is larger than 4 MiB";
  struct Case {
    std::string path;
    std::vector<std::string> requested;
    std::string limit;
  };
  const Case cases[] = {
      {endless, {endless}, tooLarge},
      {"/redirect?to=/endless%3Ftype%3Dimage/png", {"/redirect?to=/endless%3Ftype%3Dimage/png", endless}, tooLarge},
      {huge, {huge}, ""},
      {"/redirect?to=/endless%3Ftype%3Dimage/png%26length%3D999999999999",
       {"/redirect?to=/endless%3Ftype%3Dimage/png%26length%3D999999999999", huge, huge, huge, huge, huge},
       ""},
      {"/redirect?to=/endless-headers", {"/redirect?to=/endless-headers", "/endless-headers"}, "The answer's headers are larger than 256 KiB"},
      {"/status/404", {"/status/404"}, ""},
      {"/png/2x2", {"/png/2x2"}, ""},
  };
  for (const Case& c : cases) {
    server.ForgetRequests();
    job->pictureLimit = "left from before";
    EXPECT_EQ(fetch(server.Url(c.path)) != nullptr, c.path == "/png/2x2") << c.path;
    EXPECT_EQ(job->pictureLimit, c.limit) << c.path;
    ASSERT_EQ(requestCount(), c.requested.size()) << c.path;
    for (std::size_t i = 0; i < c.requested.size(); ++i) EXPECT_EQ(requestPath(i), c.requested[i]) << c.path;
    EXPECT_FALSE(scratch.Item("page.jpg.part")->Exists()) << c.path;
    std::remove(scratch.Path("page.jpg").c_str());
  }
}

TEST_F(ImageDownloaderTest, AnHttpsLocationIsTakenAsItStands) {
  platform::testing::ProxyThrough proxy(server);
  EXPECT_EQ(fetch(server.Url("/redirect?to=https://secure.example/p.png")), nullptr);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_NE(requests[i].find("\"path\": \"secure.example:443\""), std::string::npos)
        << requests[i];
}

TEST_F(ImageDownloaderTest, OnlyAWholePictureAnswerLeavesAFile) {
  // Error statuses, a page of another type, a body that only claims to be a
  // picture and a redirect to an error: no file, no companion, and the next
  // call asks again.
  for (const char* path : {"/status/404", "/status/500", "/type/text%2Fhtml", "/type/image%2Fjpeg",
                           "/redirect?to=/status/404", "/redirect?to=/type/text%2Fhtml"}) {
    EXPECT_EQ(fetch(server.Url(path)), nullptr) << path;
    EXPECT_FALSE(scratch.Item("page.jpg")->Exists()) << path;
    EXPECT_FALSE(scratch.Item("page.jpg.part")->Exists()) << path;
  }
  server.ForgetRequests();
  EXPECT_NE(fetch(server.Url("/png/2x2")), nullptr);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_FALSE(scratch.Item("page.jpg.part")->Exists());
}

// To HTTP/1.0 an answer without a Content-Length ends where the connection
// closes, so only the picture's own end tells a cut one; a picture that
// claims too many pixels would cost gigabytes to check. Either is a failed
// try that leaves no file.
TEST_F(ImageDownloaderTest, APictureCutShortOrClaimingTooManyPixelsIsAFailedTry) {
  const std::string jpeg = platform::testing::jpegBytes(800, 1131);
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("whole.png"))));
  const std::string png = scratch.ReadFile("whole.png");
  const struct {
    const char* name;
    std::string bytes;
    std::size_t cutAfter;
    bool kept;
    bool redirected = false;  // reached through a 302
  } cases[] = {
      {"whole.jpg", jpeg, jpeg.size(), true},
      {"half.jpg", jpeg, jpeg.size() / 2, false},
      {"all-but-the-end.jpg", jpeg, jpeg.size() - 2, false},
      {"half.png", png, png.size() / 2, false},
      {"claims.jpg", platform::testing::withClaimedSize(platform::testing::jpegBytes(16, 16, true, true), 8000, 5008),
       0, false},
      {"moved-whole.jpg", jpeg, jpeg.size(), true, true},
      {"moved-half.jpg", jpeg, jpeg.size() / 2, false, true},
  };
  // Whatever the name "page.jpg" is given in the folder, even for a moment,
  // a killed process would leave there.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, scratch.Path("").c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const auto namedPage = [watch] {
    alignas(inotify_event) char events[4096];
    bool named = false;
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::string(event->name) == "page.jpg") named = true;
        at += sizeof(inotify_event) + event->len;
      }
    return named;
  };
  for (const auto& c : cases) {
    std::remove(scratch.Path("page.jpg").c_str());
    const std::string address = serve(c.name, c.bytes, c.cutAfter);
    namedPage();
    const auto picture = fetch(c.redirected ? server.Url("/redirect?to=/" + std::string(c.name)) : address);
    EXPECT_EQ(namedPage(), c.kept) << c.name;
    EXPECT_EQ(picture != nullptr, c.kept) << c.name;
    EXPECT_EQ(scratch.Item("page.jpg")->Exists(), c.kept) << c.name;
    EXPECT_FALSE(scratch.Item("page.jpg.part")->Exists()) << c.name;
    EXPECT_TRUE(job->pictureLimit.empty()) << c.name;
  }
  close(watch);
}

TEST_F(ImageDownloaderTest, AStalledDownloadLeavesNothingToResumeFrom) {
  // Long enough for the stalled answer's first bytes to come on a loaded
  // machine; the stall itself lasts a minute.
  jobs::ImageDownloader::timeoutSeconds = 3;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(server.Url("/stall")), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  jobs::ImageDownloader::timeoutSeconds = 20;
  // The four bytes that came would pass for a downloaded page at the next run.
  EXPECT_FALSE(scratch.Item("page.jpg")->Exists());
  EXPECT_NE(fetch(server.Url("/png/3x3")), nullptr);
}

// Only a plain file counts as a kept picture. A link, even to a whole
// picture, would make a page of a file elsewhere: the link goes, its target
// stays, and the picture is fetched. A folder or a pipe in the picture's
// place (which opening would wait on for ever) fails at once and says so.
TEST_F(ImageDownloaderTest, OnlyAPlainFileIsTakenAsAKeptPicture) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("elsewhere.png"))));
  ASSERT_EQ(symlink(scratch.Path("elsewhere.png").c_str(), scratch.Path("page.jpg").c_str()), 0);
  auto picture = fetch(server.Url("/png/7x5"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 7);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(scratch.Item("page.jpg")->LstatMode() & S_IFMT, static_cast<std::uint32_t>(S_IFREG));
  EXPECT_TRUE(scratch.Item("elsewhere.png")->Exists());

  for (const bool pipe : {false, true}) {
    server.ForgetRequests();
    ASSERT_TRUE(scratch.Item("page.jpg")->DeleteRecursively());
    ASSERT_EQ(pipe ? mkfifo(scratch.Path("page.jpg").c_str(), 0600) : mkdir(scratch.Path("page.jpg").c_str(), 0700), 0);
    EXPECT_EQ(fetch(server.Url("/png/7x5")), nullptr) << pipe;
    EXPECT_NE(job->pictureLimit.find("\"page.jpg\" in the temporary folder is in the way"), std::string::npos)
        << job->pictureLimit;
    EXPECT_EQ(requestCount(), 0u) << pipe;
  }
}

TEST_F(ImageDownloaderTest, NoFileNoRequest) {
  EXPECT_EQ(job->getPictFromURL(nullptr, server.Url("/png/1x1"), true), nullptr);
  EXPECT_EQ(requestCount(), 0u);
}

}  // namespace
