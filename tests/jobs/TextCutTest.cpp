/*
 * Checks the text helpers that pull markers, fields and numbers out of fetched pages, and the byte
 * cut that keeps whole UTF-8 characters. Positions count from one, so zero means not found.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/Services.h"
#include "jobs/TextCut.h"

namespace cut = jobs::cut;

TEST(TextCut, MarkersAreFoundIgnoringCaseAndCountFromOne) {
  // "<TITLE>" starts at index 2, so find gives 3; case is ignored.
  EXPECT_EQ(cut::find("ab<TITLE>x", "<title>"), 3u);
  EXPECT_EQ(cut::find("abc", "x"), 0u);
  // The last match wins, ignoring case: "</SELECT>" at index 10 gives 11.
  EXPECT_EQ(cut::lastPosition("</select>a</SELECT>b", "</select>"), 11u);
  EXPECT_EQ(cut::lastPosition("abc", "</select>"), 0u);
  const struct {
    const char* text;
    const char* marker;
    const char* after;
    const char* before;
    const char* beforeOrAll;
  } cases[] = {
      {"a<title>Mag</title>", "<title>", "Mag</title>", "a", "a"},
      {"<TITLE>Mag", "<title>", "Mag", "", ""},
      // An absent marker: the text after it starts at character len(marker).
      {"0123456789", "<title>", "6789", "", "0123456789"},
      {"short", "<title>", "", "", "short"},
      {"", "|", "", "", ""},
  };
  // With the marker absent, before gives empty text while beforeOrAll gives the whole text;
  // "short" is shorter than the marker, so after is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(cut::after(c.text, c.marker), c.after) << c.text;
    EXPECT_EQ(cut::before(c.text, c.marker), c.before) << c.text;
    EXPECT_EQ(cut::beforeOrAll(c.text, c.marker), c.beforeOrAll) << c.text;
  }
}

TEST(TextCut, FieldsTrimmingAndNumbers) {
  EXPECT_EQ(cut::lastField("http://h/c/0123", '/'), "0123");
  EXPECT_EQ(cut::lastField("http://h/c/", '/'), "");
  EXPECT_EQ(cut::lastField("page", '.'), "page");
  EXPECT_EQ(cut::trimmed(" \t\r\n One Piece \n"), "One Piece");
  EXPECT_EQ(cut::trimmed(" \n "), "");
  // Only digits with at most one dot, digits on both sides of it, count; signs, spaces, exponents
  // and trailing text do not.
  for (const char* yes : {"0", "0123", "12.5"}) EXPECT_TRUE(cut::isDecimalNumber(yes)) << yes;
  for (const char* no : {"", ".", "12.", ".5", "-1", "+1", "1e5", "12?x=1", " 1", "1.2.3", "one_piece"})
    EXPECT_FALSE(cut::isDecimalNumber(no)) << no;
  const struct {
    const char* text;
    std::int32_t value;
  } numbers[] = {{"12", 12}, {"12.5", 12}, {" 7 pages", 7}, {"-3", -3}, {"", 0}, {"x1", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483648}};
  // Leading spaces are skipped and a minus is read, the dot ends the number, no digits give 0, and
  // values clamp to the int32 range.
  for (const auto& n : numbers) EXPECT_EQ(cut::leadingNumber(n.text), n.value) << n.text;
}

// A cut never splits a character, whatever its length in bytes.
TEST(TextCut, ACutToBytesKeepsWholeCharactersOnly) {
  const struct {
    std::string text;
    std::size_t maxBytes;
    std::string kept;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"a\xC3\xA9", 2, "a"},                           // in a two-byte character
      {"a\xE2\x80\xA6z", 3, "a"},                      // in a three-byte one
      {"a\xF0\x9F\x93\x96z", 4, "a"},                  // in a four-byte one
      {"a\xF0\x9F\x93\x96z", 5, "a\xF0\x9F\x93\x96"},  // right after it
      {"\x80\x80\x80", 2, ""},                         // no character begins within
  };
  // A character whose bytes pass the limit is dropped whole: "a" plus a four-byte character is 5
  // bytes, so 4 keeps "a" and 5 keeps both.
  for (const auto& c : cases)
    EXPECT_EQ(jobs::services::cutToBytes(c.text, c.maxBytes), c.kept) << c.text << " to " << c.maxBytes;
}
