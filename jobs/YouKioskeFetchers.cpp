#include "jobs/YouKioskeFetchers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "jobs/MyComicCell.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"
#include "platform/AsciiText.h"
#include "platform/formats/RegEx.h"
#include "platform/gui/MessageBox.h"
#include "platform/net/HttpSocket.h"

// Both services show an Issuu document inside their own pages: the fetchers
// find the story's player page, take the document's address out of its frame
// and leave the downloading to the Issuu fetcher.

namespace jobs {

namespace youkioske {

namespace {

// Where the marker the expression begins with starts its first match in
// line (npos when none), and in `end` where that match ends. The engine
// takes letters in either case by Unicode's rule, under which the "s" of
// "class" is also the long s (U+017F); no other letter of the marker has
// a form beyond ASCII.
std::size_t findMarker(std::string_view line, std::size_t& end) {
  constexpr std::string_view kMarker = "<div class=\"publication_title\"";
  constexpr std::string_view kLongS = "\xC5\xBF";
  for (std::size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    std::size_t i = at;
    bool whole = true;
    for (const char wanted : kMarker) {
      if (i < line.size() && platform::AsciiLower(line[i]) == wanted) {
        ++i;
      } else if (wanted == 's' && line.substr(i).starts_with(kLongS)) {
        i += kLongS.size();
      } else {
        whole = false;
        break;
      }
    }
    if (whole) {
      end = i;
      return at;
    }
  }
  return std::string_view::npos;
}

// Whether the expression matches within line: its marker, then a "\">",
// then a "</div>". The first marker leaves the most text to the rest, so
// when it has no match no later one on the line has.
bool holdsAMatch(std::string_view line) {
  std::size_t markerEnd = 0;
  if (findMarker(line, markerEnd) == std::string_view::npos) return false;
  const std::size_t quote = line.find("\">", markerEnd);
  return quote != std::string_view::npos && cut::find(line.substr(quote + 2), "</div>") != 0;
}

}  // namespace

std::string provisionalTitle(std::string_view page) {
  platform::RegEx expression;
  expression.SearchPattern = "<div class=\"publication_title\".*\">(.*)</div>";
  // "." stops at a line feed and at nothing else, so no match spans lines.
  for (std::size_t start = 0; start <= page.size();) {
    const std::size_t lineEnd = std::min(page.find('\n', start), page.size());
    const std::string_view line = page.substr(start, lineEnd - start);
    if (holdsAMatch(line)) {
      if (const auto match = expression.Search(line)) return match->SubExpressionString(1);
    }
    start = lineEnd + 1;
  }
  return {};
}

}  // namespace youkioske

namespace {

// Seconds without data before the publication or the player page gives up.
constexpr std::int32_t kTimeoutSeconds = 20;

// Finds a provisional title in the publication page; empty when none.
using TitleFinder = std::function<std::string(const std::string& page)>;

std::string titleFromTitleElement(const std::string& page) {
  return cut::beforeOrAll(cut::before(cut::afterView(page, "<title>"), "</title>"), "|");
}

// The Issuu document the player page frames: the frame's source address
// without its query; empty when the page frames none or the address is no
// web address.
std::string documentAddress(const std::string& playerPage) {
  constexpr std::string_view kFrame = "frameborder=\"0\" src=\"";
  if (cut::find(playerPage, kFrame) == 0) return {};
  const std::string address = cut::before(cut::before(cut::afterView(playerPage, kFrame), "\""), "?");
  return platform::IsHttpAddress(address) ? address : std::string();
}

bool fetchThroughIssuu(MyComicCell& job, const std::string& address, std::string_view host,
                       const TitleFinder& findTitle, bool logTitle) {
  try {
    platform::HttpSocket client;
    client.Yield = true;
    job.m("Trying to connect to " + address);
    // Each page is dropped once what the job needs is taken from it, so
    // neither is kept while the Issuu fetcher runs.
    std::string failure;
    std::string storyId;
    {
      const std::string page = services::readPage(client, address, kTimeoutSeconds, failure);
      if (page.empty()) {
        job.m("Error with connection...");
        return job.fail("the publication page could not be read" + failure);
      }

      // The title names the job's files, so it is cleaned like any other.
      const std::string title = services::fileNameFrom(findTitle(page));
      if (!title.empty()) {
        job.cbzTitle = title;
        if (logTitle) job.m("Found title: " + job.cbzTitle);
      } else if (logTitle) {
        job.m("Couldn't find temporary title.");
      }

      constexpr std::string_view kStory = "id=\"id_story-";
      const std::size_t storyAt = cut::find(page, kStory);
      if (storyAt == 0) {
        job.m("Couldn't find YKID");
        return job.fail("the publication page names no story");
      }
      job.m("First-tier YKID Found");
      job.m("    " + std::to_string(storyAt));
      const std::string_view rest = cut::afterView(page, kStory);
      storyId = cut::before(rest, "\"");
      if (storyId.empty()) {
        const long quoteAt = static_cast<long>(cut::find(rest, "\"")) - 1;
        job.t("There was an error (" + std::to_string(storyAt) + "/" + std::to_string(quoteAt) + ")");
        return job.fail("the publication page names an empty story");
      }
    }

    job.m("Second-tier YKID Found...");
    job.m("    " + storyId);
    job.m("Searching Issuu URL...");
    std::string document;
    {
      const std::string player = services::readPage(
          client, services::serviceAddress(host, "/modules/video_plus/video_plus.php?id=" + storyId),
          kTimeoutSeconds, failure);
      if (player.empty()) {
        job.m("Error extracting Issuu URL");
        return job.fail("the player page could not be read" + failure);
      }
      job.m("Parsing Issuu container");
      document = documentAddress(player);
    }
    if (document.empty()) {
      job.m("Error extracting Issuu ID");
      return job.fail("the player page frames no document");
    }
    job.m("---");
    job.m("Found Issuu ID: " + document);
    return job.getIssuu(document + "?mode=a_p");
  } catch (const platform::RegExException& error) {
    platform::MessageBox::show(error.Message());
    return job.fail("the title of the publication page could not be read: " + error.Message());
  }
}

}  // namespace

bool MyComicCell::getYouKioske(const std::string& address) {
  return fetchThroughIssuu(*this, address, services::kYouKioskeHost, youkioske::provisionalTitle, true);
}

bool MyComicCell::getYouKioskex(const std::string& address) {
  return fetchThroughIssuu(*this, address, services::kYouKioskexHost, titleFromTitleElement, false);
}

}  // namespace jobs
