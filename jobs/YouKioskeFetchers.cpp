#include <functional>
#include <string>

#include "jobs/MyComicCell.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"
#include "platform/formats/RegEx.h"
#include "platform/gui/MessageBox.h"
#include "platform/net/HttpSocket.h"

// Both services show an Issuu document inside their own pages: the fetchers
// find the story's player page, take the document's address out of its frame
// and leave the downloading to the Issuu fetcher.

namespace jobs {

namespace {

// Finds a provisional title in the publication page; empty when none.
using TitleFinder = std::function<std::string(const std::string& page)>;

std::string titleByExpression(const std::string& page) {
  platform::RegEx expression;
  expression.SearchPattern = "<div class=\"publication_title\".*\">(.*)</div>";
  const auto match = expression.Search(page);
  return match ? match->SubExpressionString(1) : std::string();
}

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
      const std::string page = services::readPage(client, address, 20, failure);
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
          client, "http://" + std::string(host) + "/modules/video_plus/video_plus.php?id=" + storyId, 20, failure);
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
  return fetchThroughIssuu(*this, address, services::kYouKioskeHost, titleByExpression, true);
}

bool MyComicCell::getYouKioskex(const std::string& address) {
  return fetchThroughIssuu(*this, address, services::kYouKioskexHost, titleFromTitleElement, false);
}

}  // namespace jobs
