#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/TextMatch.h"
#include "jobs/Utilities.h"
#include "platform/net/HttpSocket.h"

// One picture from the network into a file. Image hosts get a browser's
// agent name; a 302 is followed once (to http or https only, which the
// client enforces). A picture file that is there counts as downloaded, which
// is what lets a restarted job resume; so one is made only from a successful
// answer with an image content type whose whole body arrived: the body goes
// to a companion file first and takes the picture's name once it has opened
// as a whole picture. A crash, a cut connection or an error page thus never
// leaves a file that passes for a page.

namespace jobs {
namespace {

constexpr int kRedirectTries = 5;
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/xxx.x (KHTML like Gecko) "
    "Safari/12x.x";

// The request address up to the end of its host name ("http://host").
std::string originOf(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t slash = address.find('/', hostStart);
  return slash == std::string::npos ? address : address.substr(0, slash);
}

}  // namespace

// An absolute https address is taken as it stands too: appended to the host
// it would name nothing.
std::string ImageDownloader::redirectTarget(const std::string& requested, const std::string& location) {
  if (containsIgnoringCase(location, "http:") || startsWithIgnoringCase(location, "https://"))
    return location;
  return originOf(requested) + location;
}

platform::PicturePtr MyComicCell::getPictFromURL(const platform::FolderItemPtr& file,
                                                 const std::string& address, bool) {
  pictureLimit.clear();
  if (!file) return nullptr;
  const std::string& path = file->PosixPath();
  // The picture only checks the body and makes a tile of the strip's
  // height: a large page decoded whole would cost the job most of its time.
  const int leastHeight = thumbsPicture ? thumbsPicture->height() : 0;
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
      pictureLimit = "\"" + file->Name() + "\" in the temporary folder is in the way of the picture";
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
  bool exchanged = socket.GetToFile(address, companion, ImageDownloader::timeoutSeconds);
  if (socket.HTTPStatusCode() == 302 && !hopeless()) {
    const std::string target = ImageDownloader::redirectTarget(address, socket.PageHeader("Location"));
    for (int i = 0; i < kRedirectTries; ++i) {
      if ((exchanged = socket.GetToFile(target, companion, ImageDownloader::timeoutSeconds))) break;
      if (hopeless()) break;
    }
  }
  if (hopeless()) pictureLimit = socket.LastErrorMessage();
  const std::int32_t status = socket.HTTPStatusCode();
  const bool picture = exchanged && status >= 200 && status < 300 &&
                       containsIgnoringCase(socket.PageHeader("Content-Type"), "image/");
  // Without a Content-Length a connection cut half way ends the answer as if
  // it were whole: only the picture's own end, which opening checks, tells;
  // so the body is opened before it takes the picture's name.
  auto opened = picture ? platform::Picture::openReduced(companion, leastHeight) : nullptr;
  if (!opened || std::rename(companion.c_str(), path.c_str()) != 0) {
    std::remove(companion.c_str());
    return nullptr;
  }
  return opened;
}

}  // namespace jobs
