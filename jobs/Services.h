#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/FolderItem.h"
#include "platform/net/HttpSocket.h"

// What the service fetchers and the page loop share: the services' hosts and
// addresses, the tries of a picture, how a service's document is read, how a
// text read from a page may become part of a file name, and how a failure is
// worded for the row.
namespace jobs::services {

inline constexpr std::string_view kIssuuDocumentHost = "document.issuu.com";
inline constexpr std::string_view kIssuuImageHost = "image.issuu.com";
inline constexpr std::string_view kYouKioskeHost = "www.youkioske.com";
inline constexpr std::string_view kYouKioskexHost = "www.youkioskex.com";
inline constexpr std::string_view kSubmangaChapterHost = "submanga.com";
inline constexpr std::string_view kMangaStreamChapterHost = "mangastream.com";
inline constexpr std::string_view kMangaStreamImageHost = "img.mangastream.com";

// The one scheme the services are reached by.
inline constexpr std::string_view kHttpScheme = "http://";

// The address of `path` (from its "/") on a service's host, by kHttpScheme.
std::string serviceAddress(std::string_view host, std::string_view path);

// Tries per picture before a fetcher gives up on it.
inline constexpr int kPictureTries = 5;

// The row's note that try `next` of a picture is under way: " (Retry 2/5)",
// or " (Retry Full 2/5)" with `what` naming the picture retried.
std::string retryNote(int next, std::string_view what = {});

// The most pages one publication may have; a service that claims more fails
// the job at once instead of keeping the queue busy for ever.
inline constexpr std::int32_t kMaxPages = 10000;

// The longest title, in bytes, that names a job's files: with the longest
// suffix made from it (a page number, a picture's extension and the
// companion's suffix with its unique tag, whose process id has at most 7
// digits on Linux) a name still fits the file systems' 255 bytes.
inline constexpr std::size_t kMaxTitleBytes = 200;
// The longest picture extension taken from a page.
inline constexpr std::size_t kMaxExtensionBytes = 16;
// The longest reason a failed row shows. A reason may quote what a server
// sent (a type, a name in a document) at any length, and the row lays its
// whole text out again at every repaint: a second for a few MiB.
inline constexpr std::size_t kMaxReasonBytes = 2048;

// A title or name from a page made fit to stand in a file name: without the
// characters file names may not hold (spaces kept) and without NUL, and cut
// at a character's boundary to kMaxTitleBytes. Empty when nothing usable is
// left, "." and ".." included.
std::string fileNameFrom(std::string_view text);

// Why an exception ended a job, for its row: its message, or without one
// what kind of error it was.
std::string reasonOf(const std::exception& error);

// The text cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string cutToBytes(std::string text, std::size_t maxBytes);

// The job's title made safe to name its folders before the page loop runs:
// a title read from a page, or the job's address when none was found, is
// cleaned; when nothing is left the fallback (an id, a chapter number) is
// used, cleaned too. Empty when neither gives a name.
std::string safeTitle(const std::string& title, const std::string& fallback);

// Whether an answer of this status carries the whole of what was asked: a
// 200, or a 203 (a 200 that a proxy transformed). A 206 is a part of it (and
// never answers a request that asked for no range); any other status
// carries an error text, a redirect's note or nothing, which read as the
// page or picture would stand for it.
inline bool carriesTheWhole(std::int32_t status) { return status == 200 || status == 203; }

// Why an answer of this status failed, for a row: "the server answered 404".
std::string serverAnswered(std::int32_t status);

// What an answer's Content-Type says of a picture; what both a page's header
// check and its picture's download ask of an answer.
enum class TypeVerdict {
  // A media type whose type is "image", in any letter case
  // (platform::http::mediaTypeOf); or a value that is no media type but
  // holds "image/" before its first ";", as a server that writes its types
  // by hand may send one ("image/jpeg garbage", "image/"): the body then
  // shows by its bytes whether it is a picture, as any body must.
  Picture,
  // Another media type: the answer is no picture.
  NoPicture,
  // A value that is no media type and names no image ("", "image",
  // "image /jpeg"): it says nothing either way, so the answer is a failure,
  // never a sign that there is no picture.
  Unreadable,
};
TypeVerdict typeVerdictOf(std::string_view contentType);

// Why an Unreadable type failed, with `what` naming whose type it is, and
// the value quoted, so that an empty one shows: the answer's type is not a
// media type: "image".
std::string notAMediaType(std::string_view what, std::string_view contentType);

// A service's document (XML, JSON) read with the client: its text, or empty
// when it could not be read, and then `failure` says why (": " and the
// reason; nothing when the client said nothing): a failed request, or an
// answer that does not carry the whole document.
std::string readDocument(platform::HttpSocket& client, const std::string& address, std::int32_t timeoutSeconds,
                         std::string& failure);

// A service's HTML page, read as a document is. To HTTP/1.0 a connection
// closed half way ends an answer without a Content-Length as if it were
// whole, so such a page counts only when it reaches its closing </html>
// (followed by nothing but white space and comments).
std::string readPage(platform::HttpSocket& client, const std::string& address, std::int32_t timeoutSeconds,
                     std::string& failure);

// Whether an HTML page ends with its closing </html>, followed by nothing
// but white space and comments.
bool reachesItsEnd(std::string_view page);

// The child named `name` of folder; null when there is no folder.
platform::FolderItemPtr childOf(const platform::FolderItemPtr& folder, const std::string& name);

// The item of a name listed in folder, as itself: a link is not followed.
platform::FolderItemPtr listedItemOf(const platform::FolderItemPtr& folder, const std::string& name);

}  // namespace jobs::services
