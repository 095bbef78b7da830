#include "jobs/Redirects.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "jobs/TextMatch.h"

namespace jobs::redirects {
namespace {

// The parts of an address or reference (RFC 3986, appendix B); a fragment
// is never requested, so it is not kept.
struct Parts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

bool isSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Parts split(std::string_view text) {
  Parts parts;
  text = text.substr(0, text.find('#'));
  const std::size_t colon = text.find(':');
  bool scheme = colon != std::string_view::npos && colon > 0;
  for (std::size_t i = 0; scheme && i < colon; ++i) scheme = isSchemeCharacter(text[i], i == 0);
  if (scheme) {
    parts.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    const std::size_t end = text.find_first_of("/?", 2);
    parts.authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    text.remove_prefix(std::min(end, text.size()));
  }
  const std::size_t question = text.find('?');
  parts.path = text.substr(0, question);
  if (question != std::string_view::npos) parts.query = text.substr(question + 1);
  return parts;
}

// Section 5.2.4: "." and ".." segments resolved in one pass; each byte is
// written once and dropped at most once.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  const auto dropLastSegment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t end = input.find('/', 1);
      const std::size_t length = std::min(end, input.size());
      output.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  return output;
}

// Section 5.2.3: a relative path beside the last segment of the base's.
std::string merge(const Parts& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

// As browsers send them: bytes no address may hold, percent-encoded.
std::string encodeUnsafeBytes(const std::string& address) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The host of an authority, without its user information and port.
std::string_view hostOf(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool isFollowed(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string resolve(const std::string& base, const std::string& reference) {
  const Parts from = split(base);
  const Parts to = split(reference);
  std::string scheme;
  std::optional<std::string_view> authority;
  std::string path;
  std::optional<std::string_view> query = to.query;
  if (to.scheme) {
    scheme = std::string(*to.scheme);
    authority = to.authority;
    path = removeDotSegments(to.path);
  } else {
    scheme = std::string(from.scheme.value_or(""));
    if (to.authority) {
      authority = to.authority;
      path = removeDotSegments(to.path);
    } else {
      authority = from.authority;
      if (to.path.empty()) {
        path = std::string(from.path);
        if (!query) query = from.query;
      } else {
        path = removeDotSegments(to.path.starts_with('/') ? std::string(to.path) : merge(from, to.path));
      }
    }
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if ((scheme != "http" && scheme != "https") || !authority || hostOf(*authority).empty()) return {};
  std::string address = scheme + "://" + std::string(*authority) + path;
  if (query) address += "?" + std::string(*query);
  return encodeUnsafeBytes(address);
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
      refusal = "the server answered " + std::to_string(status) + ", a redirection that is not followed";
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
