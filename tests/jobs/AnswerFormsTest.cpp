#include "ServiceFixture.h"

#include <sstream>

#include "tests/platform/gui/PictureFiles.h"

namespace {

constexpr const char* kAddress = "http://submanga.com/naruto/1/0123";

// A Submanga chapter of three pages whose page 2 is answered as a test
// shapes it, byte for byte (fixture files "<path>.raw", also per method).
class AnswerForms : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    put("submanga.com", "c/0123",
        "<html><head><title>Naruto: 1 &mdash; Submanga</title></head>\n<select><option selected=\"selected\" "
        "value=\"1\">1</option><option value=\"2\">2</option><option value=\"3\">3</option></select>\n"
        "<div><a href=\"http://submanga.com/c/0123/2\"><img src=\"http://img.submanga.com/p/0123/1.jpg\"/></a>"
        "</div>\n</html>\n");
    for (int p = 1; p <= 3; ++p) putPicture("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg", 60 + p, 90);
    put("img.submanga.com", "moved/2.jpg", jpeg);
  }

  // Runs the job with page 2 answered by `answers` (fixture suffix, bytes);
  // checks that it ends "done" with every page byte for byte (without page
  // 2 when `reason` is kSkipped), or fails with `reason` and saves nothing.
  void expectJob(const std::string& what, const std::vector<std::pair<std::string, std::string>>& answers,
                 const std::string& reason) {
    std::filesystem::remove_all(scratch.Path("save"));
    std::filesystem::remove_all(scratch.Path("unzipped"));
    std::filesystem::remove_all(temporaryFolder());
    for (const char* suffix : {".raw", ".head.raw", ".get.raw"})
      std::filesystem::remove(www() + "/img.submanga.com/p/0123/2.jpg" + suffix);
    for (const auto& [suffix, bytes] : answers) put("img.submanga.com", "p/0123/2.jpg" + suffix, bytes);
    const auto j = runJob(kAddress);
    if (!reason.empty() && reason != kSkipped) {
      EXPECT_EQ(j->getStatus(), "Failed") << what;
      EXPECT_EQ(j->titleText, "(ERROR: Click to restart) Naruto 1: page 2 of 3" + reason) << what;
      EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("save"))) << what;
      return;
    }
    EXPECT_EQ(j->getStatus(), "done") << what << ": " << j->titleText;
    if (reason == kSkipped) {
      EXPECT_EQ(saved(), (std::vector<std::string>{"Naruto 1.cbz:Naruto 1/Naruto 1-1.jpg",
                                                   "Naruto 1.cbz:Naruto 1/Naruto 1-3.jpg"}))
          << what;
      return;
    }
    ASSERT_EQ(saved().size(), 3u) << what;
    for (int p = 1; p <= 3; ++p)
      EXPECT_EQ(savedBytes("Naruto 1.cbz:Naruto 1/Naruto 1-" + std::to_string(p) + ".jpg"),
                p == 2 ? jpeg : served("img.submanga.com", "p/0123/" + std::to_string(p) + ".jpg"))
          << what << ", page " << p;
  }

  static std::string answer(const std::string& status, const std::string& headers, const std::string& body = "") {
    return "HTTP/1.0 " + status + "\r\n" + headers + "\r\n" + body;
  }

  // An HTTP/1.1 answer of one chunk, with trailer fields after it.
  static std::string chunked(const std::string& headers, const std::string& body, const std::string& trailer) {
    std::ostringstream size;
    size << std::hex << body.size();
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + headers + "\r\n" + size.str() + "\r\n" + body +
           "\r\n0\r\n" + trailer + "\r\n";
  }

  const std::string jpeg = platform::testing::jpegBytes(300, 420);
  // The reason that stands for a page skipped without a word.
  static constexpr const char* kSkipped = "skipped";
};

