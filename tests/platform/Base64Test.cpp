/*
 * Checks EncodeBase64 and DecodeBase64 on fixed vectors in both directions, on wrapping with CRLF
 * breaks at a given width, and on malformed text, which decoding refuses with an empty optional.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64Test, KnownVectorsRoundTrip) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain);
  }
}

TEST(Base64Test, LinesBreakAfterTheGivenWidth) {
  // 100 bytes are 33 groups of three with one byte left over, so 34 groups of four characters:
  // 136.
  const std::string data(100, 'x');  // 136 characters encoded
  const std::string wrapped = EncodeBase64(data, 76);
  ASSERT_EQ(wrapped.size(), 136u + 2);
  EXPECT_EQ(wrapped.find("\r\n"), 76u);
  EXPECT_EQ(wrapped.rfind("\r\n"), 76u);
  EXPECT_EQ(EncodeBase64(std::string(57, 'x'), 76).find('\n'), std::string::npos);  // exactly 76
  EXPECT_EQ(DecodeBase64(wrapped), data);
}

TEST(Base64Test, MalformedTextIsRefused) {
  // A stray character, a lone character, padding in the middle, too much padding and too little.
  for (const char* bad : {"Zm9v!", "Z", "Zm=9", "Zg===", "Zm9vYg="}) {
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace platform
