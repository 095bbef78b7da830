#include "platform/net/HttpSocket.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/ScratchFolder.h"
#include "tests/platform/net/FixtureServer.h"

namespace platform {
namespace {

using testing::FixtureServer;
using testing::ScratchFolder;

// Time-outs a test waits out, and limits on duration, are a few seconds: far
// above what the loopback fixture takes to answer even on a loaded machine
// (a second and more for its first file), far below the minute its stalled
// answers stay silent.
constexpr std::int32_t kSilenceSeconds = 3;
// A bound on a test's whole wait that only a request left unbounded (a
// stalled answer waited for its whole minute) reaches.
constexpr auto kUnbounded = std::chrono::seconds(30);

class HttpSocketTest : public ::testing::Test {
 protected:
  FixtureServer server;
  ScratchFolder scratch;
};

// Header names are protocol words: a letter beyond ASCII whose lower case is
// an ASCII one ("\xC4\xB0" and the Kelvin sign "\xE2\x84\xAA" fold to "i" and
// "k" in text people read) never makes another name match.
TEST(HttpHeadersTest, NamesMatchByTheirAsciiLettersAlone) {
  HttpHeaders headers;
  CaseInsensitiveDictionary<std::string> text;
  for (const char* name : {"Location", "Keep-Alive"}) {
    headers.Add(name, "1");
    text.Add(name, "1");
  }
  EXPECT_TRUE(headers.HasKey("LOCATION"));
  EXPECT_TRUE(headers.HasKey("keep-alive"));
  EXPECT_FALSE(headers.HasKey("LOCAT\xC4\xB0ON"));
  EXPECT_FALSE(headers.HasKey(
      "\xE2\x84\xAA"
      "eep-Alive"));
  EXPECT_TRUE(text.HasKey("LOCAT\xC4\xB0ON"));
  EXPECT_TRUE(text.HasKey(
      "\xE2\x84\xAA"
      "eep-Alive"));
}

TEST_F(HttpSocketTest, GetIntoTextSendsTheDefaultHeadersOverHttp10) {
  HttpSocket socket;
  EXPECT_TRUE(socket.SetRequestHeader("X-Extra", "one"));
  EXPECT_EQ(socket.Get(server.Url("/type/text%2Fhtml"), 5), "typed body");
  EXPECT_EQ(socket.HTTPStatusCode(), 200);
  EXPECT_EQ(socket.PageHeader("content-type"), "text/html");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  for (const char* expected : {"\"method\": \"GET\"", "\"version\": \"HTTP/1.0\"",
                               "\"accept\": \"*/*\"", "\"accept-language\": \"en\"",
                               "\"x-extra\": \"one\""})
    EXPECT_NE(requests[0].find(expected), std::string::npos) << expected << " in " << requests[0];
}

TEST_F(HttpSocketTest, HeaderLinesCannotBeInjected) {
  HttpSocket socket;
  for (const char* name : {"", "Bad\r\nX-Injected", "Colon:", "Fine"})
    EXPECT_EQ(socket.SetRequestHeader(name, "v"), std::string(name) == "Fine") << name;
  EXPECT_FALSE(socket.SetRequestHeader("Fine", "v\r\nX-Injected: 1"));
}

TEST_F(HttpSocketTest, ErrorStatusIsAnAnswerNotAFailure) {
  HttpSocket socket;
  ASSERT_TRUE(socket.GetToFile(server.Url("/status/404"), scratch.Path("body"), 5));
  EXPECT_EQ(socket.HTTPStatusCode(), 404);
  EXPECT_EQ(scratch.ReadFile("body"), "status 404");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::None);
}

TEST_F(HttpSocketTest, RedirectsAreReportedNotFollowed) {
  HttpSocket socket;
  EXPECT_EQ(socket.Get(server.Url("/redirect?to=/png/1x1"), 5), "moved");
  EXPECT_EQ(socket.HTTPStatusCode(), 302);
  EXPECT_EQ(socket.PageHeader("Location"), "/png/1x1");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// An answer whose length, type or Location could be read two ways (a header
// twice with two meanings, a length that is not digits alone, a length or
// coding folded over two lines) fails as malformed, whichever way it is
// asked; values that HTTP holds to mean the same are one value, which the
// first of them gives, and a folded field is one value.
TEST_F(HttpSocketTest, AnAnswerWhoseHeadersMeanTwoThingsFails) {
  FixtureServer files(scratch.Path(""));
  const struct {
    const char* headers;
    std::string failure;      // empty: taken
    const char* length = "";  // the Content-Length taken
    const char* type = "";    // the Content-Type taken
  } cases[] = {
      {"Content-Length: 4\r\nContent-Length: 4\r\nLocation: /a\r\nlocation: /a\r\n", "", "4", ""},
      // One number repeated, as an intermediary that joins fields writes it.
      {"Content-Length: 4, 4\r\n", "", "4", ""},
      {"Content-Length: 4,4 ,\t04\r\nContent-Length: 4\r\n", "", "4", ""},
      {"Content-Type: image/jpeg\r\nContent-Type: image/JPEG\r\n", "", "", "image/jpeg"},
      {"Content-Type: Text/HTML;Charset=\"utf-8\"; q=A\r\nContent-Type: text/html ; q=A;charset=UTF-8;\r\n", "",
       "", "Text/HTML;Charset=\"utf-8\"; q=A"},
      {"Location: HTTP://Example.COM:80/a%2f?b\r\nLocation: http://example.com:80/a%2F?b\r\n", "", "", ""},
      {"Content-Length: 2\r\nContent-Length: 4\r\n", "The answer names two different Content-Length values"},
      {"Content-Length: 4, 2\r\n", "The answer names two different Content-Length values"},
      {"Content-Length: 4\r\nContent-Length: 4, 2\r\n", "The answer names two different Content-Length values"},
      {"Content-Length: 4,\r\n", "The answer's Content-Length is not a number of bytes"},
      {"Content-Length: 4,,4\r\n", "The answer's Content-Length is not a number of bytes"},
      {"Content-Length: 4x\r\n", "The answer's Content-Length is not a number of bytes"},
      {"Content-Type: image/png\r\ncontent-type: text/html\r\n", "The answer names two different Content-Type values"},
      // A parameter's value other than a charset's keeps its case.
      {"Content-Type: image/png; q=a\r\nContent-Type: image/png; q=A\r\n",
       "The answer names two different Content-Type values"},
      {"Content-Type: image/png; charset=a\r\nContent-Type: image/png\r\n",
       "The answer names two different Content-Type values"},
      {"Content-Type: image/png x\r\nContent-Type: image/png X\r\n",
       "The answer names two different Content-Type values"},
      {"Location: /a\r\nLocation: /b\r\n", "The answer names two different Location values"},
      {"Location: /a\r\nLocation: /A\r\n", "The answer names two different Location values"},
      {"Location: http://Me@host/\r\nLocation: http://me@host/\r\n", "The answer names two different Location values"},
      // A name that is no token is no field: never a second Location, Type
      // or Length, whatever a comparison beyond ASCII would make of it.
      {"Location: /a\r\nLocat\xC4\xB0on: /b\r\n", "", "", ""},
      {"Content-Length: 4\r\nContent\xE2\x80\x90Length: 2\r\n", "", "4", ""},
      {"Content-Type: image/png\r\nContent Type: text/html\r\n", "", "", "image/png"},
      // A field folded onto continuation lines is one value, each fold a
      // space, as browsers read it, and is judged whole: dropping the folds
      // would take a value cut short. A continuation of a line that is no
      // field stays none; a line of white space alone is a continuation, not
      // the end of the headers. A folded length or coding, by whose first
      // line alone libcurl frames the body, is read two ways.
      {"Content-Type:\r\n image/jpeg\r\n", "", "", "image/jpeg"},
      {"Content-Type: text/html\r\n\t image/jpeg \r\n  ; q=1\r\n", "", "", "text/html image/jpeg ; q=1"},
      {"Content-Type: image/png\r\n \r\nContent-Length: 4\r\n", "", "4", "image/png"},
      {"Content-Type: image/png\r\n\t\r\nContent-Type: text/html\r\n",
       "The answer names two different Content-Type values"},
      {"Content-Type: image/png\r\nContent-Type: image/png\r\n garbage\r\n",
       "The answer names two different Content-Type values"},
      {"X\xC4\xB0: a\r\n Content-Type: text/html\r\nContent-Type: image/png\r\n", "", "", "image/png"},
      {"Content-Length: 4\r\n 4\r\n", "The answer's Content-Length goes on over a continuation line"},
      {"Transfer-Encoding:\r\n chunked\r\n", "The answer's Transfer-Encoding goes on over a continuation line"},
  };
  for (const auto& c : cases) {
    scratch.WriteFile("answer.raw", std::string("HTTP/1.0 200 OK\r\n") + c.headers + "\r\nbody");
    HttpSocket socket;
    EXPECT_EQ(socket.Get(files.Url("/answer"), kSilenceSeconds), c.failure.empty() ? "body" : "") << c.headers;
    EXPECT_EQ(socket.LastErrorMessage(), c.failure) << c.headers;
    EXPECT_EQ(socket.GetHeaders(files.Url("/answer"), kSilenceSeconds).Count() == 0, !c.failure.empty()) << c.headers;
    EXPECT_EQ(socket.LastError(), c.failure.empty() ? HttpSocket::Error::None : HttpSocket::Error::Malformed)
        << c.headers;
    if (!c.failure.empty()) continue;
    EXPECT_EQ(socket.PageHeader("Content-Length"), c.length) << c.headers;
    EXPECT_EQ(socket.PageHeader("Content-Type"), c.type) << c.headers;
    if (std::string_view(c.headers).starts_with("Location: /a\r\n")) {
      EXPECT_EQ(socket.PageHeader("Location"), "/a") << c.headers;
    }
  }
}

// The trailer fields after a chunked body are no headers of the answer:
// however they contradict the headers, or name what the headers left
// unnamed, the headers alone stand. An interim answer's headers give way to
// the final answer's.
TEST_F(HttpSocketTest, TrailerFieldsDecideNothing) {
  FixtureServer files(scratch.Path(""));
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
  const struct {
    std::string answer;
    const char* type;  // the Content-Type taken
  } cases[] = {
      {chunked + "Content-Type: image/png\r\n\r\n4\r\nbody\r\n0\r\nContent-Type: text/html\r\n\r\n", "image/png"},
      {chunked + "\r\n4\r\nbody\r\n0\r\nContent-Type: image/png\r\nLocation: /elsewhere\r\n"
                 "Content-Length: 99\r\n\r\n",
       ""},
      {chunked + "Content-Length: 4\r\n\r\n4\r\nbody\r\n0\r\nContent-Length: 99\r\n\r\n", ""},
      // A trailer dressed as the status line of another answer.
      {chunked + "Content-Type: image/png\r\n\r\n4\r\nbody\r\n0\r\nHTTP/1.1 200 OK: x\r\nContent-Type: text/html\r\n\r\n",
       "image/png"},
      {"HTTP/1.1 103 Early Hints\r\nContent-Type: text/html\r\n\r\nHTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\nbody",
       "image/png"},
  };
  for (const auto& c : cases) {
    scratch.WriteFile("answer.raw", c.answer);
    HttpSocket socket;
    EXPECT_EQ(socket.Get(files.Url("/answer"), kSilenceSeconds), "body") << c.answer;
    EXPECT_EQ(socket.LastError(), HttpSocket::Error::None) << c.answer << ": " << socket.LastErrorMessage();
    EXPECT_EQ(socket.PageHeader("Content-Type"), c.type) << c.answer;
    EXPECT_EQ(socket.PageHeader("Location"), "") << c.answer;
    EXPECT_FALSE(socket.PageHeaders().HasKey("X-Trailer")) << c.answer;
  }
}

TEST_F(HttpSocketTest, GetIntoFileEmptiesAnOlderFileFirst) {
  scratch.WriteFile("page", std::string(5000, 'x'));
  HttpSocket socket;
  ASSERT_TRUE(socket.GetToFile(server.Url("/status/200"), scratch.Path("page"), 5));
  EXPECT_EQ(scratch.ReadFile("page"), "status 200");
  // Created or emptied also when the host cannot be reached.
  scratch.WriteFile("page", "old");
  EXPECT_FALSE(socket.GetToFile("http://127.0.0.1:1/x", scratch.Path("page"), 5));
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::Network);
  EXPECT_EQ(scratch.ReadFile("page"), "");
}

TEST_F(HttpSocketTest, AFileThatCannotBeCreatedFails) {
  HttpSocket socket;
  EXPECT_FALSE(socket.GetToFile(server.Url("/status/200"), scratch.Path("missing/page"), 5));
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::FileError);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpSocketTest, OnlyHttpAndHttpsAreRequested) {
  scratch.WriteFile("secret", "keep");
  HttpSocket socket;
  for (const std::string& address :
       {"file://" + scratch.Path("secret"), std::string("ftp://127.0.0.1/"), std::string("")}) {
    EXPECT_EQ(socket.Get(address, 5), "") << address;
    EXPECT_EQ(socket.LastError(), HttpSocket::Error::Refused) << address;
    EXPECT_FALSE(socket.GetToFile(address, scratch.Path("secret"), 5));
  }
  EXPECT_EQ(scratch.ReadFile("secret"), "keep");
}

