#include <sys/resource.h>

#include <cstring>

#include "ServiceFixture.h"
#include "tests/platform/GifFiles.h"
#include "tests/platform/gui/PictureFiles.h"

namespace {

constexpr const char* kAddress = "http://mangastream.com/read/one_piece/12/3";

// A reader page that names its image and lists `links` links to pages of the
// chapter, one a line.
std::string readerPage(const std::string& image, int links = 0) {
  std::string text = "<html><head><TITLE>\n One Piece 12 - Read Online </TITLE></head>\n";
  for (int i = 1; i <= links; ++i) text += "<li><a href=\"/read/one_piece/12/" + std::to_string(i) + "\">" + "</a></li>\n";
  return text + "<a href=\"x\"><img src=\"http://img.mangastream.com/" + image + "\" border=\"0\" /></a>\n";
}

// The gzip form of text, as a compressed SVG (".svgz") is.
std::string gzipped(const std::string& text) {
  z_stream zip{};
  deflateInit2(&zip, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zip, static_cast<uLong>(text.size())) + 32, '\0');
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zip.avail_in = static_cast<uInt>(text.size());
  zip.next_out = reinterpret_cast<Bytef*>(out.data());
  zip.avail_out = static_cast<uInt>(out.size());
  deflate(&zip, Z_FINISH);
  out.resize(zip.total_out);
  deflateEnd(&zip);
  return out;
}

// Peak resident memory of this process so far, in MiB.
long peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

using MangaStream = ServiceFixture;

TEST_F(MangaStream, ReadsEachPagesImageIntoThePagesFolder) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/page01.png", 5));
  put("mangastream.com", "read/one_piece/12/2", readerPage("png/40x60/page02.jpg"));
  put("mangastream.com", "read/one_piece/12/3", readerPage("type/text%2Fhtml/page03.png"));
  auto j = job(kAddress);
  EXPECT_TRUE(j->getMangaStream(kAddress));
  EXPECT_TRUE(requested("GET mangastream.com/read/one_piece/12/1"));
  EXPECT_EQ(j->cbzTitle, "One Piece 12");
  EXPECT_EQ(j->outputPageCount, 3);
  // Page 3's image is no picture: skipped without a file.
  EXPECT_EQ(j->outputFiles, (std::vector<std::string>{"One Piece 12-1.png", "One Piece 12-2.jpg"}));
  EXPECT_TRUE(filesIn("One Piece 12-thumbs", kAddress).empty());
}

// A whole job through the output step: the archive holds exactly the
// pictures the service answered with, byte for byte; page 3's image is no
// picture and is left out. An image host may answer with a 302 to where
// the picture is: the header check follows it as the download does, so
// page 4 is saved, while page 5's 302 leads to no picture and is left out.
TEST_F(MangaStream, AJobThatEndsDoneSavedEveryPictureByteForByte) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("pages/page01.png", 7));
  put("mangastream.com", "read/one_piece/12/2", readerPage("pages/page02.jpg"));
  put("mangastream.com", "read/one_piece/12/3", readerPage("type/text%2Fhtml/page03.png"));
  put("mangastream.com", "read/one_piece/12/4", readerPage("redirect?to=/pages/page04.png"));
  put("mangastream.com", "read/one_piece/12/5", readerPage("moved/page05.png"));
  put("img.mangastream.com", "moved/page05.png.redirect", "302 /type/text%2Fhtml/page05.png");
  putPicture("img.mangastream.com", "pages/page01.png", 40, 60);
  putPicture("img.mangastream.com", "pages/page02.jpg", 50, 60);
  putPicture("img.mangastream.com", "pages/page04.png", 45, 60);
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "done") << j->titleText;
  const std::string folder = "One Piece 12.cbz:One Piece 12/One Piece 12-";
  ASSERT_EQ(saved(), (std::vector<std::string>{folder + "1.png", folder + "2.jpg", folder + "4.png"}));
  EXPECT_EQ(savedBytes(folder + "1.png"), served("img.mangastream.com", "pages/page01.png"));
  EXPECT_EQ(savedBytes(folder + "2.jpg"), served("img.mangastream.com", "pages/page02.jpg"));
  EXPECT_EQ(savedBytes(folder + "4.png"), served("img.mangastream.com", "pages/page04.png"));
  EXPECT_TRUE(requested("HEAD img.mangastream.com/pages/page04.png"));
}

// The application quits while page 2's reader page is awaited: the job
// fails and saves nothing.
TEST_F(MangaStream, QuittingWhileAPageIsReadFailsTheJobAndSavesNothing) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/page01.png", 5));
  put("mangastream.com", "read/one_piece/12/2", readerPage("png/40x60/page02.png"));
  hold("mangastream.com", "read/one_piece/12/2");
  auto j = runJob(kAddress, 2);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_EQ(j->titleText, "(ERROR: Click to restart) One Piece 12: page 2 of 3 cancelled");
  EXPECT_TRUE(saved().empty());
}

