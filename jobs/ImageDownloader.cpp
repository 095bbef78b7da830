#include <cstdio>
#include <string>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/Redirects.h"
#include "jobs/TextMatch.h"
#include "platform/net/HttpSocket.h"

// One picture from the network into a file. Image hosts get a browser's
// agent name; redirects are followed as the page's header check follows
// them (jobs/Redirects.h). A picture file that is there counts as
// downloaded, which is what lets a restarted job resume; so one is made
// only from a successful answer with an image content type whose whole body arrived: the body goes
// to a companion file first and takes the picture's name once it has opened
// as a whole picture. A crash, a cut connection or an error page thus never
// leaves a file that passes for a page.

namespace jobs {
namespace {

constexpr int kRedirectTries = 5;
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/xxx.x (KHTML like Gecko) "
    "Safari/12x.x";

}  // namespace

platform::PicturePtr MyComicCell::getPictFromURL(const platform::FolderItemPtr& file,
                                                 const std::string& address, bool) {
  pictureLimit.clear();
  pictureFailure.clear();
  if (!file) return nullptr;
  if (file->IsFolder()) return nullptr;
  const std::string& path = file->PosixPath();
  // The picture only checks the body and makes a tile of the strip's
  // height: a large page decoded whole would cost the job most of its time.
  const int leastHeight = thumbsPicture ? thumbsPicture->height() : 0;
  if (file->Exists()) {
    if (auto kept = platform::Picture::openReduced(path, leastHeight)) return kept;
    // Not a whole picture (an older run's error page or cut body): fetched
    // again.
    file->Delete();
  }

  platform::HttpSocket socket;
  socket.Yield = false;
  socket.SetRequestHeader("USER-AGENT", kUserAgent);
  const std::string companion = path + std::string(ImageDownloader::kCompanionSuffix);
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
  const bool exchanged = redirects::follow(socket, address, ask, pictureFailure);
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