TEST_F(HttpSocketTest, AnAddressLongerThanItsLimitIsRefusedUnsent) {
  scratch.WriteFile("page", "keep");
  HttpSocket socket;
  const std::string base = server.Url("/status/200?");
  const std::string longest = base + std::string(socket.limits.addressBytes - base.size(), 'a');
  EXPECT_TRUE(socket.GetHeaders(longest, 5).Count() > 0);
  EXPECT_EQ(socket.HTTPStatusCode(), 200);
  const std::string over = longest + "a";
  EXPECT_EQ(socket.Get(over, 5), "");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::Refused);
  EXPECT_EQ(socket.LastErrorMessage(), "The address is longer than 8 KiB");
  EXPECT_EQ(socket.GetHeaders(over, 5).Count(), 0u);
  EXPECT_FALSE(socket.GetToFile(over, scratch.Path("page"), 5));
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::Refused);
  EXPECT_EQ(scratch.ReadFile("page"), "keep");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpSocketTest, HeaderOnlyRequest) {
  HttpSocket socket;
  auto headers = socket.GetHeaders(server.Url("/png/3x2"), 5);
  EXPECT_EQ(headers.Lookup("CONTENT-TYPE"), "image/png");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"method\": \"HEAD\""), std::string::npos);
  EXPECT_TRUE(socket.GetHeaders("http://127.0.0.1:1/", 5).Count() == 0);
}