TEST_F(MangaStream, AnExtensionFromThePageNamesOnlyAFileInThePagesFolder) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/x.b/c", 3));
  auto j = job(kAddress);
  EXPECT_TRUE(j->getMangaStream(kAddress));
  EXPECT_EQ(j->outputFiles, (std::vector<std::string>{"One Piece 12-1.bc"}));
}

TEST_F(MangaStream, TwoOrFewerLinksMeanNoPagesAndAFailedJob) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/p.png", 2));
  auto j = job(kAddress);
  EXPECT_FALSE(j->getMangaStream(kAddress));
  EXPECT_EQ(j->failReason, "no pages found");
  EXPECT_EQ(j->outputCalls, 0);
}

// Lines that hold a link to the chapter count, once each, whatever the
// letter case and wherever on the line.
TEST_F(MangaStream, EachLineWithALinkCountsOnce) {
  const std::string link = "<a href=\"/read/one_piece/12/";
  const std::string head = "<title>One Piece 12 - Read Online</title>\n";
  const std::string tail = "<a href=\"x\"><img src=\"http://img.mangastream.com/png/40x60/p.png\" border=\"0\" /></a>\n";
  const struct {
    const char* why;
    std::string links;
    std::int32_t pages;
  } cases[] = {
      {"one a line", link + "1\">\n" + link + "2\">\n" + link + "3\">\n" + link + "4\">\n", 2},
      {"two on one line", link + "1\">" + link + "2\">\n" + link + "3\">\n" + link + "4\">\n", 1},
      {"any letter case", link + "1\">\n<A HREF=\"/READ/ONE_PIECE/12/2\">\n" + link + "3\">\n", 1},
      {"blank lines between", "\n\n" + link + "1\">\n\n\r\n" + link + "2\">\n\n" + link + "3\">", 1},
  };
  for (const auto& c : cases) {
    put("mangastream.com", "read/one_piece/12/1", head + c.links + "\n" + tail);
    put("mangastream.com", "read/one_piece/12/2", readerPage("png/40x60/p.png"));
    auto j = job(kAddress);
    EXPECT_TRUE(j->getMangaStream(kAddress)) << c.why;
    EXPECT_EQ(j->outputPageCount, c.pages) << c.why;
  }
}

// A first page of millions of short lines, as large as a page may be, is
// counted without a copy of each line: memory stays near the page's size.
TEST_F(MangaStream, AFirstPageOfMillionsOfLinesCostsNoMoreThanItsSize) {
  std::string page = readerPage("png/40x60/p.png", 5);
  page.insert(page.find("<li>"), std::string(platform::HttpSocket::Limits{}.textBytes - page.size() - 1024, '\n'));
  put("mangastream.com", "read/one_piece/12/1", page);
  put("mangastream.com", "read/one_piece/12/2", readerPage("png/40x60/p.png"));
  put("mangastream.com", "read/one_piece/12/3", readerPage("png/40x60/p.png"));
  page = std::string();
  const long before = peakMebibytes();
  auto j = job(kAddress);
  EXPECT_TRUE(j->getMangaStream(kAddress));
  EXPECT_EQ(j->outputPageCount, 3);
  EXPECT_LT(peakMebibytes() - before, 160);
}

TEST_F(MangaStream, ATitleWithNothingLeftAfterCleaningFallsBackToTheSeries) {
  std::string page = readerPage("png/40x60/p.png", 3);
  page.replace(page.find("One Piece 12"), 12, "?:?");
  put("mangastream.com", "read/one_piece/12/1", page);
  auto j = job(kAddress);
  EXPECT_TRUE(j->getMangaStream(kAddress));
  EXPECT_EQ(j->outputFolder, "one_piece");
}

// A page whose image the header check calls a JPEG but whose body is an
// error page: tried five times, then the job fails and saves nothing.
TEST_F(MangaStream, APageWhosePictureNeverArrivesFailsTheJob) {
  put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/page01.png", 4));
  put("mangastream.com", "read/one_piece/12/2", readerPage("pages/page02.jpg"));
  put("img.mangastream.com", "pages/page02.jpg", "<html><body>Error 503: try again later</body></html>");
  auto j = runJob(kAddress);
  EXPECT_EQ(j->getStatus(), "Failed");
  EXPECT_EQ(j->titleText,
            "(ERROR: Click to restart) One Piece 12: page 2 of 2: the picture "
            "served as image/jpeg is no JPEG, PNG or GIF");
  EXPECT_TRUE(saved().empty());
  EXPECT_TRUE(messages.empty());
}

