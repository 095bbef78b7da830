#include <string>

#include "jobs/ImageDownloader.h"
#include "jobs/MyComicCell.h"
#include "jobs/TextMatch.h"
#include "platform/net/HttpSocket.h"

// One picture from the network into a file. Image hosts get a browser's
// agent name; a 302 is followed once (to http or https only, which the
// client enforces); a file of more than one byte left by an earlier run
// counts as downloaded, which is what lets a restarted job resume. A request
// cut short by the network leaves no file, so that a partial picture is never
// taken for a whole one by the next run.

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

// Where a Location points. An absolute https address is taken as it stands
// too: appended to the host it would name nothing.
std::string redirectTarget(const std::string& requested, const std::string& location) {
  if (containsIgnoringCase(location, "http:") || startsWithIgnoringCase(location, "https://"))
    return location;
  return originOf(requested) + location;
}

}  // namespace

platform::PicturePtr MyComicCell::getPictFromURL(const platform::FolderItemPtr& file,
                                                 const std::string& address, bool) {
  if (!file) return nullptr;
  platform::HttpSocket socket;
  socket.Yield = false;
  socket.SetRequestHeader("USER-AGENT", kUserAgent);

  bool fetched = file->Exists() && file->Length() > 1;
  if (!fetched) {
    const std::string& path = file->PosixPath();
    fetched = socket.GetToFile(address, path, ImageDownloader::timeoutSeconds);
    if (socket.HTTPStatusCode() == 302) {
      const std::string target = redirectTarget(address, socket.PageHeader("Location"));
      for (int i = 0; i < kRedirectTries; ++i)
        if ((fetched = socket.GetToFile(target, path, ImageDownloader::timeoutSeconds))) break;
    }
    if (!fetched && !file->IsFolder()) file->Delete();
  }
  return fetched ? platform::Picture::open(file->PosixPath()) : nullptr;
}

}  // namespace jobs
