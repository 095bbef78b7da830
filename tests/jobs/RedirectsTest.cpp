#include <gtest/gtest.h>

#include <string>

#include "jobs/Redirects.h"

namespace {

// The reference resolution examples of RFC 3986 (section 5.4), on an http
// base, and what a request may not be sent to.
TEST(RedirectsTest, ALocationResolvesAsABrowserResolvesIt) {
  const std::string base = "http://a/b/c/d;p?q";
  const struct {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g;x?y#s", "http://a/b/c/g;x?y"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"HTTPS://Other/x", "https://Other/x"},
      {"/p?from=http://x", "http://a/p?from=http://x"},
      // Bytes an address may not hold are sent encoded.
      {"/a b\"\xC3\xA9", "http://a/a%20b%22%C3%A9"},
      // Nothing but http and https, and never without a host.
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"ftp://a/g", ""},
      {"http:g", ""},
      {"http:///g", ""},
      {"//user@:80/g", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jobs::redirects::resolve(base, c.reference), c.resolved) << c.reference;
  EXPECT_EQ(jobs::redirects::resolve("https://h", "g"), "https://h/g");
  // A fragment of the address asked is no part of where its answer leads.
  for (const auto& [reference, resolved] : {std::pair{"", "http://a/b/c?q"}, std::pair{"#s", "http://a/b/c?q"},
                                            std::pair{"g", "http://a/b/g"}, std::pair{"?y#t", "http://a/b/c?y"}})
    EXPECT_EQ(jobs::redirects::resolve("http://a/b/c?q#f#g", reference), resolved) << reference;
}

}  // namespace
