#include "jobs/Redirects.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "jobs/Services.h"
#include "platform/AsciiText.h"
#include "platform/net/Url.h"
#include "platform/net/UrlScheme.h"

namespace jobs::redirects {
namespace {

// As browsers send them: bytes no address may hold, percent-encoded. None of
// them marks a part of an address, so encoding before resolving is the same
// as encoding after.
std::string encodeUnsafeBytes(std::string_view address) {
  std::string encoded;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      encoded += '%' + platform::AsciiHexByte(byte);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// What follows a reference's scheme ("http:") when it has one, else the
// whole reference.
std::string_view afterScheme(std::string_view reference) {
  const std::size_t scheme = platform::UrlSchemeLength(reference);
  return scheme == 0 ? reference : reference.substr(scheme + 1);
}

}  // namespace

bool isFollowed(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string resolve(const std::string& base, const std::string& reference) {
  const std::string_view target = platform::WithoutFragment(reference);
  const std::string_view rest = afterScheme(target);
  const bool hasScheme = rest.size() != target.size();
  const bool hasHost = rest.starts_with("//");
  // libcurl takes one to three slashes after a scheme ("http:/g",
  // "http:///g") for two and the word after them for the host; a host is
  // named only right after "//".
  if ((hasScheme && !hasHost) || (hasHost && rest.size() > 2 && rest[2] == '/')) return {};
  std::string address = platform::ResolveUrl(encodeUnsafeBytes(base), encodeUnsafeBytes(target));
  // What the client would refuse to ask is no address to follow.
  if (!platform::IsHttpAddress(address)) return {};
  const std::size_t hostStart = address.find("://");
  // libcurl gives an address without a path ("//host", "//host?query") the
  // path "/"; it is kept as the Location wrote it.
  const std::string_view authorityAndPath = rest.substr(0, rest.find('?'));
  if (hasHost && authorityAndPath.find('/', 2) == std::string_view::npos) {
    const std::size_t slash = address.find('/', hostStart + 3);
    if (slash != std::string::npos) address.erase(slash, 1);
  }
  return address;
}

bool follow(const platform::HttpSocket& client, const std::string& address,
            const std::function<bool(const std::string& address, int hop)>& ask, std::string& refusal) {
  refusal.clear();
  std::vector<std::string> visited{address};
  for (int hop = 0;; ++hop) {
    if (!ask(visited.back(), hop)) return false;
    const std::int32_t status = client.HTTPStatusCode();
    // Any other redirection (300, 304, 305, ...) leaves the answer without
    // the picture: taken as an answer, its body or type would stand for it.
    if (status >= 300 && status < 400 && !isFollowed(status)) {
      refusal = services::serverAnswered(status) + ", a redirection that is not followed";
      return false;
    }
    if (!isFollowed(status)) return true;
    const std::string location = client.PageHeader("Location");
    std::string next = resolve(visited.back(), location);
    if (location.empty()) refusal = "a redirect names no address";
    else if (next.empty()) refusal = "a redirect leads to an address that is not http or https";
    else if (std::find(visited.begin(), visited.end(), next) != visited.end()) refusal = "redirects in a loop";
    else if (hop == kMaxHops) refusal = "more than " + std::to_string(kMaxHops) + " redirects";
    if (!refusal.empty()) return false;
    visited.push_back(std::move(next));
  }
}

}  // namespace jobs::redirects
