#include "jobs/MyComicCell.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "jobs/ImageDownloader.h"
#include "jobs/Services.h"
#include "platform/AsciiText.h"
#include "platform/Random.h"

namespace jobs {

namespace {

constexpr std::string_view kFailedTitle = "(ERROR: Click to restart) ";
// Ends a reason cut to its longest.
constexpr std::string_view kCutMark = "\u2026";

struct Service {
  std::string_view name;
  std::string_view status;
  bool (MyComicCell::*fetch)(const std::string&);
};

// "issuu" comes first, so any address naming it goes to that fetcher, and
// "youkioskex" precedes "youkioske", which it contains.
const Service kServices[] = {
    {"issuu", "Getting ISSUU Data...", &MyComicCell::getIssuu},
    {"youkioskex", "Getting YouKioske X Data...", &MyComicCell::getYouKioskex},
    {"youkioske", "Getting YouKioske Data...", &MyComicCell::getYouKioske},
    {"submanga", "Getting Submanga Data...", &MyComicCell::getSubmanga},
    {"mangastream", "Getting MangaStream Data...", &MyComicCell::getMangaStream},
};

}  // namespace

MyComicCell::MyComicCell(std::string address, std::int32_t width, std::int32_t height)
    : origURL(address), lineHeight(height), lineWidth(width), url(std::move(address)) {
  titlePicture = std::make_shared<platform::Picture>(lineWidth, kTitleHeight);
  thumbsPicture = std::make_shared<ThumbStrip>(lineWidth, kStripHeight);
  progressPicture = std::make_shared<platform::Picture>(lineWidth, kTitleHeight);
  t(url, false);
}

MyComicCell::~MyComicCell() = default;

platform::PicturePtr MyComicCell::getPictFromURL(const platform::FolderItemPtr& file, const std::string& address,
                                                 bool) {
  return ImageDownloader::download(*this, file, address);
}

void MyComicCell::t(const std::string& text, bool) { titleText = text; }

bool MyComicCell::fail(const std::string& reason) {
  failReason = reason;
  return false;
}

void MyComicCell::runOnce() {
  if (working) return;
  working = true;
  auto keepAlive = weak_from_this().lock();
  getBook();
}

bool MyComicCell::cellStart(std::int32_t, std::int32_t) {
  runOnce();
  return false;
}

void MyComicCell::customCellClick(std::int32_t x, std::int32_t y) { cellStart(x, y); }

bool MyComicCell::cellClick3(std::int32_t, std::int32_t) {
  value = static_cast<std::int32_t>(platform::RandomNumber() * 100);
  return true;
}

bool MyComicCell::cellClick(std::int32_t x, std::int32_t y) {
  const bool failed = platform::AsciiEqualsIgnoringCase(cellState, kStateFailed);
  if (x != 1 && y != 1 && !failed) return true;
  if (failed) {
    thumbsPicture = std::make_shared<ThumbStrip>(lineWidth, kStripHeight);
    oldWidth = 0;
    cellState = kStateNew;
  }
  runOnce();
  return false;
}

void MyComicCell::getBook() {
  t("Searching URL...", false);
  m("Getting Initial Data...", false);
  failReason.clear();
  cellState = kStateWorking;
  if (!platform::AsciiStartsWithIgnoringCase(url, services::kHttpScheme)) return;

  auto service = std::find_if(std::begin(kServices), std::end(kServices),
                              [&](const Service& s) { return platform::AsciiContainsIgnoringCase(url, s.name); });
  if (service == std::end(kServices)) return;

  t(std::string(service->status), false);
  cbzTitle = url;
  bool saved = false;
  try {
    saved = (this->*service->fetch)(url);
  } catch (const std::exception& error) {
    // An exception must not leave the row "working": the scheduler would
    // wait on it forever. (An address that is no http one, or names no
    // service, does leave it so: nothing is run for it.)
    endFailed(services::reasonOf(error));
    throw;
  } catch (...) {
    endFailed("an unknown error stopped the job");
    throw;
  }
  if (saved) {
    cellState = kStateDone;
    return;
  }
  endFailed(failReason);
}

// Every failed run ends here, so the row always says why when anything did.
void MyComicCell::endFailed(const std::string& reason) {
  failReason = reason.size() <= services::kMaxReasonBytes
                   ? reason
                   : services::cutToBytes(reason, services::kMaxReasonBytes - kCutMark.size()) +
                         std::string(kCutMark);
  t(std::string(kFailedTitle) + cbzTitle + (failReason.empty() ? "" : ": " + failReason), false);
  cellState = kStateFailed;
  working = false;
}

}  // namespace jobs
