/*
 * Tests the YouKioske and YouKioske X fetchers against pages the fixture serves. Each fetcher
 * reads the story number from the publication page and requests the player page with it. It takes
 * the issuu document address from the frame on that page and hands it on with mode=a_p to the
 * issuu step, which records it in issuuCalls. The tests check which requests went out, the title
 * the job takes, and how each failure leaves the status line and the issuu step. The title search
 * is held against what the regular-expression engine finds, including a line on which the engine
 * gives up and the message shown then.
 */
#include "ServiceFixture.h"
#include "jobs/YouKioskeFetchers.h"
#include "platform/formats/RegEx.h"
#include "platform/gui/MessageBox.h"

namespace {

// The two addresses differ only in host, so the tests can show that each fetcher asks its own host
// for the player page.
constexpr const char* kPage = "http://www.youkioske.com/revistas/abril.html";
constexpr const char* kPageX = "http://www.youkioskex.com/revistas/abril.html";
// Requested with ?id= and the number that follows id_story- on the publication page.
constexpr const char* kPlayerPath = "modules/video_plus/video_plus.php";
// An accepted frame has frameborder="0" before src and a query after the document path; in the
// handed-on address the query e=1&amp;x=2 is replaced by mode=a_p.
constexpr const char* kFrame = "<iframe frameborder=\"0\" src=\"http://issuu.com/someone/docs/abril?e=1&amp;x=2\">";

using YouKioske = ServiceFixture;

// Full path traced: id_story-4711 gives video_plus.php?id=4711, the frame's docs/abril?e=1&amp;x=2
// gives docs/abril?mode=a_p, and "Revista: Abril" loses its colon to become "Revista Abril".
TEST_F(YouKioske, HandsTheFramedDocumentToIssuuUnderTheServicesTitle) {
  // Upper-case DIV and CLASS still match the title marker, and an attribute may stand between the
  // marker and the closing bracket.
  put("www.youkioske.com", "revistas/abril.html",
      "<DIV CLASS=\"publication_title\" id=\"t\">Revista: Abril</div>\n<a id=\"id_story-4711\">x</a>");
  put("www.youkioske.com", kPlayerPath, kFrame);
  // The issuu page offers "no title" as its own loading text, yet the job keeps the title taken
  // from the service's page.
  put("issuu.com", "someone/docs/abril",
      "x.server.model = {\"loadingInfoText\":\"no title\",\"documentId\":\"doc-9\"};");
  put("document.issuu.com", "doc-9/document.xml", "<document pageCount=\"1\"/>");
  putPicture("image.issuu.com", "doc-9/jpg/page_1_thumb_small.jpg", 30, 40);
  putPicture("image.issuu.com", "doc-9/jpg/page_1.jpg", 300, 400);
  auto j = job(kPage);
  EXPECT_TRUE(j->getYouKioske(kPage));
  EXPECT_EQ(j->issuuCalls, std::vector<std::string>{"http://issuu.com/someone/docs/abril?mode=a_p"});
  EXPECT_TRUE(requested("GET www.youkioske.com/modules/video_plus/video_plus.php?id=4711"));
  EXPECT_TRUE(requested("GET issuu.com/someone/docs/abril?mode=a_p"));
  EXPECT_EQ(j->cbzTitle, "Revista Abril");  // cleaned: it names the job's folders
  EXPECT_EQ(j->outputFolder, "Revista Abril");
}

// The X fetcher cuts the <title> text at the first bar and keeps the space before it: "Abril |
// YouKioske X" gives "Abril ". When nothing stands before the bar, or there is no title element,
// cbzTitle stays the page address.
TEST_F(YouKioske, XTakesTheTitleElementUpToItsBar) {
  const struct {
    const char* page;
    const char* title;  // nullptr: the address stays the title
  } cases[] = {
      {"<TITLE>Abril | YouKioske X</TITLE>", "Abril "},
      {"<title>Abril</title>", "Abril"},
      {"<title>| Site</title>", nullptr},
      {"no title element", nullptr},
  };
  // One player page serves every case; only the publication page is replaced in each round.
  put("www.youkioskex.com", kPlayerPath, kFrame);
  for (const auto& c : cases) {
    put("www.youkioskex.com", "revistas/abril.html", std::string(c.page) + "<a id=\"id_story-12\">");
    auto j = job(kPageX);
    // issuuAnswer is set before each fetch, as in every test here that puts no issuu pages.
    j->issuuAnswer = true;
    EXPECT_TRUE(j->getYouKioskex(kPageX)) << c.page;
    EXPECT_EQ(j->cbzTitle, c.title ? c.title : kPageX) << c.page;
    EXPECT_EQ(j->issuuCalls, std::vector<std::string>{"http://issuu.com/someone/docs/abril?mode=a_p"});
  }
  // With story number 12, the player page was requested only from the X host and never from the
  // plain one.
  EXPECT_TRUE(requested("GET www.youkioskex.com/modules/video_plus/video_plus.php?id=12"));
  EXPECT_FALSE(requested("GET www.youkioske.com/modules/video_plus/video_plus.php?id=12"));
}

TEST_F(YouKioske, GivesUpWithoutADocumentToHandOn) {
  // In every case the fetch returns false before the issuu step. A story marker without the id_
  // prefix, an empty player page, a frame lacking frameborder="0", a frame without a query and a
  // non-web src all leave titleText as the address. An empty or unterminated story number instead
  // writes an error with two codes.
  const struct {
    const char* why;
    const char* page;
    const char* player;
    const char* status;  // the status line left; nullptr: unchanged
  } cases[] = {
      {"empty page", "", kFrame, nullptr},
      {"no story id", "<a id=\"story-1\">", kFrame, nullptr},
      {"empty story id", "ab id=\"id_story-\"", kFrame, "There was an error (4/0)"},
      {"unterminated story id", "id=\"id_story-12", kFrame, "There was an error (1/-1)"},
      {"empty player page", "id=\"id_story-12\"", "", nullptr},
      {"no frame", "id=\"id_story-12\"", "<iframe src=\"http://issuu.com/a/docs/b?x\">", nullptr},
      {"frame without query", "id=\"id_story-12\"", "frameborder=\"0\" src=\"http://issuu.com/a/docs/b\"", nullptr},
      {"frame that is no web address", "id=\"id_story-12\"", "frameborder=\"0\" src=\"file:///etc/passwd?x\"",
       nullptr},
  };
  // The same two paths are overwritten in each round, so no case sees another case's pages.
  for (const auto& c : cases) {
    put("www.youkioske.com", "revistas/abril.html", c.page);
    put("www.youkioske.com", kPlayerPath, c.player);
    auto j = job(kPage);
    j->issuuAnswer = true;
    EXPECT_FALSE(j->getYouKioske(kPage)) << c.why;
    EXPECT_TRUE(j->issuuCalls.empty()) << c.why;
    EXPECT_EQ(j->titleText, c.status ? c.status : kPage) << c.why;
  }
}

// A line on which the engine would backtrack past its limit: the marker,
// one quote-bracket and "</div>", and then as many quote-brackets as given,
// each of which the engine tries before it looks for another "</div>".
std::string backtrackingLine(int quotes) {
  std::string line = "<div class=\"publication_title\"\"></div>";
  // Each added quote-bracket is one more place where the greedy search must retry. The test below
  // uses 20000 of them, which is enough for the engine to give up.
  for (int i = 0; i < quotes; ++i) line += "\">(";
  return line;
}

// When the engine gives up on the title search, the fetch fails. Exactly one non-empty message is
// shown, failReason contains it, and issuu is never called.
TEST_F(YouKioske, ATitleSearchTheEngineGivesUpOnIsShownAndFails) {
  std::string page = backtrackingLine(20000);
  put("www.youkioske.com", "revistas/abril.html", page + "<a id=\"id_story-12\">");
  put("www.youkioske.com", kPlayerPath, kFrame);
  std::vector<std::string> shown;
  // The presenter collects messages instead of showing them. It is reset before the assertions, so
  // a failing ASSERT cannot leave it bound to this local vector.
  platform::MessageBox::setPresenter([&](const std::string& text) { shown.push_back(text); });
  auto j = job(kPage);
  j->issuuAnswer = true;
  EXPECT_FALSE(j->getYouKioske(kPage));
  platform::MessageBox::setPresenter(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].empty());
  // The failed row says so too.
  EXPECT_NE(j->failReason.find(shown[0]), std::string::npos) << j->failReason;
  EXPECT_TRUE(j->issuuCalls.empty());
}

