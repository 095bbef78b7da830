#include "jobs/PageDownloadLoop.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <string>

#include "jobs/BundleResources.h"
#include "jobs/MyComicCell.h"
#include "jobs/Redirects.h"
#include "jobs/Services.h"
#include "jobs/TextMatch.h"
#include "platform/gui/Graphics.h"

namespace jobs {
namespace {

constexpr std::int32_t kPlaceholderWidth = 120;
constexpr platform::Color kPlaceholderGrey = platform::Color::fromRgb(0xCCCCCC);

std::int32_t stripHeight(const MyComicCell& job) {
  return job.thumbsPicture ? job.thumbsPicture->height() : 80;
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
    job.t(status + " (Retry " + std::to_string(attempt + 1) + "/5)", false);
}

// The picture step: up to five tries; nullptr when all of them failed, or
// at once when an answer passed a limit (job.pictureLimit says which).
platform::PicturePtr fetchPicture(MyComicCell& job, const PagePicture& picture,
                                  const std::string& pageOfTotal) {
  const std::string note = "Page " + pageOfTotal + " pages.";
  const std::string status = job.cbzTitle + " - " + pageOfTotal;
  for (int attempt = 1; attempt <= services::kPictureTries; ++attempt) {
    if (auto downloaded = job.getPictFromURL(picture.file, picture.address, true)) {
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
  const std::string text = "page " + pageOfTotal + " could not be downloaded";
  return job.pictureFailure.empty() ? text : text + ": " + job.pictureFailure;
}

// Answers that say "not now" rather than anything of the page: a server
// error, or a request refused for its timing (time-out, too early, too many
// requests).
bool isTransientStatus(std::int32_t status) {
  return status >= 500 || status == 408 || status == 425 || status == 429;
}

// The header check. Only an answer tells whether the page has a picture;
// redirects are followed by the rule the picture's download follows, or a
// picture an image host keeps elsewhere would be taken for none. A request
// that gets no answer (network error, time-out), a redirect that is not
// followed or a transient answer is a failed try like a picture's, and one cancelled because the application quits, or one
// that passed a limit on answers, ends the fetch at once.
// False when the page cannot be checked; the job knows why.
// `declaredLength` is the length the answer declares, -1 when it declares
// none.
bool probePicture(MyComicCell& job, platform::HttpSocket& client, std::int32_t timeoutSeconds,
                  const std::string& address, const std::string& pageOfTotal, bool& isImage,
                  std::int64_t& declaredLength) {
  const std::string status = job.cbzTitle + " - " + pageOfTotal;
  std::string failure;
  for (int attempt = 1; attempt <= services::kPictureTries; ++attempt) {
    platform::CaseInsensitiveDictionary<std::string> headers;
    std::string refusal;
    redirects::follow(
        client, address,
        [&](const std::string& target, int) {
          headers = client.GetHeaders(target, timeoutSeconds);
          return client.LastError() == platform::HttpSocket::Error::None;
        },
        refusal);
    if (client.LastError() == platform::HttpSocket::Error::Cancelled)
      return job.fail("page " + pageOfTotal + " cancelled");
    if (client.LimitReached()) return job.fail("page " + pageOfTotal + ": " + client.LastErrorMessage());
    if (!refusal.empty()) {
      failure = ": " + refusal;
    } else if (client.LastError() == platform::HttpSocket::Error::Malformed ||
               client.LastError() == platform::HttpSocket::Error::Refused) {
      // The answer, or the address, is at fault: nothing went unanswered.
      failure = ": " + client.LastErrorMessage();
    } else if (client.LastError() != platform::HttpSocket::Error::None) {
      failure = " did not answer: " + client.LastErrorMessage();
    } else if (isTransientStatus(client.HTTPStatusCode())) {
      failure = ": the server answered " + std::to_string(client.HTTPStatusCode());
    } else {
      const std::string* type = headers.Find("Content-Type");
      isImage = type != nullptr && containsIgnoringCase(*type, "image/");
      const std::string* length = headers.Find("Content-Length");
      declaredLength = -1;
      if (length != nullptr) {
        std::int64_t value = 0;
        const char* end = length->data() + length->size();
        const auto [stop, error] = std::from_chars(length->data(), end, value);
        if (error == std::errc() && stop == end && value >= 0) declaredLength = value;
      }
      return true;
    }
    noteRetry(job, status, attempt);
  }
  return job.fail("page " + pageOfTotal + failure);
}

// A picture an earlier run saved counts as downloaded; one whose length is
// not what the service now declares is another version of the page and is
// removed to be fetched again, so a restarted job does not mix versions.
// Where the picture is a thumbnail, its page changed with it. False when a
// stale file cannot be removed; the job knows why.
bool dropChangedPicture(MyComicCell& job, const platform::FolderItemPtr& file,
                        const platform::FolderItemPtr& page, std::int64_t declaredLength,
                        const std::string& pageOfTotal) {
  if (declaredLength < 0 || !file || !file->Exists() || file->IsFolder() ||
      file->Length() == static_cast<std::uint64_t>(declaredLength))
    return true;
  for (const auto& stale : {file, page}) {
    if (stale && stale->Exists() && !stale->IsFolder() && !stale->Delete())
      return job.fail("the earlier copy of page " + pageOfTotal + " cannot be removed: " + stale->LastErrorText());
  }
  return true;
}

// The header of a page kept from an earlier run beside its thumbnail: a
// page that is no longer an image, or declares another length, is removed
// so that the page step fetches it as on a first run.
bool checkKeptPage(MyComicCell& job, platform::HttpSocket& client, std::int32_t timeoutSeconds,
                   const PagePicture& picture, const std::string& pageOfTotal) {
  bool isImage = false;
  std::int64_t declaredLength = -1;
  if (!probePicture(job, client, timeoutSeconds, picture.pageAddress, pageOfTotal, isImage, declaredLength))
    return false;
  if (isImage) return dropChangedPicture(job, picture.pageFile, nullptr, declaredLength, pageOfTotal);
  if (picture.pageFile->IsFolder() || picture.pageFile->Delete()) return true;
  return job.fail("the earlier copy of page " + pageOfTotal + " cannot be removed: " +
                  picture.pageFile->LastErrorText());
}

// The files an earlier run left for a page whose picture's header was just
// read (`declaredLength`; with thumbnailMissing, the page's own header).
bool dropChangedFiles(MyComicCell& job, platform::HttpSocket& client, const PageLoopSlots& setup,
                      const PagePicture& picture, bool thumbnailMissing, std::int64_t declaredLength,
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
    const auto item = platform::FolderItem::FromPath(pages->PosixPath() + "/" + name, false);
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
    return job.fail(total + " pages are more than the " + std::to_string(services::kMaxPages) +
                    " a job takes");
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
    job.cellState = "downloading";
    if (job.baseWidth == 0) job.baseWidth = kPlaceholderWidth;
    if (job.baseHeight == 0) job.baseHeight = stripHeight(job);
    const std::string pageOfTotal = std::to_string(job.page) + " of " + total;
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

    bool isImage = false;
    std::int64_t declaredLength = -1;
    if (!probePicture(job, client, setup.headerTimeoutSeconds, picture.address, pageOfTotal, isImage,
                      declaredLength))
      return false;
    // A thumbnail the service lacks would otherwise leave out a page it has.
    const bool thumbnailMissing = !isImage && !setup.pictureIsPage && !picture.pageAddress.empty();
    if (thumbnailMissing && !probePicture(job, client, setup.headerTimeoutSeconds, picture.pageAddress,
                                          pageOfTotal, isImage, declaredLength))
      return false;
    if (!isImage) continue;
    if (!dropChangedFiles(job, client, setup, picture, thumbnailMissing, declaredLength, pageOfTotal))
      return false;
    ++pictures;

    const auto downloaded = thumbnailMissing ? nullptr : fetchPicture(job, picture, pageOfTotal);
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