// The GIF with a zero byte between its last block and its trailer.
std::string strayByteBeforeTrailer(const std::string& gif) {
  return gif.substr(0, gif.size() - 1) + std::string(1, '\0') + ";";
}

// The colour JPEG with its frame's third component given the first's id.
std::string sameIdTwice(std::string jpeg) {
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg[at + 10 + 6] = jpeg[at + 10];
      return jpeg;
    }
    at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return jpeg;
}

// A page's picture is taken by its bytes, whatever type the server names,
// and only as a whole JPEG, PNG or GIF within the limits its format states:
// a bitmap cut half way (whose decoder would show the half it got), a
// compressed SVG (which unpacks to what it likes), a JPEG of more scans
// than encoders write or whose scans its count could not tell, a PNG past
// its format's pixel limit, or data a decoder would spend far more on than
// the pixels fails the job with the reason, and nothing is saved. A 16-bit
// PNG at its pixel limit, and a GIF that ends in a stray byte before its
// trailer, are saved byte for byte.
TEST_F(MangaStream, APictureIsTakenOnlyInAFormatItsLimitsBound) {
  const std::string bmp = platform::testing::bmpBytes(300, 200);
  const std::string jpeg = platform::testing::jpegBytes(40, 60, true, true);
  const std::string colour = platform::testing::jpegBytes(40, 60, false, true);
  const std::string failed = "(ERROR: Click to restart) One Piece 12: page 2 of 2: ";
  const struct {
    const char* image;
    std::string bytes;
    std::size_t cutAfter;  // the connection closes there, without a Content-Length
    std::string title;     // empty: the job ends "done"
  } cases[] = {
      {"page02.bmp", bmp, bmp.size() / 2,
       failed + "a picture of type image/bmp is not taken (only JPEG, PNG and GIF are)"},
      {"page02.svg", gzipped("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"600\">" + std::string(4096, ' ') + "</svg>"),
       0, failed + "a picture of type image/svg+xml is not taken (only JPEG, PNG and GIF are)"},
      {"page02.jpg", platform::testing::withLastScanRepeated(jpeg, 100), 0,
       failed + "the JPEG has more than the 100 scans a JPEG may have"},
      {"page02.png", platform::testing::pngBytes(3000, 2001, 16, 2), 0,
       failed + "the picture's 3000 x 2001 pixels are more than the 6 million a 16-bit PNG may have"},
      // Data that would cost their decoder far more than the pixels.
      {"page02.gif", platform::testing::gifBytes(40, 60, std::vector<std::uint8_t>(1'000'000, 7)), 0,
       failed + "the GIF's image data stand for more pixels than its image has"},
      {"page02.png", platform::testing::pngBytes(40, 60, 8, 2, 0, false, std::size_t{64} << 20), 0,
       failed + "the PNG's image data unpack to more than its rows"},
      {"page02.gif", platform::testing::gifBytes(40, 60, std::vector<std::uint8_t>(2400, 7)), 0, ""},
      // A stray byte before the trailer ends the GIF where browsers end it.
      {"page02.gif", strayByteBeforeTrailer(platform::testing::gifBytes(40, 60, std::vector<std::uint8_t>(2400, 7))), 0,
       ""},
      // A frame naming one component id twice, whose scans a count by id
      // would take for far fewer coefficients than the decoder goes through.
      {"page02.jpg", sameIdTwice(colour), 0, failed + "the JPEG's frame names a component twice"},
      // A JPEG the server calls a bitmap is a JPEG.
      {"page02.bmp", jpeg, 0, ""},
      {"page02.png", platform::testing::pngBytes(3000, 2000, 16, 2), 0, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(scratch.Path("save"));
    std::filesystem::remove_all(runtime());
    std::filesystem::create_directory(runtime());
    put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/page01.png", 4));
    put("mangastream.com", "read/one_piece/12/2", readerPage(std::string("pages/") + c.image));
    put("img.mangastream.com", std::string("pages/") + c.image, c.bytes);
    if (c.cutAfter != 0) put("img.mangastream.com", std::string("pages/") + c.image + ".cut", std::to_string(c.cutAfter));
    auto j = runJob(kAddress);
    if (c.title.empty()) {
      EXPECT_EQ(j->getStatus(), "done") << j->titleText;
      const std::string page = std::string("One Piece 12.cbz:One Piece 12/One Piece 12-2") +
                               std::strrchr(c.image, '.');
      ASSERT_EQ(saved().size(), 2u) << c.image;
      EXPECT_EQ(savedBytes(page), c.bytes) << c.image;
    } else {
      EXPECT_EQ(j->getStatus(), "Failed") << c.image;
      EXPECT_EQ(j->titleText, c.title);
      EXPECT_TRUE(saved().empty()) << c.image;
    }
    std::filesystem::remove(www() + "/img.mangastream.com/pages/" + c.image + ".cut");
  }
}

// An answer that passes a limit while it arrives is not worth another try:
// the header request or the picture that passes it fails the job at once
// with the limit in the row, and nothing is saved. A picture refused for the
// length it declares cost nothing: it is tried again like any other failure,
// and the row says why.
TEST_F(MangaStream, AnAnswerPastALimitFailsThePageAtItsFirstTry) {
  const std::string endless = "endless?type=image/jpeg";
  const std::string huge = "endless?type=image/jpeg&length=999999999999";
  const struct {
    std::string image;
    std::string reason;
    std::vector<std::string> asked;
  } cases[] = {
      {endless, ": The answer is larger than 4 MiB", {"HEAD img.mangastream.com/" + endless, "GET img.mangastream.com/" + endless}},
      {huge, ": The answer is larger than 4 MiB", {"HEAD img.mangastream.com/" + huge, "GET img.mangastream.com/" + huge, "GET img.mangastream.com/" + huge, "GET img.mangastream.com/" + huge, "GET img.mangastream.com/" + huge, "GET img.mangastream.com/" + huge}},
      {"endless-headers", ": The answer's headers are larger than 256 KiB", {"HEAD img.mangastream.com/endless-headers"}},
  };
  for (const auto& c : cases) {
    server->ForgetRequests();
    put("mangastream.com", "read/one_piece/12/1", readerPage("png/40x60/page01.png", 4));
    put("mangastream.com", "read/one_piece/12/2", readerPage(c.image));
    auto j = runJob(kAddress);
    EXPECT_EQ(j->getStatus(), "Failed") << c.image;
    EXPECT_EQ(j->titleText, "(ERROR: Click to restart) One Piece 12: page 2 of 2" + c.reason);
    EXPECT_TRUE(saved().empty()) << c.image;
    std::vector<std::string> asked;
    for (const std::string& request : requests())
      if (request.find("/endless") != std::string::npos) asked.push_back(request);
    EXPECT_EQ(asked, c.asked);
  }
}

// A reader page that declares its length and sends only half of it is no
// page: its links would give a chapter of half the pages, and the job would
// end done without the rest. The first page falls silent half way (the job
// waits for its time-out), page 2 hangs up half way.
TEST_F(MangaStream, AReaderPageCutShortFailsTheJob) {
  // The image stands before the 42 links, so half the page names it too.
  std::string first = readerPage("png/40x60/page01.png");
  for (int i = 1; i <= 42; ++i) first += "<li><a href=\"/read/one_piece/12/" + std::to_string(i) + "\"></a></li>\n";
  const struct {
    const char* page;
    const char* cut;
    const char* reason;
  } cases[] = {
      {"1", "stall", "the chapter's first page could not be read: No data arrived for 40 seconds"},
      {"2", "close", "page 2's reader page could not be read: Transferred a partial file"},
  };
  for (const auto& c : cases) {
    put("mangastream.com", "read/one_piece/12/1", first);
    for (int p = 2; p <= 40; ++p) put("mangastream.com", "read/one_piece/12/" + std::to_string(p), readerPage("png/40x60/page.png"));
    std::filesystem::remove(www() + "/mangastream.com/read/one_piece/12/1.half");
    put("mangastream.com", std::string("read/one_piece/12/") + c.page + ".half", c.cut);
    auto j = job(kAddress);
    EXPECT_FALSE(j->getMangaStream(kAddress)) << c.page;
    EXPECT_EQ(j->failReason, c.reason);
    EXPECT_EQ(j->outputCalls, 0) << c.page;
  }
}

TEST_F(MangaStream, GivesUpOnABadAddressOrPage) {
  const std::string good = readerPage("png/40x60/p.png", 4);
  const struct {
    const char* why;
    const char* address;
    std::string first;
    std::string second;
    bool requests;
  } cases[] = {
      {"no page number", "http://mangastream.com/read/one_piece/12", good, good, false},
      {"chapter not numeric", "http://mangastream.com/read/one_piece/x/1", good, good, false},
      {"empty first page", kAddress, "", good, true},
      {"no title end", kAddress, "<title>One Piece 12</title>\n", good, true},
      {"empty page text", kAddress, good, "", true},
      {"page without image", kAddress, good, "<title>x - Read Online</title> no image here", true},
  };
  for (const auto& c : cases) {
    put("mangastream.com", "read/one_piece/12/1", c.first);
    put("mangastream.com", "read/one_piece/12/2", c.second);
    server->ForgetRequests();
    auto j = job(c.address);
    EXPECT_FALSE(j->getMangaStream(c.address)) << c.why;
    EXPECT_EQ(j->outputCalls, 0) << c.why;
    EXPECT_EQ(!requests().empty(), c.requests) << c.why;
  }
}

}  // namespace
