#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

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

// A GET of `address` into `companion` for the picture of job (redirects
// followed as the header check follows them, with a browser's agent name),
// and the picture the body opens as when the answer is one whole picture.
// Otherwise nullptr, with job.pictureFailure (and job.pictureLimit) saying
// why; what the answer said is in `answer` either way.
platform::PicturePtr fetchInto(MyComicCell& job, const std::string& address, const std::string& companion,
                               ImageDownloader::Answer& answer) {
  // The picture only checks the body and makes a tile of the strip's
  // height: a large page decoded whole would cost the job most of its time.
  const int leastHeight = job.thumbsPicture ? job.thumbsPicture->height() : 0;
  platform::HttpSocket socket;
  socket.Yield = false;
  socket.SetRequestHeader("USER-AGENT", kUserAgent);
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
  answer.exchanged = redirects::follow(socket, address, ask, job.pictureFailure);
  if (hopeless()) job.pictureLimit = socket.LastErrorMessage();
  answer.status = socket.HTTPStatusCode();
  if (const std::string* type = socket.PageHeaders().Find("Content-Type")) answer.contentType = *type;
  answer.length = platform::ContentLengthOf(socket.PageHeader("Content-Length"));
  // Without a Content-Length a connection cut half way ends the answer as if
  // it were whole: only the picture's own end, which opening checks, tells;
  // so the body is opened before it takes the picture's name.
  if (!answer.exchanged) {
    // A redirect the rule does not follow has already said why.
    if (job.pictureFailure.empty())
      job.pictureFailure = socket.LastErrorMessage().empty() ? "the picture did not arrive" : socket.LastErrorMessage();
  } else if (!services::carriesTheWhole(answer.status)) {
    job.pictureFailure = services::serverAnswered(answer.status);
  } else if (!answer.contentType) {
    job.pictureFailure = "the answer is of no type, not a picture";
  } else if (const auto verdict = services::typeVerdictOf(*answer.contentType);
             verdict == services::TypeVerdict::Unreadable) {
    job.pictureFailure = services::notAMediaType("the answer's type", *answer.contentType);
  } else if (verdict == services::TypeVerdict::NoPicture) {
    job.pictureFailure = "the answer is " + mediaType(*answer.contentType) + ", not a picture";
  } else {
    std::string refusal;
    platform::PicturePtr opened = platform::Picture::openReduced(companion, leastHeight, &refusal);
    if (!opened) job.pictureFailure = refusalText(refusal, *answer.contentType);
    return opened;
  }
  return nullptr;
}

// Named for one download alone: no other job writes or removes it.
std::string companionOf(const std::string& path) {
  return path + "." + Utilities::UniqueTag() + std::string(ImageDownloader::kCompanionSuffix);
}

}  // namespace

platform::PicturePtr ImageDownloader::download(MyComicCell& job, const platform::FolderItemPtr& file,
                                               const std::string& address) {
  job.pictureLimit.clear();
  job.pictureFailure.clear();
  if (!file) return nullptr;
  const std::string& path = file->PosixPath();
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

  const std::string companion = companionOf(path);
  Answer answer;
  platform::PicturePtr opened = fetchInto(job, address, companion, answer);
  if (opened && std::rename(companion.c_str(), path.c_str()) != 0) {
    job.pictureFailure = "the picture's file cannot be named: " + platform::SystemErrorText(errno);
    opened = nullptr;
  }
  if (!opened) std::remove(companion.c_str());
  return opened;
}

ImageDownloader::Answer ImageDownloader::ask(MyComicCell& job, const platform::FolderItemPtr& file,
                                             const std::string& address) {
  job.pictureLimit.clear();
  job.pictureFailure.clear();
  Answer answer;
  if (!file) {
    job.pictureFailure = "the picture has no file";
    return answer;
  }
  const std::string companion = companionOf(file->PosixPath());
  answer.picture = fetchInto(job, address, companion, answer);
  struct stat whole {};
  if (answer.picture && stat(companion.c_str(), &whole) == 0) {
    answer.length = static_cast<std::uint64_t>(whole.st_size);
    answer.companion_ = companion;
    answer.path_ = file->PosixPath();
  } else {
    answer.picture = nullptr;
    std::remove(companion.c_str());
  }
  return answer;
}

ImageDownloader::Answer::~Answer() {
  if (!companion_.empty()) std::remove(companion_.c_str());
}

ImageDownloader::Answer::Answer(Answer&& other) noexcept { *this = std::move(other); }

ImageDownloader::Answer& ImageDownloader::Answer::operator=(Answer&& other) noexcept {
  if (this == &other) return *this;
  if (!companion_.empty()) std::remove(companion_.c_str());
  exchanged = other.exchanged;
  status = other.status;
  contentType = std::move(other.contentType);
  length = other.length;
  picture = std::move(other.picture);
  companion_ = std::exchange(other.companion_, {});
  path_ = std::move(other.path_);
  return *this;
}

bool ImageDownloader::Answer::keep(MyComicCell& job) {
  if (companion_.empty()) return picture != nullptr;
  if (std::rename(companion_.c_str(), path_.c_str()) != 0) {
    job.pictureFailure = "the picture's file cannot be named: " + platform::SystemErrorText(errno);
    return false;
  }
  companion_.clear();
  return true;
}

}  // namespace jobs
