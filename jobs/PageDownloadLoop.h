#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jobs/PageFolders.h"
#include "platform/gui/Picture.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

class MyComicCell;

// The picture of one page: its address (probed by a header request, then
// downloaded) and the file it is saved to.
struct PagePicture {
  std::string address;
  platform::FolderItemPtr file;
  // Where the picture is not the page: the page's file in the pages folder,
  // which the page step writes. Only files the run wrote or found for its
  // pages are saved.
  platform::FolderItemPtr pageFile;
  // And the page's own address: a thumbnail that is no picture, or cannot
  // be had, does not tell that the page has none, so the page's header
  // decides then.
  std::string pageAddress;
};

// What a fetcher gives the page loop.
struct PageLoopSlots {
  std::int32_t pageCount = 0;
  // The fetcher's client, with Yield on; used for the header checks.
  platform::HttpSocket* client = nullptr;
  std::int32_t headerTimeoutSeconds = 20;
  // Works out page `page`'s picture (1-based). False ends the fetch with
  // failure (no further pages, no output step).
  std::function<bool(std::int32_t page, const PageFolders& folders, PagePicture& picture)>
      locatePage;
  // Whether the picture is the page itself rather than a thumbnail beside
  // it: a page whose picture cannot be fetched fails the fetch, while a
  // thumbnail that cannot be fetched gets the placeholder in the strip.
  bool pictureIsPage = true;
  // Optional step after the page's thumbnail (e.g. the full page). False
  // ends the fetch with failure.
  std::function<bool(std::int32_t page, const PageFolders& folders, const PagePicture& picture)>
      pageStep;
};

// Makes the job's temporary folders (PageFolders.h), downloads every page's
// picture (up to five tries), adds each thumbnail to the row and hands the
// pages folder to the output step, whose result it returns. A publication
// without pages, with more than services::kMaxPages, or without a page that
// has a picture, fails; so does a page whose picture file would lie outside
// the job's folders.
//
// A page is skipped only when its address answers (after the redirects
// jobs/Redirects.h follows) a success (2xx) that names another content type
// than an image's. Every other outcome of the header request is a failed
// try of its page: any other status (a refusal, a page not found, a server
// error), a redirect that is not followed, no answer, a malformed one or one
// without a type. When the tries are spent (or the application quits while
// it waits) the fetch fails with the last try's reason in job.failReason.
// A host that refuses HEAD as a method (405, 501) is asked with GET in its
// place: that answer's status, type and length decide by the same rule, its
// reason names the GET, and a whole picture in its body is the picture, not
// fetched again.
//
// Where the picture is a thumbnail beside the page, a thumbnail that is no
// image, or whose tries fail, says nothing of the page: the page's own
// address (PagePicture::pageAddress) is checked as above, and when it has an
// image the page gets the placeholder and its page step. A page picture that
// fails its five tries fails the fetch, where a thumbnail gets the
// placeholder instead.
//
// An answer that passes a limit on answers (size or duration) while it
// arrives is never tried again: the fetch fails at once with the limit's
// text, thumbnail or page alike. A picture refused for the size its answer
// declares is an ordinary failed try. A page whose picture fails its tries
// (or whose page step fails without a reason of its own) ends the fetch with
// "page p of N could not be downloaded" followed by the last try's reason
// (MyComicCell::pictureFailure).
//
// A picture an earlier run left counts as downloaded unless the header
// declares another length for it: the service changed the page, and it is
// fetched again (with a thumbnail, its page too). A page kept beside its
// thumbnail has a header check of its own for the same reason.
//
// Before the hand-over, every item in the pages folder that is no page file
// of this run (left by an earlier run of a longer version, or of a page that
// is no picture now) is removed (a link as itself, never its target), so the
// output holds exactly this run's pages; a page file that is no longer a
// plain file fails the fetch. Then links that appeared anywhere in the
// publication's folder meanwhile are removed. The publication's folder stays
// locked for the whole run, the output step included.
//
// Of exceptions, only the temporary folder's refusal is caught (by
// makePageFolders, which fails the fetch with its message); whatever a step
// throws passes on to the caller.
//
// The title (job.cbzTitle) names the folders: a title that could name
// anything but a child of the temporary folder (empty, ".", "..", holding
// "/" or NUL) fails the fetch before anything is made.
bool runPageDownloadLoop(MyComicCell& job, const PageLoopSlots& setup);

// "p of N": how the row's status and the failures name page p of N.
std::string pageOfTotal(std::int32_t page, std::int32_t count);

// The tile of a page whose picture failed: light grey, with the "no
// picture" sign in the middle, a third of the width on each side.
platform::PicturePtr pagePlaceholder(std::int32_t width, std::int32_t height);

}  // namespace jobs