TEST_F(HttpSocketTest, TimeOutCountsSecondsWithoutProgress) {
  HttpSocket socket;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.GetToFile(server.Url("/stall"), scratch.Path("stalled"), kSilenceSeconds));
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kUnbounded);
  EXPECT_EQ(scratch.ReadFile("stalled"), "\x89PNG");
  // A body that keeps coming, slowly, is waited for past the time-out: four
  // seconds of it, a byte every half second.
  EXPECT_EQ(socket.Get(server.Url("/slow?gap=0.5&count=2"), kSilenceSeconds), "slowslow");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::None);
  // Text that arrived before a time-out is no whole answer: none is handed back.
  EXPECT_EQ(socket.Get(server.Url("/stall"), kSilenceSeconds), "");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::TimedOut);
}

// An answer that declares its length and sends half of it, then falls
// silent or hangs up, fails: into text nothing of it is handed back, into a
// file the request answers failure.
TEST_F(HttpSocketTest, AnAnswerShortOfItsDeclaredLengthFails) {
  const std::string page = "<html><title>Forty pages</title>" + std::string(4000, 'l') + "</html>";
  scratch.WriteFile("page.html", page);
  FixtureServer files(scratch.Path(""));
  const struct {
    const char* cut;
    HttpSocket::Error error;
  } cases[] = {{"stall", HttpSocket::Error::TimedOut}, {"close", HttpSocket::Error::Network}};
  for (const auto& c : cases) {
    scratch.WriteFile("page.html.half", c.cut);
    HttpSocket socket;
    EXPECT_EQ(socket.Get(files.Url("/page.html"), kSilenceSeconds), "") << c.cut;
    EXPECT_EQ(socket.LastError(), c.error) << c.cut;
    EXPECT_FALSE(socket.GetToFile(files.Url("/page.html"), scratch.Path("cut"), kSilenceSeconds)) << c.cut;
    EXPECT_EQ(socket.LastError(), c.error) << c.cut;
    EXPECT_EQ(scratch.ReadFile("cut"), page.substr(0, page.size() / 2)) << c.cut;
  }
}