// Page 2 is saved only from an answer that says one thing about the whole
// picture; any other answer is a failed try, and the job fails with its
// reason rather than ending "done" without the page or with another's.
TEST_F(AnswerForms, APageIsSavedOnlyFromAnAnswerThatMeansOneWholePicture) {
  const std::string type = "Content-Type: image/jpeg\r\n";
  const std::string length = "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
  const std::string half = "Content-Length: " + std::to_string(jpeg.size() / 2) + "\r\n";
  const std::string toMoved = "Location: /moved/2.jpg\r\n";
  const std::string notFollowed = ", a redirection that is not followed";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> answers;
    std::string reason;  // empty: saved
  } cases[] = {
      {"203 from a proxy", {{".raw", answer("203 Non-Authoritative", type + length, jpeg)}}, ""},
      {"type with parameters in capitals",
       {{".raw", answer("200 OK", "Content-Type: IMAGE/JPEG; charset=x\r\n" + length, jpeg)}},
       ""},
      {"redirect that carries a picture of its own",
       {{".raw", answer("302 Found", type + toMoved + "Content-Length: 11\r\n", "\xFF\xD8 not this")}},
       ""},
      {"300 with a page", {{".raw", answer("300 Multiple Choices", "Content-Type: text/html\r\n" + toMoved)}}, ": the server answered 300" + notFollowed},
      {"305", {{".raw", answer("305 Use Proxy", "Content-Type: text/html\r\n" + toMoved)}}, ": the server answered 305" + notFollowed},
      {"300 to the download only",
       {{".head.raw", answer("200 OK", type)}, {".get.raw", answer("300 Multiple Choices", type + toMoved, jpeg)}},
       ": the server answered 300" + notFollowed},
      {"206 of the whole picture", {{".raw", answer("206 Partial Content", type + length, jpeg)}}, ": the server answered 206"},
      {"two Locations", {{".raw", answer("302 Found", toMoved + "Location: /p/0123/3.jpg\r\n")}}, ": The answer names two different Location values"},
      {"two lengths, the whole one last", {{".raw", answer("200 OK", type + half + length, jpeg)}}, ": The answer names two different Content-Length values"},
      {"two types, the picture's first",
       {{".raw", answer("200 OK", type + "Content-Type: text/html\r\n" + length, jpeg)}},
       ": The answer names two different Content-Type values"},
      {"the type twice, in other capitals",
       {{".raw", answer("200 OK", type + "Content-Type: image/JPEG\r\n" + length, jpeg)}},
       ""},
      {"the length as a list of itself",
       {{".raw", answer("200 OK", type + "Content-Length: " + std::to_string(jpeg.size()) + ", " + std::to_string(jpeg.size()) + "\r\n", jpeg)}},
       ""},
      {"a trailer that names a page's type",
       {{".raw", chunked(type, jpeg, "Content-Type: text/html\r\n")}},
       ""},
      {"the picture's type only in a trailer",
       {{".head.raw", answer("200 OK", type)}, {".get.raw", chunked("", jpeg, type)}},
       ": the answer is of no type, not a picture"},
      {"a length with more than digits",
       {{".raw", answer("200 OK", type + "Content-Length: " + std::to_string(jpeg.size()) + " bytes\r\n", jpeg)}},
       ": The answer's Content-Length is not a number of bytes"},
  };
  for (const auto& c : cases) expectJob(c.what, c.answers, c.reason);
}

