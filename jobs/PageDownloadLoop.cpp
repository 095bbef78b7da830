#include "jobs/PageDownloadLoop.h"

#include <optional>
#include <set>
#include <string>

#include "jobs/BundleResources.h"
#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/Redirects.h"
#include "jobs/Services.h"
#include "platform/QuantityText.h"
#include "platform/gui/Graphics.h"

namespace jobs {
namespace {

constexpr std::int32_t kPlaceholderWidth = 120;
constexpr platform::Color kPlaceholderGrey = platform::Color::fromRgb(0xCCCCCC);

// The length a header answer declares for its body, when it declares one.
using DeclaredLength = std::optional<std::uint64_t>;

std::int32_t stripHeight(const MyComicCell& job) {
  return job.thumbsPicture ? job.thumbsPicture->height() : MyComicCell::kStripHeight;
}

// A page file is written only inside the job's own folders.
bool insideJobFolders(const platform::FolderItemPtr& file, const PageFolders& folders) {
  if (!file) return false;
  const auto parent = file->Parent();
  return parent && (parent->PosixPath() == folders.pages->PosixPath() ||
                    parent->PosixPath() == folders.thumbs->PosixPath());
}

// Shows in the row that the try after `attempt` is under way, if one is left.
void noteRetry(MyComicCell& job, const std::string& status, int attempt) {
  if (attempt < services::kPictureTries)
    job.t(status + services::retryNote(attempt + 1), false);
}

// The picture step: up to five tries; nullptr when all of them failed, or
// at once when an answer passed a limit (job.pictureLimit says which). A
// picture the header check's GET already brought (`had`) is the first try.
platform::PicturePtr fetchPicture(MyComicCell& job, const PagePicture& picture, const std::string& pageOfTotal,
                                  const platform::PicturePtr& had) {
  const std::string note = "Page " + pageOfTotal + " pages.";
  const std::string status = job.cbzTitle + " - " + pageOfTotal;
  for (int attempt = 1; attempt <= services::kPictureTries; ++attempt) {
    if (auto downloaded = attempt == 1 && had ? had : job.getPictFromURL(picture.file, picture.address, true)) {
      // The file's size: the picture itself may have been decoded reduced.
      if (job.baseWidth == kPlaceholderWidth) job.baseWidth = downloaded->fullWidth();
      if (job.baseHeight == stripHeight(job)) job.baseHeight = downloaded->fullHeight();
      if (!job.coverPic) job.coverPic = picture.file;
      job.GrowlNote("Debug", "Getting " + job.cbzTitle + "...", note, picture.file);
      return downloaded;
    }
    if (!job.pictureLimit.empty()) break;
    noteRetry(job, status, attempt);
  }
  job.t(status + " (thumb error)", false);
  job.GrowlNote("Debug", "Getting " + job.cbzTitle + "...", note, nullptr);
  return nullptr;
}

// The reason a page's picture ends the job with: the last try's.
std::string notDownloaded(const MyComicCell& job, const std::string& pageOfTotal) {
  const std::string page = "page " + pageOfTotal;
  return job.pictureFailure.empty() ? page + " could not be downloaded" : page + ": " + job.pictureFailure;
}

// What a page's header check found.
struct Probe {
  enum class Outcome {
    // A success (2xx) whose type names a picture (services::TypeVerdict).
    Picture,
    // A success that names another media type: the address has no picture.
    NoPicture,
    // Every try failed; `failure` says how the last one did.
    Failed,
    // Cancelled, or past a limit on answers: the job has failed already.
    Ended,
  };
  Outcome outcome = Outcome::Failed;
  std::string failure;  // after "page p of N": ": the server answered 404"
  DeclaredLength declaredLength;
  // Where the host refused HEAD, the GET that answered in its place; its
  // whole picture waits to be kept once the files it replaces are judged.
  ImageDownloader::Answer answer;
};

// The outcome a success's Content-Type gives the probe; false, leaving it a
// failed try, for a type that cannot be read, which says nothing of whether
// the page has a picture.
bool judgeType(const std::string& contentType, Probe& probe) {
  switch (services::typeVerdictOf(contentType)) {
    case services::TypeVerdict::Picture:
      probe.outcome = Probe::Outcome::Picture;
      return true;
    case services::TypeVerdict::NoPicture:
      probe.outcome = Probe::Outcome::NoPicture;
      return true;
    case services::TypeVerdict::Unreadable:
      break;
  }
  return false;
}

// The statuses by which a host refuses HEAD as a method, where its GET may
// still serve the picture.
bool refusesHead(std::int32_t status) { return status == 405 || status == 501; }

// The header check of a host that refuses HEAD: its GET of the picture (for
// `file`) answers in its place, by the rule a header's answer follows; the
// reason of a failure says that GET answered. False when the GET passed a
// limit on answers, which ends the fetch.
bool probeByGet(MyComicCell& job, const platform::FolderItemPtr& file, const std::string& address,
                std::int32_t headStatus, const std::string& pageOfTotal, Probe& probe) {
  probe.answer = ImageDownloader::ask(job, file, address);
  if (!job.pictureLimit.empty()) {
    probe.outcome = Probe::Outcome::Ended;
    return job.fail("page " + pageOfTotal + ": " + job.pictureLimit);
  }
  const ImageDownloader::Answer& answer = probe.answer;
  const std::string refused = ": the server refused HEAD (" + std::to_string(headStatus) + "), and ";
  if (!answer.exchanged) {
    probe.failure = refused + "GET failed: " + job.pictureFailure;
  } else if (answer.status < 200 || answer.status > 299) {
    probe.failure = refused + "answered " + std::to_string(answer.status) + " to GET";
  } else if (!answer.contentType) {
    probe.failure = refused + "its answer to GET names no type";
  } else if (!judgeType(*answer.contentType, probe)) {
    probe.failure = refused + services::notAMediaType("the type of its answer to GET", *answer.contentType);
  } else {
    probe.declaredLength = answer.length;
  }
  return true;
}

// The header check. Only a success (2xx) that names a type tells whether the
// page has a picture; redirects are followed by the rule the picture's
// download follows, or a picture an image host keeps elsewhere would be
// taken for none. Any other outcome says the picture could not be had, not
// that there is none: an error status (a refused hot link, a page not found,
// a server error), a redirect that is not followed, a request without an
// answer (network error, time-out) or with a malformed one, and an answer
// without a type or with one that is no media type. Each is a failed try
// like a picture's; one cancelled because the application quits, or one
// that passed a limit on answers, ends the fetch at once. A host that refuses HEAD as a method is asked
// with GET instead (probeByGet), for the picture's file.
Probe probePicture(MyComicCell& job, platform::HttpSocket& client, std::int32_t timeoutSeconds,
                   const std::string& address, const platform::FolderItemPtr& file, const std::string& pageOfTotal) {
  const std::string status = job.cbzTitle + " - " + pageOfTotal;
  Probe probe;
  for (int attempt = 1; attempt <= services::kPictureTries; ++attempt) {
    platform::HttpHeaders headers;
    std::string refusal;
    redirects::follow(
        client, address,
        [&](const std::string& target, int) {
          headers = client.GetHeaders(target, timeoutSeconds);
          return client.LastError() == platform::HttpSocket::Error::None;
        },
        refusal);
    const std::string* type = headers.Find("Content-Type");
    if (client.LastError() == platform::HttpSocket::Error::Cancelled || client.LimitReached()) {
      probe.outcome = Probe::Outcome::Ended;
      job.fail("page " + pageOfTotal + (client.LimitReached() ? ": " + client.LastErrorMessage() : " cancelled"));
      return probe;
    }
    if (!refusal.empty()) {
      probe.failure = ": " + refusal;
    } else if (client.LastError() == platform::HttpSocket::Error::Malformed ||
               client.LastError() == platform::HttpSocket::Error::Refused) {
      // The answer, or the address, is at fault: nothing went unanswered.
      probe.failure = ": " + client.LastErrorMessage();
    } else if (client.LastError() != platform::HttpSocket::Error::None) {
      probe.failure = " did not answer: " + client.LastErrorMessage();
    } else if (refusesHead(client.HTTPStatusCode())) {
      if (!probeByGet(job, file, address, client.HTTPStatusCode(), pageOfTotal, probe) ||
          probe.outcome != Probe::Outcome::Failed)
        return probe;
    } else if (client.HTTPStatusCode() < 200 || client.HTTPStatusCode() > 299) {
      probe.failure = ": " + services::serverAnswered(client.HTTPStatusCode());
    } else if (type == nullptr) {
      probe.failure = ": the answer names no type";
    } else if (!judgeType(*type, probe)) {
      probe.failure = ": " + services::notAMediaType("the answer's type", *type);
    } else {
      const std::string* length = headers.Find("Content-Length");
      probe.declaredLength = length != nullptr ? platform::ContentLengthOf(*length) : std::nullopt;
      return probe;
    }
    noteRetry(job, status, attempt);
  }
  return probe;
}

// A picture an earlier run saved counts as downloaded; one whose length is
// not what the service now declares is another version of the page and is
// removed to be fetched again, so a restarted job does not mix versions.
// Where the picture is a thumbnail, its page changed with it. False when a
// stale file cannot be removed; the job knows why.
bool dropChangedPicture(MyComicCell& job, const platform::FolderItemPtr& file,
                        const platform::FolderItemPtr& page, const DeclaredLength& declaredLength,
                        const std::string& pageOfTotal) {
  if (!declaredLength || !file || !file->Exists() || file->IsFolder() || file->Length() == *declaredLength)
    return true;
  for (const auto& stale : {file, page}) {
    if (stale && stale->Exists() && !stale->IsFolder() && !stale->Delete())
      return job.fail("the earlier copy of page " + pageOfTotal + " cannot be removed: " + stale->LastErrorText());
  }
  return true;
}

// The picture the GET of a host that refuses HEAD brought, given its file's
// name once the files it replaces are judged.
bool keepAnswer(MyComicCell& job, Probe& probe, const std::string& pageOfTotal) {
  if (!probe.answer.picture || probe.answer.keep(job)) return true;
  return job.fail("page " + pageOfTotal + ": " + job.pictureFailure);
}

// The header of a page kept from an earlier run beside its thumbnail: a
// page that is no longer an image, or declares another length, is removed
// so that the page step fetches it as on a first run.
bool checkKeptPage(MyComicCell& job, platform::HttpSocket& client, std::int32_t timeoutSeconds,
                   const PagePicture& picture, const std::string& pageOfTotal) {
  Probe probe = probePicture(job, client, timeoutSeconds, picture.pageAddress, picture.pageFile, pageOfTotal);
  if (probe.outcome == Probe::Outcome::Ended) return false;
  if (probe.outcome == Probe::Outcome::Failed) return job.fail("page " + pageOfTotal + probe.failure);
  if (probe.outcome == Probe::Outcome::Picture)
    return dropChangedPicture(job, picture.pageFile, nullptr, probe.declaredLength, pageOfTotal) &&
           keepAnswer(job, probe, pageOfTotal);
  if (picture.pageFile->IsFolder() || picture.pageFile->Delete()) return true;
  return job.fail("the earlier copy of page " + pageOfTotal + " cannot be removed: " +
                  picture.pageFile->LastErrorText());
}

// The files an earlier run left for a page whose picture's header was just
// read (`declaredLength`; with thumbnailMissing, the page's own header).
bool dropChangedFiles(MyComicCell& job, platform::HttpSocket& client, const PageLoopSlots& setup,
                      const PagePicture& picture, bool thumbnailMissing, const DeclaredLength& declaredLength,
                      const std::string& pageOfTotal) {
  if (thumbnailMissing) return dropChangedPicture(job, picture.pageFile, nullptr, declaredLength, pageOfTotal);
  if (!dropChangedPicture(job, picture.file, setup.pictureIsPage ? nullptr : picture.pageFile, declaredLength,
                          pageOfTotal))
    return false;
  // A page kept beside an unchanged thumbnail may have changed on its own.
  if (setup.pictureIsPage || picture.pageAddress.empty() || !picture.pageFile || !picture.pageFile->Exists())
    return true;
  return checkKeptPage(job, client, setup.headerTimeoutSeconds, picture, pageOfTotal);
}

// Leaves in the pages folder only the files of this run's pages.
bool removeStalePages(MyComicCell& job, const platform::FolderItemPtr& pages,
                      const std::set<std::string>& runPages) {
  const std::vector<std::string> names = pages->ChildNames();
  if (pages->LastErrorCode() != 0)
    return job.fail("the pages folder cannot be read: " + pages->LastErrorText());
  for (const std::string& name : names) {
    const auto item = services::listedItemOf(pages, name);
    if (runPages.contains(name)) {
      // A link or folder would be packed as itself, or bring in what lies
      // outside the job's folders.
      if (!S_ISREG(item->LstatMode()))
        return job.fail("the file of page \"" + name + "\" in the pages folder is no longer a plain file");
      continue;
    }
    if (!item->DeleteRecursively())
      return job.fail("\"" + name + "\" of an earlier run cannot be removed from the pages folder: " +
                      item->LastErrorText());
  }
  return true;
}

}  // namespace

std::string pageOfTotal(std::int32_t page, std::int32_t count) {
  return std::to_string(page) + " of " + std::to_string(count);
}

// The third of the width sizes the sign both ways, so a tall tile keeps a
// square sign.
platform::PicturePtr pagePlaceholder(std::int32_t width, std::int32_t height) {
  auto picture = std::make_shared<platform::Picture>(width, height);
  platform::Graphics g(*picture);
  g.setForeColor(kPlaceholderGrey);
  g.fillRect(0, 0, picture->width(), picture->height());
  if (auto sign = no2x()) {
    const double third = width / 3.0;
    g.drawPicture(*sign, static_cast<int>(width / 2.0 - third / 2.0),
                  static_cast<int>(height / 2.0 - third / 2.0), static_cast<int>(third),
                  static_cast<int>(third), 0, 0, sign->width(), sign->height());
  }
  return picture;
}

bool runPageDownloadLoop(MyComicCell& job, const PageLoopSlots& setup) {
  const std::int32_t count = setup.pageCount;
  const std::string total = std::to_string(count);
  if (count <= 0) return job.fail("no pages found");
  if (count > services::kMaxPages)
    return job.fail(platform::GroupedDigits(static_cast<std::uint64_t>(count)) + " pages are more than the " +
                    platform::GroupedDigits(static_cast<std::uint64_t>(services::kMaxPages)) + " a job takes");
  job.t(job.cbzTitle + " (" + total + " pages)", false);

  const PageFolders folders = makePageFolders(job);
  if (!folders.pages) return false;

  playInterfaceSound(shuffling());
  job.GrowlNote("Started", "Processing " + job.cbzTitle, "Started  " + total + " pages.", nullptr);

  platform::HttpSocket ownClient;
  ownClient.Yield = true;
  platform::HttpSocket& client = setup.client ? *setup.client : ownClient;

  std::int32_t pictures = 0;
  std::set<std::string> runPages;
  for (job.page = 1; job.page <= count; ++job.page) {
    job.cellState = kStateDownloading;
    if (job.baseWidth == 0) job.baseWidth = kPlaceholderWidth;
    if (job.baseHeight == 0) job.baseHeight = stripHeight(job);
    const std::string pageOfTotal = jobs::pageOfTotal(job.page, count);
    job.t(job.cbzTitle + " - " + pageOfTotal, false);

    PagePicture picture;
    if (!setup.locatePage || !setup.locatePage(job.page, folders, picture))
      return job.fail(client.LastError() == platform::HttpSocket::Error::Cancelled
                          ? "page " + pageOfTotal + " cancelled"
                      : !job.failReason.empty() ? job.failReason
                                                : "page " + pageOfTotal + " cannot be found");
    if (!insideJobFolders(picture.file, folders)) {
      job.m("Page file outside the job's folders refused", false);
      return job.fail("page " + pageOfTotal + " would be written outside the job's temporary folders");
    }

    Probe probe = probePicture(job, client, setup.headerTimeoutSeconds, picture.address, picture.file, pageOfTotal);
    if (probe.outcome == Probe::Outcome::Ended) return false;
    // A thumbnail the service lacks, or does not give, says nothing of the
    // page: the page's own answer decides.
    const bool thumbnailMissing =
        probe.outcome != Probe::Outcome::Picture && !setup.pictureIsPage && !picture.pageAddress.empty();
    if (thumbnailMissing)
      probe = probePicture(job, client, setup.headerTimeoutSeconds, picture.pageAddress, picture.pageFile,
                           pageOfTotal);
    if (probe.outcome == Probe::Outcome::Ended) return false;
    // The picture could not be had: without it the page would be missing.
    if (probe.outcome == Probe::Outcome::Failed) return job.fail("page " + pageOfTotal + probe.failure);
    if (probe.outcome == Probe::Outcome::NoPicture) continue;
    if (!dropChangedFiles(job, client, setup, picture, thumbnailMissing, probe.declaredLength, pageOfTotal) ||
        !keepAnswer(job, probe, pageOfTotal))
      return false;
    ++pictures;

    const auto downloaded =
        thumbnailMissing ? nullptr : fetchPicture(job, picture, pageOfTotal, probe.answer.picture);
    if (!downloaded && !job.pictureLimit.empty())
      return job.fail("page " + pageOfTotal + ": " + job.pictureLimit);
    job.addThumb(downloaded ? *downloaded : *pagePlaceholder(job.baseWidth, job.baseHeight));
    // Without its picture the page would be missing from the output.
    if (!downloaded && setup.pictureIsPage) return job.fail(notDownloaded(job, pageOfTotal));
    job.pictureFailure.clear();
    if (setup.pageStep && !setup.pageStep(job.page, folders, picture))
      return job.fail(job.failReason.empty() ? notDownloaded(job, pageOfTotal) : job.failReason);
    const auto& pageFile = setup.pictureIsPage ? picture.file : picture.pageFile;
    if (pageFile && pageFile->Exists()) runPages.insert(pageFile->Name());
  }
  if (pictures == 0) return job.fail("none of the " + total + " pages has a picture");
  if (!removeStalePages(job, folders.pages, runPages) || !removeLinks(job, folders)) return false;

  job.GrowlNote("Completed", job.cbzTitle, "Completed " + total + " pages. Wrapping up...",
                job.coverPic);
  playInterfaceSound(open_book());
  return job.getResults(folders.pages, count);
}

}  // namespace jobs
