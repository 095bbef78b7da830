#include "platform/AsciiText.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The bytes next to each range are where a hand-written bound goes wrong,
// and a byte past ASCII is never a digit or a letter, whatever its sign.
TEST(AsciiText, HexDigitsDigitsLettersAndUpperCaseKeepToTheirRanges) {
  const struct {
    char c;
    int hex;
    bool digit, letter;
    char upper;
  } cases[] = {
      {'0', 0, true, false, '0'},
      {'9', 9, true, false, '9'},
      {'/', -1, false, false, '/'},
      {':', -1, false, false, ':'},
      {'a', 10, false, true, 'A'},
      {'f', 15, false, true, 'F'},
      {'g', -1, false, true, 'G'},
      {'A', 10, false, true, 'A'},
      {'F', 15, false, true, 'F'},
      {'G', -1, false, true, 'G'},
      {'z', -1, false, true, 'Z'},
      {'Z', -1, false, true, 'Z'},
      {'@', -1, false, false, '@'},
      {'[', -1, false, false, '['},
      {'`', -1, false, false, '`'},
      {'{', -1, false, false, '{'},
      {'\xC3', -1, false, false, '\xC3'},
      {'\0', -1, false, false, '\0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiHexDigitValue(c.c), c.hex) << int(c.c);
    EXPECT_EQ(AsciiIsDigit(c.c), c.digit) << int(c.c);
    EXPECT_EQ(AsciiIsLetter(c.c), c.letter) << int(c.c);
    EXPECT_EQ(AsciiUpper(c.c), c.upper) << int(c.c);
  }
}

// Letters match in either case, every other byte only as itself: a UTF-8
// letter's upper and lower forms stay apart.
TEST(AsciiText, WordsMatchByTheirAsciiLettersInEitherCase) {
  const struct {
    const char* text;
    const char* word;
    bool equals, startsWith, contains;
  } cases[] = {
      {"Working", "WORKING", true, true, true},
      {"HTTP://host/", "http://", false, true, true},
      {"http://www.ISSUU.com/x", "issuu", false, false, true},
      {"text/html", "image/", false, false, false},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false, false, false},
      {"a[b", "A{B", false, false, false},
      {"ab", "abc", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiEqualsIgnoringCase(c.text, c.word), c.equals) << c.text << " / " << c.word;
    EXPECT_EQ(AsciiStartsWithIgnoringCase(c.text, c.word), c.startsWith) << c.text << " / " << c.word;
    EXPECT_EQ(AsciiContainsIgnoringCase(c.text, c.word), c.contains) << c.text << " / " << c.word;
  }
}

}  // namespace
}  // namespace platform