// A host that refuses HEAD as a method (405, 501) answers the page's header
// check with its GET: what that answer says of status, type and length
// decides, and a whole picture in it is the page. Any other refusal of HEAD
// keeps its rule.
TEST_F(AnswerForms, AGetDecidesWhereTheHostRefusesHead) {
  const std::string type = "Content-Type: image/jpeg\r\n";
  const std::string length = "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
  const std::string page = "Content-Type: text/html\r\n";
  const std::string picture = answer("200 OK", type + length, jpeg);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> answers;
    std::string reason;
  } cases[] = {
      {"405 to HEAD", {{".head.raw", answer("405 Method Not Allowed", page)}, {".get.raw", picture}}, ""},
      {"501 to HEAD", {{".head.raw", answer("501 Not Implemented", page)}, {".get.raw", picture}}, ""},
      {"405 to HEAD, a picture without a length",
       {{".head.raw", answer("405 Method Not Allowed", "")}, {".get.raw", answer("200 OK", type, jpeg)}},
       ""},
      {"405 to HEAD after a redirect",
       {{".head.raw", answer("302 Found", "Location: /status/405\r\n")},
        {".get.raw", answer("302 Found", "Location: /moved/2.jpg\r\n")}},
       ""},
      {"405 to HEAD, a page to GET",
       {{".head.raw", answer("405 Method Not Allowed", page)}, {".get.raw", answer("200 OK", page, "<html/>")}},
       kSkipped},
      {"405 to HEAD, 404 to GET",
       {{".head.raw", answer("405 Method Not Allowed", page)}, {".get.raw", answer("404 Not Found", page)}},
       ": the server refused HEAD (405), and answered 404 to GET"},
      {"501 to HEAD, 405 to GET",
       {{".head.raw", answer("501 Not Implemented", page)}, {".get.raw", answer("405 Method Not Allowed", page)}},
       ": the server refused HEAD (501), and answered 405 to GET"},
      {"405 to HEAD, no type to GET",
       {{".head.raw", answer("405 Method Not Allowed", page)}, {".get.raw", answer("200 OK", length, jpeg)}},
       ": the server refused HEAD (405), and its answer to GET names no type"},
      {"403 to HEAD", {{".head.raw", answer("403 Forbidden", page)}, {".get.raw", picture}}, ": the server answered 403"},
      {"400 to HEAD", {{".head.raw", answer("400 Bad Request", page)}, {".get.raw", picture}}, ": the server answered 400"},
  };
  for (const auto& c : cases) expectJob(c.what, c.answers, c.reason);
  // Where the picture is the page, its GET is the page's download: no
  // second one follows.
  for (const char* refusal : {"405 Method Not Allowed", "501 Not Implemented"}) {
    server->ForgetRequests();
    expectJob(refusal, {{".head.raw", answer(refusal, page)}, {".get.raw", picture}}, "");
    const auto seen = requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET img.submanga.com/p/0123/2.jpg"), 1) << refusal;
  }
}

// Only a media type whose type is "image" names a picture: an image type
// named in a parameter, or as another type's type or subtype, is no picture,
// and the page is passed over as any other page's.
TEST_F(AnswerForms, OnlyAnImageMediaTypeIsAPicture) {
  const std::string length = "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
  const auto typed = [&](const std::string& type) {
    return std::vector<std::pair<std::string, std::string>>{
        {".raw", answer("200 OK", "Content-Type: " + type + "\r\n" + length, jpeg)}};
  };
  const struct {
    std::string type;
    std::string reason;
  } cases[] = {
      {"text/html; x=image/jpeg", kSkipped},
      {"text/html;image/jpeg", kSkipped},
      {"x-image/jpeg", kSkipped},
      {"image/jpeg", ""},
      {"Image/JPEG ; charset=\"binary\"", ""},
      {"image/jpeg;", ""},
      {"image/jpeg; name", ""},
  };
  for (const auto& c : cases) expectJob(c.type, typed(c.type), c.reason);
}

// A type that is no media type never says that page 2 has no picture,
// whether HEAD names it or the GET that answers for a refused HEAD: one that
// holds "image/" before its parameters is a picture that its bytes judge,
// any other fails the page with the value. A type folded onto a
// continuation line is read whole.
TEST_F(AnswerForms, ATypeThatIsNoMediaTypeNeverSkipsAPage) {
  const std::string length = "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
  const std::string picture = answer("200 OK", "Content-Type: image/jpeg\r\n" + length, jpeg);
  const struct {
    std::string type;  // as it follows "Content-Type: "
    bool saved;
  } cases[] = {
      {"", false},
      {"image", false},
      {"image /jpeg", false},
      {"text/html garbage", false},
      {"image/jpeg garbage", true},
      {"image/jpeg,", true},
      {"image/", true},
      {"IMAGE/", true},
      {"/image/jpeg", true},
      {"application/vnd.image/x", true},
      {"image/jpeg\xE9", true},
      {"\r\n image/jpeg", true},
      {"text/html\r\n\timage/jpeg", true},
  };
  for (const auto& c : cases) {
    const std::string field = "Content-Type: " + c.type + "\r\n" + length;
    const std::string quoted = " is not a media type: \"" + c.type + "\"";
    expectJob("HEAD: " + c.type, {{".head.raw", answer("200 OK", field)}, {".get.raw", picture}},
              c.saved ? "" : ": the answer's type" + quoted);
    expectJob("GET after 405: " + c.type,
              {{".head.raw", answer("405 Method Not Allowed", "")}, {".get.raw", answer("200 OK", field, jpeg)}},
              c.saved ? "" : ": the server refused HEAD (405), and the type of its answer to GET" + quoted);
  }
}

}  // namespace
