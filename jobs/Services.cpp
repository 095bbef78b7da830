/*
 * Shared helpers for the fetchers: building service addresses and retry notes, judging a
 * Content-Type, wording failures, making page text usable in file names, and reading documents and
 * pages through an HttpSocket. readPage builds on readDocument and adds a check that an answer
 * with no declared length really ended. safeTitle builds on fileNameFrom, which cuts with
 * cutToBytes. No function keeps state between calls.
 */
#include "jobs/Services.h"

#include <algorithm>
#include <optional>

#include "app/settings/AppStrings.h"
#include "platform/AsciiText.h"
#include "platform/ChildPath.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/Utf8Boundary.h"
#include "platform/net/HeaderFields.h"

namespace jobs::services {

std::string serviceAddress(std::string_view host, std::string_view path) {
  return std::string(kHttpScheme) + std::string(host) + std::string(path);
}

std::string retryNote(int next, std::string_view what) {
  // The space after `what` is added only when `what` is given, so an empty one leaves no double
  // space before the number.
  const std::string named = what.empty() ? std::string() : std::string(what) + " ";
  return " (Retry " + named + std::to_string(next) + "/" + std::to_string(kPictureTries) + ")";
}

std::string serverAnswered(std::int32_t status) { return "the server answered " + std::to_string(status); }

TypeVerdict typeVerdictOf(std::string_view contentType) {
  // The fallback is reached only when mediaTypeOf finds no media type. It then looks only before
  // the first ";", so "foo; image/x" reads "foo" and is Unreadable.
  if (const std::optional<std::string> type = platform::http::mediaTypeOf(contentType))
    return type->starts_with("image/") ? TypeVerdict::Picture : TypeVerdict::NoPicture;
  const std::string_view beforeParameters = contentType.substr(0, contentType.find(';'));
  return platform::AsciiContainsIgnoringCase(beforeParameters, "image/") ? TypeVerdict::Picture
                                                                         : TypeVerdict::Unreadable;
}

std::string notAMediaType(std::string_view what, std::string_view contentType) {
  return std::string(what) + " is not a media type: \"" + std::string(contentType) + "\"";
}

std::string reasonOf(const std::exception& error) {
  // An exception with an empty message is named by its type when it is a
  // platform::RuntimeException; any other kind gets a generic text.
  if (*error.what() != '\0') return error.what();
  if (const auto* known = dynamic_cast<const platform::RuntimeException*>(&error))
    return "an unexpected " + std::string(known->TypeName()) + " stopped the job";
  return "an unexpected error stopped the job";
}

std::string cutToBytes(std::string text, std::size_t maxBytes) {
  text.resize(platform::Utf8PrefixLength(text, maxBytes));
  return text;
}

std::string fileNameFrom(std::string_view text) {
  std::string name = app::AppStrings::StripInvalidForPathname(std::string(text), true);
  // Removal comes before the cut, so dropped characters use none of the kMaxTitleBytes.
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  name = cutToBytes(std::move(name), kMaxTitleBytes);
  // The plain-name check comes last, so a name that is empty, "." or ".." only after the cut is
  // still refused.
  return platform::IsPlainChildName(name) ? name : std::string();
}

std::string safeTitle(const std::string& title, const std::string& fallback) {
  const std::string cleaned = fileNameFrom(title);
  // The fallback is used only when the cleaned title is empty; an empty cleaned fallback gives an
  // empty result.
  return cleaned.empty() ? fileNameFrom(fallback) : cleaned;
}

bool reachesItsEnd(std::string_view page) {
  constexpr std::string_view kSpace = " \t\r\n\f";
  // Each pass strips trailing white space and then one trailing comment. For example, "</html>
  // <!-- a --> \n" becomes "</html> " and then "</html>". A "-->" with no "<!--" before it fails
  // the page.
  for (;;) {
    const std::size_t last = page.find_last_not_of(kSpace);
    page = page.substr(0, last == std::string_view::npos ? 0 : last + 1);
    if (!page.ends_with("-->")) break;
    const std::size_t comment = page.rfind("<!--");
    if (comment == std::string_view::npos) return false;
    page = page.substr(0, comment);
  }
  if (!page.ends_with('>')) return false;
  // White space is allowed between the tag's name and its ">", so "</html >" counts.
  page.remove_suffix(1);
  const std::size_t last = page.find_last_not_of(kSpace);
  page = page.substr(0, last == std::string_view::npos ? 0 : last + 1);
  return page.size() >= 6 && platform::AsciiEqualsIgnoringCase(page.substr(page.size() - 6), "</html");
}

std::string readDocument(platform::HttpSocket& client, const std::string& address, std::int32_t timeoutSeconds,
                         std::string& failure) {
  failure.clear();
  std::string document = client.Get(address, timeoutSeconds);
  // A client error is checked before the status, since the status of a failed exchange is not
  // looked at.
  if (client.LastError() != platform::HttpSocket::Error::None) {
    failure = ": " + client.LastErrorMessage();
    return {};
  }
  if (!carriesTheWhole(client.HTTPStatusCode())) {
    failure = ": " + serverAnswered(client.HTTPStatusCode());
    return {};
  }
  return document;
}

std::string readPage(platform::HttpSocket& client, const std::string& address, std::int32_t timeoutSeconds,
                     std::string& failure) {
  std::string page = readDocument(client, address, timeoutSeconds, failure);
  // An empty body returns at once. Its failure is readDocument's, and it stays empty for an empty
  // 200 answer.
  if (page.empty()) return page;
  // A declared length, or chunks, which the client checks to their end.
  const bool measured = !client.PageHeader("Content-Length").empty() ||
                        platform::AsciiContainsIgnoringCase(client.PageHeader("Transfer-Encoding"), "chunked");
  // Only an answer with neither a Content-Length nor chunks must reach its closing tag.
  if (measured || reachesItsEnd(page)) return page;
  failure = ": it stops before its closing </html>";
  return {};
}

platform::FolderItemPtr childOf(const platform::FolderItemPtr& folder, const std::string& name) {
  return folder ? folder->Child(name) : nullptr;
}

platform::FolderItemPtr listedItemOf(const platform::FolderItemPtr& folder, const std::string& name) {
  // Unlike childOf, this dereferences folder, so folder must not be null.
  return platform::FolderItem::FromPath(platform::ChildPath(folder->PosixPath(), name), false);
}

}  // namespace jobs::services
