#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/Redirects.h"
#include "jobs/Services.h"
#include "jobs/Utilities.h"
#include "platform/Exceptions.h"
#include "platform/PictureHeader.h"
#include "platform/net/HeaderFields.h"
#include "platform/net/HttpSocket.h"

namespace jobs {
namespace {

constexpr int kRedirectTries = 5;
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/xxx.x (KHTML like Gecko) "
    "Safari/12x.x";

// The media type alone, without parameters or spaces, in lower case; a
// value that names none, as it was sent.
std::string mediaType(const std::string& contentType) {
  return platform::http::mediaTypeOf(contentType).value_or(contentType);
}

// Why a picture answer was not opened: a format not taken is named by the
// type the server gave, unless that type is one taken (the bytes then lie).
std::string refusalText(const std::string& refusal, const std::string& contentType) {
  if (refusal != platform::kNoTakenFormat) return refusal;
  const std::string type = mediaType(contentType);
  if (type == "image/jpeg" || type == "image/png" || type == "image/gif")
    return "the picture served as " + type + " is no JPEG, PNG or GIF";
  return "a picture of type " + type + " is not taken (only JPEG, PNG and GIF are)";
}

}  // namespace

platform::PicturePtr ImageDownloader::download(MyComicCell& job, const platform::FolderItemPtr& file,
                                               const std::string& address) {
  job.pictureLimit.clear();
  job.pictureFailure.clear();
  if (!file) return nullptr;
  const std::string& path = file->PosixPath();
  // The picture only checks the body and makes a tile of the strip's
  // height: a large page decoded whole would cost the job most of its time.
  const int leastHeight = job.thumbsPicture ? job.thumbsPicture->height() : 0;
  // Only a plain file counts as kept. A link would make a page of a file
  // outside the job's folders: it goes (never its target), as does a file
  // that is not a whole picture (an older run's error page or cut body), and
  // the picture is fetched again. Anything else in the way is no try's to
  // remove.
  struct stat kept {};
  if (lstat(path.c_str(), &kept) == 0) {
    if (S_ISREG(kept.st_mode)) {
      if (auto picture = platform::Picture::openReduced(path, leastHeight)) return picture;
    } else if (!S_ISLNK(kept.st_mode)) {
      job.pictureLimit = "\"" + file->Name() + "\" in the temporary folder is in the way of the picture";
      return nullptr;
    }
    file->Delete();
  }

  platform::HttpSocket socket;
  socket.Yield = false;
  socket.SetRequestHeader("USER-AGENT", kUserAgent);
  // Named for this download alone: no other job writes or removes it.
  const std::string companion =
      path + "." + Utilities::UniqueTag() + std::string(ImageDownloader::kCompanionSuffix);
  // A file that cannot be written (a full disk) fails every try alike.
  const auto hopeless = [&socket] {
    return socket.LimitReached() || socket.LastError() == platform::HttpSocket::Error::FileError;
  };
  // Where a redirect led, the new address is asked again while it fails.
  const auto ask = [&](const std::string& target, int hop) {
    for (int i = 0; i < (hop == 0 ? 1 : kRedirectTries); ++i) {
      if (socket.GetToFile(target, companion, ImageDownloader::timeoutSeconds)) return true;
      if (hopeless()) break;
    }
    return false;
  };
  const bool exchanged = redirects::follow(socket, address, ask, job.pictureFailure);
  if (hopeless()) job.pictureLimit = socket.LastErrorMessage();
  const std::int32_t status = socket.HTTPStatusCode();
  const std::string contentType = socket.PageHeader("Content-Type");
  // Without a Content-Length a connection cut half way ends the answer as if
  // it were whole: only the picture's own end, which opening checks, tells;
  // so the body is opened before it takes the picture's name.
  platform::PicturePtr opened;
  if (!exchanged) {
    // A redirect the rule does not follow has already said why.
    if (job.pictureFailure.empty())
      job.pictureFailure = socket.LastErrorMessage().empty() ? "the picture did not arrive" : socket.LastErrorMessage();
  } else if (!services::carriesTheWhole(status)) {
    job.pictureFailure = services::serverAnswered(status);
  } else if (!services::namesAnImage(contentType)) {
    const std::string type = contentType.empty() ? std::string("of no type") : mediaType(contentType);
    job.pictureFailure = "the answer is " + type + ", not a picture";
  } else {
    std::string refusal;
    opened = platform::Picture::openReduced(companion, leastHeight, &refusal);
    if (!opened) job.pictureFailure = refusalText(refusal, contentType);
    else if (std::rename(companion.c_str(), path.c_str()) != 0) {
      job.pictureFailure = "the picture's file cannot be named: " + platform::SystemErrorText(errno);
      opened = nullptr;
    }
  }
  if (!opened) std::remove(companion.c_str());
  return opened;
}

}  // namespace jobs