TEST_F(YouKioske, TheTitleIsTheEnginesFirstMatchFoundOnlyWhereOneExists) {
  // Each page as the engine alone reads it whole: the same title.
  const std::string pages[] = {
      "<div class=\"publication_title\" id=\"t\">Abril</div>",
      "<DIV CLASS=\"PUBLICATION_TITLE\"\">Abril</DIV> <div>b</div>\">c</div>",
      "<div cla\xC5\xBF\xC5\xBF=\"publication_title\"\">long s</div>",
      "<div class=\"publication_title\"\">no end\n</div>\n<div class=\"publication_title\"\">second</div>",
      "<div class=\"publication_title\"></div>\">after\n<div class=\"publication_title\" x=\"\">line\r</div>",
      "\">x</div><div class=\"publication_title\">\n</div>",
      "<div class=\"publication_title\"\"\xFF>broken\xC3</div>",
      "no marker \">x</div>",
      "",
  };
  for (const std::string& page : pages) {
    platform::RegEx expression;
    // The pattern the provisional title is held to. When the engine finds nothing, the expected
    // title is "", so the no-marker page and the empty page must give an empty provisional title.
    expression.SearchPattern = "<div class=\"publication_title\".*\">(.*)</div>";
    const auto match = expression.Search(page);
    EXPECT_EQ(jobs::youkioske::provisionalTitle(page), match ? match->SubExpressionString(1) : "") << page;
  }
  // A line without a match is not searched, however much backtracking it
  // would cost: the title on the next line is found. The engine gave up on
  // the whole page before.
  std::string page = "<div class=\"publication_title\"";
  for (int i = 0; i < 20000; ++i) page += "\">(";
  page += "\n<div class=\"publication_title\" id=\"t\">Mayo</div>\n<a id=\"id_story-12\">";
  put("www.youkioske.com", "revistas/abril.html", page);
  put("www.youkioske.com", kPlayerPath, kFrame);
  std::vector<std::string> shown;
  platform::MessageBox::setPresenter([&](const std::string& text) { shown.push_back(text); });
  auto j = job(kPage);
  j->issuuAnswer = true;
  EXPECT_TRUE(j->getYouKioske(kPage)) << j->failReason;
  platform::MessageBox::setPresenter(nullptr);
  // No message was shown, because the line without a match was not searched and the engine never
  // gave up.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(j->cbzTitle, "Mayo");
}

}  // namespace
