#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FolderItem.h"
#include "platform/gui/Picture.h"

// One picture from the network into a file. Image hosts get a browser's
// agent name; redirects are followed as the page's header check follows
// them (jobs/Redirects.h). A picture file that is there and opens as a
// picture counts as downloaded, which is what lets a restarted job resume
// (one that does not open is fetched again); so one is made only from a 200
// (or a proxy's 203) answer whose content type names a picture
// (services::typeVerdictOf) and whose whole body arrived: the body goes to a
// companion file first and takes the picture's name once it has opened as a
// whole picture. A crash, a cut connection or an error page thus never
// leaves a file that passes for a page. Only JPEG, PNG and GIF are taken, told by their bytes whatever type
// the server names: other formats have no end to check and no bound on what
// their decoders make of them. Bytes after a picture's end are kept as sent:
// the file is the answer byte for byte, and decoders stop at the end.

namespace jobs {
class MyComicCell;
}

namespace jobs::ImageDownloader {

// What MyComicCell::getPictFromURL does for `job` (see there): the
// picture, or nullptr with job.pictureFailure (and job.pictureLimit) saying
// why.
platform::PicturePtr download(MyComicCell& job, const platform::FolderItemPtr& file, const std::string& address);

// What a GET of a picture's address answered where the host refused the
// header request as a method: the answer stands for the header's (its
// status, type and length), and a body that opened as a whole picture
// waits in a companion file of its own until keep() gives it the picture's
// name. An answer never kept leaves no file behind.
class Answer {
 public:
  Answer() = default;
  ~Answer();
  Answer(Answer&& other) noexcept;
  Answer& operator=(Answer&& other) noexcept;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // The exchange ended at an answer (not at a redirect the rule does not
  // follow, nor at a network error).
  bool exchanged = false;
  std::int32_t status = 0;
  // As the answer sent it (empty when its field was); none when the answer
  // named no type.
  std::optional<std::string> contentType;
  // The whole picture's length, or else the length the answer declared.
  std::optional<std::uint64_t> length;
  // The whole picture the body holds, or nullptr.
  platform::PicturePtr picture;

  // Gives the waiting picture the file's name, replacing what is there.
  // False, with job.pictureFailure saying why, when it cannot.
  bool keep(MyComicCell& job);

 private:
  friend Answer ask(MyComicCell& job, const platform::FolderItemPtr& file, const std::string& address);
  std::string companion_;  // where the whole picture waits; empty once kept
  std::string path_;       // the picture's file
};

// GETs the picture at `address` for `file` whatever is kept there already,
// as download does (redirects, agent name, limits): job.pictureFailure says
// why the answer holds no picture, job.pictureLimit when it passed a limit
// on answers or could not be written.
Answer ask(MyComicCell& job, const platform::FolderItemPtr& file, const std::string& address);

// Seconds without data before a picture request gives up. Tests shorten it.
inline std::int32_t timeoutSeconds = 20;

// Appended to a picture file's name while its body arrives.
inline constexpr std::string_view kCompanionSuffix = ".part";

}  // namespace jobs::ImageDownloader