// Peak resident memory of this process so far, in MiB.
long peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

TEST_F(HttpSocketTest, AnEndlessBodyEndsAtItsLimitWithMemoryAndDiskBounded) {
  HttpSocket socket;
  const long peakBefore = peakMebibytes();
  EXPECT_EQ(socket.Get(server.Url("/endless"), 5), "");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::TooLarge);
  EXPECT_EQ(socket.LastErrorMessage(), "The answer is larger than 4 MiB");
  EXPECT_LT(peakMebibytes() - peakBefore, 100);

  socket.limits.fileBytes = 3 << 20;
  EXPECT_FALSE(socket.GetToFile(server.Url("/endless?type=image/png"), scratch.Path("endless"), 5));
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::TooLarge);
  EXPECT_EQ(socket.LastErrorMessage(), "The answer is larger than 3 MiB");
  EXPECT_LE(std::filesystem::file_size(scratch.Path("endless")), 3u << 20);
}

TEST_F(HttpSocketTest, EveryPartOfAnAnswerIsBounded) {
  const struct {
    const char* path;
    HttpSocket::Error error;
    const char* message;
    bool limitReached;                // the limit was passed while the answer arrived
    std::int32_t requestSeconds = 0;  // the limit on duration; 0: the usual one
  } cases[] = {
      // Exactly at the limit passes; a byte more does not.
      {"/status/200", HttpSocket::Error::None, "", false},
      {"/status/404", HttpSocket::Error::None, "", false},
      // A declared length over the limit is refused as it is announced,
      // before any of the body has cost anything.
      {"/png/1x1", HttpSocket::Error::TooLarge, "The answer is larger than 10 bytes", false},
      {"/endless?length=99999999999", HttpSocket::Error::TooLarge, "The answer is larger than 10 bytes", false},
      {"/endless", HttpSocket::Error::TooLarge, "The answer is larger than 10 bytes", true},
      {"/endless-headers", HttpSocket::Error::TooLarge, "The answer's headers are larger than 256 KiB", true},
      // Data that keeps coming, slowly, ends at the limit on the whole request.
      {"/endless?gap=0.3", HttpSocket::Error::TooLong, "The answer took longer than 1 second", true, 1},
  };
  for (const auto& c : cases) {
    HttpSocket socket;
    socket.limits.textBytes = 10;
    socket.limits.fileBytes = 10;
    // Only where it is the limit looked at: a loaded machine may take longer
    // than a second over any answer, which would hide the others.
    if (c.requestSeconds > 0) socket.limits.requestSeconds = c.requestSeconds;
    auto start = std::chrono::steady_clock::now();
    socket.Get(server.Url(c.path), 5);
    EXPECT_EQ(socket.LastError(), c.error) << c.path;
    EXPECT_EQ(socket.LastErrorMessage(), c.message) << c.path;
    EXPECT_EQ(socket.LimitReached(), c.limitReached) << c.path;
    socket.GetToFile(server.Url(c.path), scratch.Path("bounded"), 5);
    EXPECT_EQ(socket.LastError(), c.error) << c.path;
    EXPECT_EQ(socket.LimitReached(), c.limitReached) << c.path;
    EXPECT_LE(std::filesystem::file_size(scratch.Path("bounded")), 10u) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kUnbounded) << c.path;
  }
}

