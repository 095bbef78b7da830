#include <cstdint>
#include <exception>
#include <string>

#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "jobs/Services.h"
#include "jobs/TextCut.h"
#include "platform/AsciiText.h"
#include "platform/formats/Json.h"
#include "platform/formats/Xml.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

namespace {

// The page count of a document description: the "pageCount" of the first
// top-level element named "document"; 0 when there is none. The description
// is read through without keeping its nodes, so a long one costs no memory
// for each.
std::int32_t pageCountOf(const std::string& description) {
  std::int32_t count = 0;
  bool found = false;
  platform::XmlDocument::VisitTopLevel(description, [&](const platform::XmlNode& node) {
    if (found || !platform::AsciiEqualsIgnoringCase(node.Name(), "document")) return;
    found = true;
    count = cut::leadingNumber(node.GetAttribute("pageCount"));
  });
  return count;
}

// The data model the document page embeds in a script statement, from
// ".server.model = " up to and including the "};" that ends it.
platform::JSONItem pageModel(const std::string& page) {
  constexpr std::string_view kStart = ".server.model = ";
  if (cut::find(page, kStart) == 0) throw platform::JSONException("The page holds no data model");
  const std::string_view rest = cut::afterView(page, kStart);
  const std::size_t end = cut::find(rest, "};");
  if (end == 0) throw platform::JSONException("The page's data model has no end");
  return platform::JSONItem::Parse(std::string_view(rest).substr(0, end + 1));
}

std::string pageAddress(const std::string& documentId, std::int32_t page, std::string_view suffix) {
  return services::serviceAddress(services::kIssuuImageHost,
                                  "/" + documentId + "/jpg/page_" + std::to_string(page) + std::string(suffix));
}

}  // namespace

bool MyComicCell::getIssuu(const std::string& address) {
  // Nothing leaves this fetcher as an exception: a page the service changed,
  // a broken data model or a failing disk each end the job as failed.
  try {
    platform::HttpSocket client;
    client.Yield = true;
    // Each document is dropped once what the job needs is taken from it:
    // none is kept while the pages download.
    std::string failure;
    std::string documentId;
    {
      const std::string documentPage = services::readPage(client, address, 10, failure);
      if (documentPage.empty()) {
        m("There was an error with the Issuu content");
        m(address);
        return fail("the document page could not be read" + failure);
      }
      m("Issuu Content Received... Parsing...");

      const platform::JSONItem model = pageModel(documentPage);
      const std::string title = model.Value("loadingInfoText");
      if (!title.empty() && !platform::AsciiEqualsIgnoringCase(title, "no title")) {
        cbzTitle = services::fileNameFrom(title);
        m("Final title found: " + cbzTitle);
        t(cbzTitle);
      }
      documentId = model.Value("documentId");
    }
    m("Issuu ID found:");
    m("   " + documentId);

    std::int32_t pageCount = 0;
    {
      // An XML document cut short fails its parse, so it needs no check of
      // its end here.
      const std::string description = services::readDocument(
          client, services::serviceAddress(services::kIssuuDocumentHost, "/" + documentId + "/document.xml"), 20,
          failure);
      if (description.empty()) {
        m("Error parsing Issuu content...");
        return fail("the document description could not be read" + failure);
      }
      pageCount = pageCountOf(description);
    }

    // Without a title of its own the job is still named by its address (or
    // by a title another service's page gave); either becomes a file name.
    cbzTitle = services::safeTitle(cbzTitle, documentId);

    PageLoopSlots loop;
    loop.pageCount = pageCount;
    loop.client = &client;
    loop.headerTimeoutSeconds = 20;
    loop.pictureIsPage = false;  // the thumbnail; the full page is the page step
    loop.locatePage = [&](std::int32_t p, const PageFolders& folders, PagePicture& picture) {
      picture.address = pageAddress(documentId, p, "_thumb_small.jpg");
      picture.file = services::childOf(folders.thumbs, cbzTitle + "-" + std::to_string(p) + "-thumb.jpg");
      picture.pageFile = services::childOf(folders.pages, cbzTitle + "-" + std::to_string(p) + ".jpg");
      picture.pageAddress = pageAddress(documentId, p, ".jpg");
      return picture.file != nullptr;
    };
    loop.pageStep = [&](std::int32_t p, const PageFolders&, const PagePicture& picture) {
      const platform::FolderItemPtr& file = picture.pageFile;
      const std::string ofTotal = pageOfTotal(p, pageCount);
      const std::string pageText = cbzTitle + " - " + ofTotal;
      for (int k = 1; file && k <= services::kPictureTries; ++k) {
        if (getPictFromURL(file, picture.pageAddress, false)) return true;
        if (!pictureLimit.empty())
          return fail("page " + ofTotal + ": " + pictureLimit);
        if (k < services::kPictureTries) t(pageText + services::retryNote(k + 1, "Full"));
      }
      t(pageText + " (ERROR)");
      return false;
    };
    return runPageDownloadLoop(*this, loop);
  } catch (const std::exception& error) {
    return fail(services::reasonOf(error));
  } catch (...) {
    return fail("an unexpected error stopped the job");
  }
}

}  // namespace jobs
