#include <functional>

#include "ServiceFixture.h"
#include "platform/gui/Browser.h"

namespace {

// What every service promises a job that ends "done": the save folder holds
// exactly the pictures the service sent in this run, byte for byte, and
// nothing else (no thumbnail, no page of another run, no staging folder).
class SavedPages : public ServiceFixture {
protected:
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

  std::vector<std::string> opened;  // addresses shown in the browser
};

TEST_F(SavedPages, AJobThatEndsDoneSavedExactlyThePicturesSentByteForByte) {
  struct Page {
    std::string name;    // in the saved folder
    std::string host;    // where the service serves it
    std::string path;
  };
  const struct {
    std::string service;
    std::string address;
    std::function<void()> serve;
    std::string title;
    std::vector<Page> pages;
  } services[] = {
      {"Issuu", "http://issuu.com/someone/docs/mag",
       [&] {
         put("issuu.com", "someone/docs/mag",
             "<script>window.app.server.model = {\"loadingInfoText\":\"Mag\",\"documentId\":\"doc-i\"};</script>");
         putIssuuDocument("doc-i", 3);
       },
       "Mag",
       {{"Mag-1.jpg", "image.issuu.com", "doc-i/jpg/page_1.jpg"},
        {"Mag-2.jpg", "image.issuu.com", "doc-i/jpg/page_2.jpg"},
        {"Mag-3.jpg", "image.issuu.com", "doc-i/jpg/page_3.jpg"}}},
      {"YouKioske", "http://www.youkioske.com/revistas/abril.html",
       [&] {
         putYouKioskeStory("www.youkioske.com", "<div class=\"publication_title\" id=\"t\">Abril</div>", "doc-y");
       },
       "Abril",
       {{"Abril-1.jpg", "image.issuu.com", "doc-y/jpg/page_1.jpg"},
        {"Abril-2.jpg", "image.issuu.com", "doc-y/jpg/page_2.jpg"}}},
      {"YouKioske X", "http://www.youkioskex.com/revistas/abril.html",
       [&] { putYouKioskeStory("www.youkioskex.com", "<title>Mayo|YouKioske X</title>", "doc-x"); },
       "Mayo",
       {{"Mayo-1.jpg", "image.issuu.com", "doc-x/jpg/page_1.jpg"},
        {"Mayo-2.jpg", "image.issuu.com", "doc-x/jpg/page_2.jpg"}}},
      {"Submanga", "http://submanga.com/naruto/1/0123",
       [&] {
         put("submanga.com", "c/0123",
             "<title>Naruto 1 &mdash; Submanga</title>\n<select><option selected=\"selected\" value=\"1\">1</option>"
             "<option value=\"2\">2</option></select>\n"
             "<div><a href=\"http://submanga.com/c/0123/2\"><img src=\"http://img.submanga.com/p/0123/1.jpg\"/></a>");
         putPicture("img.submanga.com", "p/0123/1.jpg", 61, 90);
         putPicture("img.submanga.com", "p/0123/2.jpg", 62, 90);
       },
       "Naruto 1",
       {{"Naruto 1-1.jpg", "img.submanga.com", "p/0123/1.jpg"},
        {"Naruto 1-2.jpg", "img.submanga.com", "p/0123/2.jpg"}}},
      {"MangaStream", "http://mangastream.com/read/one_piece/12/1",
       [&] {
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
       {{"One Piece 12-1.png", "img.mangastream.com", "p/01.png"},
        {"One Piece 12-2.jpg", "img.mangastream.com", "p/02.jpg"}}},
  };
  for (const auto& service : services) {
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

}  // namespace