TEST_F(HttpSocketTest, YieldPumpsEventsAndAQuitEndsTheWait) {
  int pumped = 0;
  HttpSocket::SetEventPump([&pumped] { return ++pumped < 20; });
  HttpSocket socket;
  socket.Yield = true;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socket.Get(server.Url("/stall"), 30), "");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::Cancelled);
  EXPECT_EQ(pumped, 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Without Yield the pump is never run.
  socket.Yield = false;
  pumped = 0;
  EXPECT_EQ(socket.Get(server.Url("/status/200"), 5), "status 200");
  EXPECT_EQ(pumped, 0);
  HttpSocket::SetEventPump(nullptr);
}

TEST_F(HttpSocketTest, AClientWaitingInAnOuterEventRefusesANestedRequest) {
  HttpSocket socket;
  socket.Yield = true;
  std::string nested = "not asked";
  HttpSocket::SetEventPump([&] {
    if (nested == "not asked") nested = socket.Get(server.Url("/status/200"), 5);
    return true;
  });
  EXPECT_EQ(socket.Get(server.Url("/slow"), 5), "slow");
  EXPECT_EQ(nested, "");
  EXPECT_EQ(socket.PageHeader("Content-Type"), "text/plain");
  EXPECT_EQ(socket.LastError(), HttpSocket::Error::None);
  // An exception thrown by an event leaves the client ready for the next request.
  HttpSocket::SetEventPump([]() -> bool { throw std::runtime_error("from an event"); });
  EXPECT_THROW(socket.GetToFile(server.Url("/slow"), scratch.Path("thrown"), 5), std::runtime_error);
  HttpSocket::SetEventPump(nullptr);
  EXPECT_EQ(socket.Get(server.Url("/status/200"), 5), "status 200");
}

