#include <functional>

#include "ServiceFixture.h"
#include "platform/gui/Browser.h"
#include "tests/platform/GifFiles.h"
#include "tests/platform/gui/PictureFiles.h"

namespace {

// What every service promises a job that ends "done": the save folder holds
// exactly the pictures the service sent in this run, byte for byte, and
// nothing else (no thumbnail, no page of another run, no staging folder).
class SavedPages : public ServiceFixture {
 protected:
  struct Page {
    std::string name;  // in the saved folder
    std::string host;  // where the service serves it
    std::string path;
  };
  struct Service {
    std::string service;
    std::string address;
    std::function<void()> serve;
    std::string title;
    std::vector<Page> pages;
  };

  void SetUp() override {
    ServiceFixture::SetUp();
    platform::Browser::setOpener([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    platform::Browser::setOpener(nullptr);
    ServiceFixture::TearDown();
  }

  // Each page a picture of its own size, so that a page saved in another's
  // place shows.
  void putIssuuDocument(const std::string& documentId, int pages) const {
    put("document.issuu.com", documentId + "/document.xml", "<document pageCount=\"" + std::to_string(pages) + "\"/>");
    for (int p = 1; p <= pages; ++p) {
      const std::string stem = documentId + "/jpg/page_" + std::to_string(p);
      putPicture("image.issuu.com", stem + "_thumb_small.jpg", 20 + p, 30);
      putPicture("image.issuu.com", stem + ".jpg", 200 + p, 300);
    }
  }
  void putYouKioskeStory(const std::string& host, const std::string& page, const std::string& documentId) const {
    put(host, "revistas/abril.html", page + "\n<a id=\"id_story-4711\">x</a>");
    put(host, "modules/video_plus/video_plus.php",
        "<iframe frameborder=\"0\" src=\"http://issuu.com/someone/docs/" + documentId + "?e=1\">");
    put("issuu.com", "someone/docs/" + documentId,
        "x.server.model = {\"loadingInfoText\":\"no title\",\"documentId\":\"" + documentId + "\"};");
    putIssuuDocument(documentId, 2);
  }
  // Forgets what earlier runs left: each run starts from nothing on disk.
  void clearDisk() const {
    std::filesystem::remove_all(scratch.Path("save"));
    std::filesystem::remove_all(scratch.Path("unzipped"));
    for (const auto& item : std::filesystem::directory_iterator(runtime())) std::filesystem::remove_all(item);
  }

  // Every service's publication: its address, the fixture files that serve
  // it, its title and its pages, in order.
  std::vector<Service> services() {
    return {
        {"Issuu", "http://issuu.com/someone/docs/mag", [&] {
           put("issuu.com", "someone/docs/mag",
               "<script>window.app.server.model = {\"loadingInfoText\":\"Mag\",\"documentId\":\"doc-i\"};</script>");
           putIssuuDocument("doc-i", 3);
         },
         "Mag",
         {{"Mag-1.jpg", "image.issuu.com", "doc-i/jpg/page_1.jpg"}, {"Mag-2.jpg", "image.issuu.com", "doc-i/jpg/page_2.jpg"}, {"Mag-3.jpg", "image.issuu.com", "doc-i/jpg/page_3.jpg"}}},
        {"YouKioske", "http://www.youkioske.com/revistas/abril.html", [&] {
           putYouKioskeStory("www.youkioske.com", "<div class=\"publication_title\" id=\"t\">Abril</div>", "doc-y");
         },
         "Abril",
         {{"Abril-1.jpg", "image.issuu.com", "doc-y/jpg/page_1.jpg"}, {"Abril-2.jpg", "image.issuu.com", "doc-y/jpg/page_2.jpg"}}},
        {"YouKioske X", "http://www.youkioskex.com/revistas/abril.html", [&] { putYouKioskeStory("www.youkioskex.com", "<title>Mayo|YouKioske X</title>", "doc-x"); }, "Mayo", {{"Mayo-1.jpg", "image.issuu.com", "doc-x/jpg/page_1.jpg"}, {"Mayo-2.jpg", "image.issuu.com", "doc-x/jpg/page_2.jpg"}}},
        {"Submanga", "http://submanga.com/naruto/1/0123", [&] {
           put("submanga.com", "c/0123",
               "<title>Naruto 1 &mdash; Submanga</title>\n<select><option selected=\"selected\" value=\"1\">1</option>"
               "<option value=\"2\">2</option></select>\n"
               "<div><a href=\"http://submanga.com/c/0123/2\"><img src=\"http://img.submanga.com/p/0123/1.jpg\"/></a>");
           putPicture("img.submanga.com", "p/0123/1.jpg", 61, 90);
           putPicture("img.submanga.com", "p/0123/2.jpg", 62, 90);
         },
         "Naruto 1",
         {{"Naruto 1-1.jpg", "img.submanga.com", "p/0123/1.jpg"}, {"Naruto 1-2.jpg", "img.submanga.com", "p/0123/2.jpg"}}},
        {"MangaStream", "http://mangastream.com/read/one_piece/12/1", [&] {
           const auto reader = [](const std::string& image) {
             std::string text = "<title>One Piece 12 - Read Online</title>\n";
             for (int i = 1; i <= 4; ++i) text += "<a href=\"/read/one_piece/12/" + std::to_string(i) + "\">\n";
             return text + "<img src=\"http://img.mangastream.com/" + image + "\" border=\"0\" /></a>\n";
           };
           put("mangastream.com", "read/one_piece/12/1", reader("p/01.png"));
           put("mangastream.com", "read/one_piece/12/2", reader("p/02.jpg"));
           putPicture("img.mangastream.com", "p/01.png", 41, 60);
           putPicture("img.mangastream.com", "p/02.jpg", 42, 60);
         },
         "One Piece 12",
         {{"One Piece 12-1.png", "img.mangastream.com", "p/01.png"}, {"One Piece 12-2.jpg", "img.mangastream.com", "p/02.jpg"}}},
    };
  }

  // The publication of the service so named.
  Service serviceNamed(const std::string& name) {
    for (auto& each : services())
      if (each.service == name) return each;
    ADD_FAILURE() << "no service " << name;
    return {};
  }
  // Where Issuu serves a page's thumbnail, beside the page.
  static std::string thumbnailOf(const Page& page) {
    return page.path.substr(0, page.path.size() - 4) + "_thumb_small.jpg";
  }

  std::vector<std::string> opened;  // addresses shown in the browser
};

TEST_F(SavedPages, AJobThatEndsDoneSavedExactlyThePicturesSentByteForByte) {
  for (const auto& service : services()) {
    service.serve();
    for (const bool archive : {true, false}) {
      const std::string way = service.service + (archive ? " as an archive" : " as a folder");
      clearDisk();
      saveAsArchive = archive;
      const auto j = runJob(service.address);
      EXPECT_EQ(j->getStatus(), "done") << way << ": " << j->titleText;
      EXPECT_TRUE(messages.empty()) << way << ": " << (messages.empty() ? "" : messages.front());
      const std::string folder = archive ? service.title + ".cbz:" + service.title + "/" : service.title + "/";
      std::vector<std::string> expected;
      for (const Page& page : service.pages) expected.push_back(folder + page.name);
      ASSERT_EQ(saved(), expected) << way;
      for (const Page& page : service.pages)
        EXPECT_EQ(savedBytes(folder + page.name), served(page.host, page.path)) << way << ": " << page.name;
      // A folder is shown once it is there; an archive is not.
      EXPECT_EQ(opened.size(), archive ? 0u : 1u) << way;
      messages.clear();
      opened.clear();
    }
  }
}

// Which picture of page 2 a case shapes: the page's only one; or, where
// Issuu serves the page, its full page beside a whole thumbnail, its full
// page while its thumbnail answers no picture, its thumbnail beside a
// whole full page, or its thumbnail and its full page alike.
enum class Shaped { Page,
                    PageBesideThumbnail,
                    PageWithoutThumbnail,
                    Thumbnail,
                    PageAndThumbnail };

struct Shaping {
  const char* name;  // of the test instance
  const char* service;
  Shaped shaped;
};
void PrintTo(const Shaping& shaping, std::ostream* out) { *out << shaping.name; }
std::string shapingName(const ::testing::TestParamInfo<Shaping>& instance) { return instance.param.name; }

class PagePictureForms : public SavedPages, public ::testing::WithParamInterface<Shaping> {
 protected:
  // An answer as the server sends it, headers and all.
  static std::string answer(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
};

// Page 2's picture in each form a service may send it: a GIF, a PNG of 8
// and of 16 bits and a JPEG, each whole under its own type, under another
// picture's type and behind a 301 and then a relative 307; each cut short
// without a Content-Length (only its last byte missing); a bitmap and a
// PNG whose data unpack past its rows; a PNG under a type that is no media
// type. The job ends "done" with exactly the bytes sent for the picture, or
// fails with the reason in its row and saves nothing; a page is left out
// only when its address answers a media type that is no picture's. A
// thumbnail in any form leaves its full page saved.
TEST_P(PagePictureForms, AJobSavesThePictureSentWholeOrFailsWithTheReason) {
  Service service = serviceNamed(GetParam().service);
  const Shaped shaped = GetParam().shaped;
  const Page& page = service.pages[1];
  const std::string thumbnail = thumbnailOf(page);
  const std::string at = shaped == Shaped::Thumbnail ? thumbnail : page.path;
  const std::string host = page.host;

  const std::vector<std::uint8_t> grey(40 * 60, 7);
  const struct {
    const char* name;
    const char* type;
    const char* otherType;
    std::string bytes;
  } pictures[] = {
      {"GIF", "image/gif", "image/png", platform::testing::gifBytes(40, 60, grey)},
      {"8-bit PNG", "image/png", "image/jpeg", platform::testing::pngBytes(40, 60, 8, 2)},
      {"16-bit PNG", "image/png", "image/gif", platform::testing::pngBytes(40, 60, 16, 6)},
      {"JPEG", "image/jpeg", "image/png", platform::testing::jpegBytes(40, 60)},
  };
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // path on the picture's host, bytes
    std::string saved;                                       // page 2's bytes when the job ends "done"; empty: left out
    std::string reason;                                      // after "page 2 of N" when the job fails
  };
  const std::string notDownloaded = ": ";
  std::vector<Case> cases;
  for (const auto& picture : pictures) {
    const std::string name = picture.name;
    cases.push_back({name + " whole", {{at + ".raw", answer(picture.type, picture.bytes)}}, picture.bytes, ""});
    cases.push_back({name + " as " + picture.otherType, {{at + ".raw", answer(picture.otherType, picture.bytes)}}, picture.bytes, ""});
    cases.push_back({name + " behind a 301 and a 307",
                     {{at + ".redirect", "301 http://" + host + "/moved/2"},
                      {"moved/2.redirect", "307 ../kept/2"},
                      {"kept/2.raw", answer(picture.type, picture.bytes)}},
                     picture.bytes,
                     ""});
    cases.push_back({name + " cut short without a length",
                     {{at, picture.bytes}, {at + ".cut", std::to_string(picture.bytes.size() - 1)}},
                     "",
                     notDownloaded + "the picture is cut short: it does not reach the end its format marks"});
  }
  const std::string bmp = platform::testing::bmpBytes(40, 60);
  cases.push_back({"bitmap",
                   {{at + ".raw", answer("image/bmp", bmp)}},
                   "",
                   notDownloaded + "a picture of type image/bmp is not taken (only JPEG, PNG and GIF are)"});
  cases.push_back({"bitmap as image/jpeg",
                   {{at + ".raw", answer("image/jpeg", bmp)}},
                   "",
                   notDownloaded + "the picture served as image/jpeg is no JPEG, PNG or GIF"});
  cases.push_back({"PNG past its rows",
                   {{at + ".raw", answer("image/png", platform::testing::pngBytes(40, 60, 8, 2, 0, false, 1000))}},
                   "",
                   notDownloaded + "the PNG's image data unpack to more than its rows"});
  // No picture's type: the page has none, unless the thumbnail says it has.
  const std::string png = platform::testing::pngBytes(40, 60, 8, 2);
  cases.push_back({"PNG as application/octet-stream",
                   {{at + ".raw", answer("application/octet-stream", png)}},
                   "",
                   shaped == Shaped::PageBesideThumbnail
                       ? notDownloaded + "the answer is application/octet-stream, not a picture"
                       : ""});
  // A type that is no media type says nothing of the page: one that names
  // an image is judged by the bytes, any other fails the try.
  cases.push_back({"PNG as image/png garbage", {{at + ".raw", answer("image/png garbage", png)}}, png, ""});
  cases.push_back({"PNG as image",
                   {{at + ".raw", answer("image", png)}},
                   "",
                   notDownloaded + "the answer's type is not a media type: \"image\""});

  // Each job that ends "done" adds its archive beside the earlier ones
  // ("Mag.cbz", "Mag - 1.cbz", ...); they are all extracted at the end. A
  // job that failed saved none.
  const std::string failed =
      "(ERROR: Click to restart) " + service.title + ": page 2 of " + std::to_string(service.pages.size());
  struct Member {
    std::string listed;  // as saved() lists it
    std::string bytes;
    std::string what;
  };
  std::vector<Member> members;
  int done = 0;
  clearDisk();
  for (Case c : cases) {
    std::filesystem::remove_all(www());
    std::filesystem::create_directory(www());
    service.serve();
    // Whatever the thumbnail is sent as, the full page it stands for is saved.
    if (shaped == Shaped::Thumbnail) c = {c.what, c.files, served(host, page.path), ""};
    if (shaped == Shaped::PageWithoutThumbnail) std::filesystem::remove(www() + "/" + host + "/" + thumbnail);
    for (const auto& [path, bytes] : c.files) put(host, path, bytes);
    for (const auto& item : std::filesystem::directory_iterator(runtime())) std::filesystem::remove_all(item);
    messages.clear();
    const auto j = runJob(service.address);
    EXPECT_TRUE(messages.empty()) << c.what << ": " << (messages.empty() ? "" : messages.front());
    if (!c.reason.empty()) {
      EXPECT_EQ(j->getStatus(), "Failed") << c.what;
      EXPECT_EQ(j->titleText, failed + c.reason) << c.what;
      continue;
    }
    EXPECT_EQ(j->getStatus(), "done") << c.what << ": " << j->titleText;
    const std::string archive = service.title + (done == 0 ? "" : " - " + std::to_string(done)) + ".cbz";
    ++done;
    for (const Page& each : service.pages) {
      const std::string listed = archive + ":" + service.title + "/" + each.name;
      if (&each != &page) members.push_back({listed, served(each.host, each.path), c.what});
      else if (!c.saved.empty()) members.push_back({listed, c.saved, c.what});
    }
  }
  std::vector<std::string> expected;
  for (const Member& member : members) expected.push_back(member.listed);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(saved(), expected);
  for (const Member& member : members) EXPECT_EQ(savedBytes(member.listed), member.bytes) << member.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, PagePictureForms,
    ::testing::Values(Shaping{"IssuuPageBesideThumbnail", "Issuu", Shaped::PageBesideThumbnail},
                      Shaping{"IssuuPageWithoutThumbnail", "Issuu", Shaped::PageWithoutThumbnail},
                      Shaping{"IssuuThumbnail", "Issuu", Shaped::Thumbnail},
                      Shaping{"YouKioskePageBesideThumbnail", "YouKioske", Shaped::PageBesideThumbnail},
                      Shaping{"YouKioskePageWithoutThumbnail", "YouKioske", Shaped::PageWithoutThumbnail},
                      Shaping{"YouKioskeXPageBesideThumbnail", "YouKioske X", Shaped::PageBesideThumbnail},
                      Shaping{"YouKioskeXPageWithoutThumbnail", "YouKioske X", Shaped::PageWithoutThumbnail},
                      Shaping{"SubmangaPage", "Submanga", Shaped::Page},
                      Shaping{"MangaStreamPage", "MangaStream", Shaped::Page}),
    shapingName);

// Page 2's picture refused or not had in each way a server may: an error
// page for a missing picture, a refused hot link, a login, a picture taken
// down, a server error, a redirection that is not followed, a redirect to a
// missing picture, no answer at all and a success without a type. None
// says the page has no picture: the job fails with the last answer in its
// row and saves nothing. Only a success that names another type leaves the
// page out of a job that ends "done". A thumbnail alone says nothing of its
// page: whatever it answers, the full page is saved.
class RefusedPictures : public SavedPages, public ::testing::WithParamInterface<Shaping> {};

TEST_P(RefusedPictures, APictureThatCannotBeHadFailsTheJobWithTheAnswer) {
  Service service = serviceNamed(GetParam().service);
  const Shaped shaped = GetParam().shaped;
  const Page& page = service.pages[1];
  const std::string thumbnail = thumbnailOf(page);
  std::vector<std::string> refused;  // paths on the page's host
  if (shaped != Shaped::Thumbnail) refused.push_back(page.path);
  if (shaped != Shaped::Page) refused.push_back(thumbnail);

  const auto errorPage = [](const std::string& status) {
    const std::string body = "<html><body>" + status + "</body></html>";
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const struct {
    const char* what;
    const char* kind;  // fixture suffix
    std::string bytes;
    std::string reason;  // after "page 2 of N"; empty: the page is left out
  } cases[] = {
      {"404", ".raw", errorPage("404 Not Found"), ": the server answered 404"},
      {"403", ".raw", errorPage("403 Forbidden"), ": the server answered 403"},
      {"401", ".raw", errorPage("401 Unauthorized"), ": the server answered 401"},
      {"410", ".raw", errorPage("410 Gone"), ": the server answered 410"},
      {"500", ".raw", errorPage("500 Internal Server Error"), ": the server answered 500"},
      {"300", ".raw", "HTTP/1.0 300 Multiple Choices\r\nLocation: /elsewhere\r\nContent-Type: text/html\r\n\r\n",
       ": the server answered 300, a redirection that is not followed"},
      {"redirect to a 404", ".redirect", "302 /gone/2.jpg", ": the server answered 404"},
      {"no answer", ".raw", "", " did not answer: Server returned nothing (no headers, no data)"},
      {"success without a type", ".raw", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
       ": the answer names no type"},
      {"success of another type", ".raw", errorPage("200 OK"), ""},
  };
  const std::string pages = std::to_string(service.pages.size());
  // Saved as folders, which are listed without extracting anything.
  saveAsArchive = false;
  for (const auto& c : cases) {
    std::filesystem::remove_all(www());
    std::filesystem::create_directory(www());
    service.serve();
    for (const std::string& path : refused) put(page.host, path + c.kind, c.bytes);
    clearDisk();
    messages.clear();
    const auto j = runJob(service.address);
    EXPECT_TRUE(messages.empty()) << c.what << ": " << (messages.empty() ? "" : messages.front());
    if (shaped == Shaped::Thumbnail || c.reason.empty()) {
      EXPECT_EQ(j->getStatus(), "done") << c.what << ": " << j->titleText;
      std::vector<std::string> expected;
      for (const Page& each : service.pages) {
        if (&each == &page && shaped != Shaped::Thumbnail) continue;
        expected.push_back(service.title + "/" + each.name);
        EXPECT_EQ(savedBytes(expected.back()), served(each.host, each.path)) << c.what << ": " << each.name;
      }
      EXPECT_EQ(saved(), expected) << c.what;
      continue;
    }
    EXPECT_EQ(j->getStatus(), "Failed") << c.what;
    EXPECT_EQ(j->titleText, "(ERROR: Click to restart) " + service.title + ": page 2 of " + pages + c.reason) << c.what;
    EXPECT_TRUE(saved().empty()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, RefusedPictures,
    ::testing::Values(Shaping{"IssuuPageAndThumbnail", "Issuu", Shaped::PageAndThumbnail},
                      Shaping{"IssuuThumbnail", "Issuu", Shaped::Thumbnail},
                      Shaping{"YouKioskePageAndThumbnail", "YouKioske", Shaped::PageAndThumbnail},
                      Shaping{"YouKioskeXPageAndThumbnail", "YouKioske X", Shaped::PageAndThumbnail},
                      Shaping{"SubmangaPage", "Submanga", Shaped::Page},
                      Shaping{"MangaStreamPage", "MangaStream", Shaped::Page}),
    shapingName);

}  // namespace
