#include "platform/net/Url.h"

#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace platform {

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return {};
  constexpr unsigned int kFlags = CURLU_NON_SUPPORT_SCHEME;
  const std::string from(WithoutFragment(base));
  if (curl_url_set(url.get(), CURLUPART_URL, from.c_str(), kFlags) != CURLUE_OK) return {};
  // libcurl 7.88 takes an empty reference, and one of only a fragment, for
  // "." (the base's folder); the base itself is meant.
  const std::string target(WithoutFragment(reference));
  if (!target.empty() && curl_url_set(url.get(), CURLUPART_URL, target.c_str(), kFlags) != CURLUE_OK)
    return {};
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

}  // namespace platform