// Events run while a request waits may run a whole other job, longer than
// the request may take or stay silent. The request counts only its own
// time: one whose server sends steadily, or answers within the time-out of
// the request's own waiting, succeeds.
TEST_F(HttpSocketTest, WorkRunInsideTheWaitDoesNotCountAgainstTheRequest) {
  // More than the kernel buffers between the server and the client, so the
  // answer is still arriving when the nested work ends.
  scratch.WriteFile("large", std::string(std::size_t{24} << 20, 'L'));
  // Mostly asked for only after the nested work (the first events run while
  // the connection is still being made), and then answered at once.
  scratch.WriteFile("small", "small answer");
  FixtureServer files(scratch.Path(""));
  // The request's own limit (its time-out, or its limit on duration) is far
  // above what its own exchange takes on a loaded machine (24 MiB there can
  // take seconds), and the nested request, four gaps of three seconds, takes
  // longer than that limit: counted, its time would end the request.
  constexpr std::int32_t kOwnSeconds = 10;
  const char* nestedPace = "/slow?gap=3";
  const struct {
    const char* path;
    std::int32_t timeoutSeconds;
    std::int32_t requestSeconds;
    std::size_t size;
  } cases[] = {
      {"/large", 30, kOwnSeconds, std::size_t{24} << 20},
      {"/small", kOwnSeconds, 0, 12},
  };
  for (const auto& c : cases) {
    HttpSocket socket;
    socket.Yield = true;
    socket.limits.requestSeconds = c.requestSeconds;
    socket.limits.textBytes = std::uint64_t{32} << 20;
    std::string nested;
    HttpSocket::SetEventPump([&] {
      if (nested.empty()) {
        HttpSocket other;
        nested = other.Get(server.Url(nestedPace), 60);
      }
      return true;
    });
    EXPECT_EQ(socket.Get(files.Url(c.path), c.timeoutSeconds).size(), c.size) << c.path;
    EXPECT_EQ(socket.LastError(), HttpSocket::Error::None) << c.path << ": " << socket.LastErrorMessage();
    EXPECT_EQ(nested, "slow") << c.path;
  }
  HttpSocket::SetEventPump(nullptr);
}

TEST_F(HttpSocketTest, ProxyRoutesAnyHostToTheFixture) {
  testing::ProxyThrough proxy(server);
  HttpSocket socket;
  EXPECT_EQ(socket.Get("http://service.example/status/200", 5), "status 200");
  auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("\"host\": \"service.example\""), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace platform
