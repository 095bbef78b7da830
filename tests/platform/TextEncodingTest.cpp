#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include "platform/CaseInsensitiveDictionary.h"

namespace platform {
namespace {

TEST(TextEncodingTest, RoundTripsThroughEachEightBitEncoding) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string utf8;
    std::string encoded;
  } cases[] = {
      {"Mac Roman", Encodings::MacRoman(), "Caf\xC3\xA9 \xE2\x84\xA2", "Caf\x8E \xAA"},
      {"CP437", Encodings::DOSLatinUS(), "\xC3\xA9\xE2\x94\x80\xC3\x9C", "\x82\xC4\x9A"},
      {"Windows Latin 1", Encodings::WindowsLatin1(), "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
      {"UTF-8", Encodings::UTF8(), "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const auto& c : cases) {
    const Text converted = ConvertEncoding(Text::FromUTF8(c.utf8), c.encoding);
    EXPECT_EQ(converted.Bytes(), c.encoded) << c.name;
    EXPECT_EQ(converted.Encoding(), c.encoding) << c.name;
    EXPECT_EQ(ConvertEncoding(converted, Encodings::UTF8()).Bytes(), c.utf8) << c.name;
    EXPECT_EQ(converted.ToUTF8(), c.utf8) << c.name;
  }
}

TEST(TextEncodingTest, MissingCharactersBecomeQuestionMarksAndBadBytesNeverThrow) {
  // CP437 has no Euro sign; Mac Roman has no Japanese.
  EXPECT_EQ(ConvertEncoding(Text::FromUTF8("a\xE2\x82\xAC"
                                           "b"),
                            Encodings::DOSLatinUS())
                .Bytes(),
            "a?b");
  EXPECT_EQ(ConvertEncoding(Text::FromUTF8("\xE6\x97\xA5"), Encodings::MacRoman()).Bytes(), "?");
  // Bytes that are not UTF-8 become U+FFFD towards Unicode and "?" elsewhere.
  const Text broken = DefineEncoding("a\xFF\xC3", Encodings::UTF8());
  EXPECT_EQ(ConvertEncoding(broken, Encodings::WindowsLatin1()).Bytes(), "a??");
  // An undefined Windows Latin 1 byte decodes to the replacement character.
  EXPECT_EQ(DefineEncoding("\x81", Encodings::WindowsLatin1()).ToUTF8(), "\xEF\xBF\xBD");
}

TEST(TextEncodingTest, TaggingKeepsBytesAndEqualityReadsTheText) {
  const Text latin = DefineEncoding("\xE9", Encodings::WindowsLatin1());
  EXPECT_EQ(latin.Bytes(), "\xE9");
  EXPECT_EQ(latin, Text::FromUTF8("\xC3\xA9"));
  EXPECT_FALSE(latin == Text::FromUTF8("e"));
  EXPECT_FALSE(Text("\xE9", std::nullopt).Encoding().has_value());
  EXPECT_EQ(GetTextEncoding(0x0100, 0, 2), Encodings::UTF8());
  EXPECT_EQ(Encodings::SystemDefault(), Encodings::UTF8());
}

TEST(TextEncodingTest, CaseInsensitiveComparisonCoversUnicodeLetters) {
  EXPECT_TRUE(EqualsIgnoringCase("Done", "dONE"));
  EXPECT_TRUE(EqualsIgnoringCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
  EXPECT_FALSE(EqualsIgnoringCase("done", "done "));
  EXPECT_LT(CompareIgnoringCase("apple", "Banana"), 0);
  EXPECT_EQ(CompareIgnoringCase("\xFF"
                                "A",
                                "\xFF"
                                "a"),
            0);  // invalid bytes stay comparable
}

TEST(TextEncodingTest, ValidUTF8RefusesEveryIllFormedSequence) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9t\xC3\xA9", true},      // two-byte letters
      {"\xE2\x82\xAC", true},           // three bytes
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF, the last code point
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong in three bytes
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"a\xC3", false},                 // cut short at the end
      {"\xE2\x82"
       "a",
       false},          // cut short by a plain byte
      {"\x80", false},  // a lone continuation byte
      {"\xE9", false},  // Latin-1, not UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidUTF8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

TEST(CaseInsensitiveDictionaryTest, KeysMatchWithoutCaseAndKeepTheirOrder) {
  CaseInsensitiveDictionary<int> dictionary;
  dictionary.Add("Working", 1);
  dictionary.Add("\xC3\x89t\xC3\xA9", 2);
  dictionary.Add("new", 3);
  dictionary.Add("WORKING", 10);  // replaces, keeps place and spelling
  EXPECT_EQ(dictionary.Count(), 3u);
  EXPECT_EQ(dictionary.Lookup("working"), 10);
  EXPECT_TRUE(dictionary.HasKey("\xC3\xA9T\xC3\x89"));
  EXPECT_EQ(dictionary.Keys(), (std::vector<std::string>{"Working", "\xC3\x89t\xC3\xA9", "new"}));
  EXPECT_EQ(dictionary.Lookup("absent", -1), -1);
  EXPECT_THROW(dictionary.Lookup("absent"), KeyNotFoundException);
  EXPECT_THROW(dictionary.Remove("absent"), KeyNotFoundException);

  CaseInsensitiveDictionary<int> copy = dictionary;  // the copy's index is its own
  dictionary.Remove("NEW");
  EXPECT_FALSE(dictionary.HasKey("new"));
  EXPECT_EQ(copy.Lookup("New"), 3);
  copy.Add("extra", 4);
  EXPECT_EQ(copy.Keys().back(), "extra");
  EXPECT_EQ(dictionary.Count(), 2u);
}

}  // namespace
}  // namespace platform
